import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decodePng, differingPixels, encodePng } from '../support/png.js';

const picture = (pixel) => decodePng(encodePng(10, 10, pixel));
const grey = picture(() => [100, 100, 100]);

test('a pixel counts as different only beyond the tolerance, in any channel', () => {
  // [change to pixel (3, 4), differing pixels]
  const CASES = [
    [[108, 100, 100], 0],
    [[92, 100, 100], 0],
    [[100, 100, 109], 1],
    [[100, 91, 100], 1],
    [[255, 0, 100], 1],
  ];
  for (const [rgb, want] of CASES) {
    const changed = picture((x, y) => (x === 3 && y === 4 ? rgb : [100, 100, 100]));
    assert.equal(differingPixels(changed, grey, 8), want, String(rgb));
  }
});

test('the encoder and decoder agree on every pixel, and pictures of two sizes are refused', () => {
  const ramp = picture((x, y) => [25 * x, 25 * y, (x * y) % 256]);
  for (let y = 0; y < 10; y++) for (let x = 0; x < 10; x++) assert.deepEqual(ramp.rgb(x, y), [25 * x, 25 * y, (x * y) % 256]);
  assert.equal(differingPixels(ramp, ramp, 0), 0);
  assert.throws(() => differingPixels(grey, decodePng(encodePng(10, 11, () => [0, 0, 0])), 8), /differ in size: 10x10 and 10x11/);
});
