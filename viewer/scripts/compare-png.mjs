// Compares a picture with its reference, as the snapshot's test does:
//   node scripts/compare-png.mjs PICTURE.png REFERENCE.png
// They match when at most 1% of the pixels differ by more than 8 (of 255) in some channel, so
// that a renderer's rounding passes and a moved or missing part of the picture does not.
import { readFileSync } from 'node:fs';
import { decodePng, differingPixels } from '../test/support/png.js';

const [picture, reference] = process.argv.slice(2);
if (!picture || !reference) {
  console.error('usage: compare-png PICTURE.png REFERENCE.png');
  process.exit(2);
}
const a = decodePng(readFileSync(picture));
const b = decodePng(readFileSync(reference));
let differing;
try {
  differing = differingPixels(a, b, 8);
} catch (error) {
  console.error(`${picture}: ${error.message}`);
  process.exit(1);
}
const total = a.width * a.height;
const share = `${differing} of ${total} pixels (${((100 * differing) / total).toFixed(2)}%) differ by more than 8/255`;
if (100 * differing > total) {
  console.error(`${picture} does not match ${reference}: ${share}, more than 1%`);
  process.exit(1);
}
console.log(`${picture} matches ${reference}: ${share}`);
