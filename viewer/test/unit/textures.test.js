import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findDropped, textureLookup, textureUrl } from '../../src/textures.js';

// The paths tried for each name, in order: relative first, then the base name beside the mesh.
const LOOKUPS = [
  ['hull.png', ['hull.png']],
  ['textures/hull.png', ['textures/hull.png', 'hull.png']],
  ['textures\\wood\\hull.png', ['textures/wood/hull.png', 'hull.png']],
  ['./textures/hull.png', ['textures/hull.png', 'hull.png']],
  ['../shared/hull.png', ['../shared/hull.png', 'hull.png']],
  ['C:\\textures\\hull.tga', ['hull.tga']],
  ['C:/textures/hull.tga', ['hull.tga']],
  ['c:hull.tga', ['hull.tga']],
  ['/home/artist/hull.png', ['hull.png']],
  ['\\\\server\\share\\hull.png', ['hull.png']],
  ['file:///art/hull.png', ['hull.png']],
  ['textures/', []],
  ['', []],
  ['..', []],
  ['maps/..', []],
];

test('texture names are looked up relative to the mesh, then by their base name', () => {
  for (const [name, paths] of LOOKUPS) assert.deepEqual(textureLookup(name), { embedded: false, paths }, name);
  for (const name of ['*0', '*12']) assert.deepEqual(textureLookup(name), { embedded: true, paths: [] }, name);
});

test('each segment of a path is escaped, so that the URL names that file', () => {
  const mesh = 'http://127.0.0.1:8000/out/ship.xml?x=1';
  assert.equal(textureUrl('my maps/a #1%.png', mesh), 'http://127.0.0.1:8000/out/my%20maps/a%20%231%25.png');
  assert.equal(textureUrl('../hull.png', mesh), 'http://127.0.0.1:8000/hull.png');
  assert.equal(textureUrl('hull.png?raw', mesh), 'http://127.0.0.1:8000/out/hull.png%3Fraw');
});

test('a dropped file is found by its base name, its exact case first', () => {
  const files = [{ name: 'HULL.png' }, { name: 'hull.png' }, { name: 'sail.jpg' }];
  assert.equal(findDropped('textures/hull.png', files), files[1]);
  assert.equal(findDropped('Sail.JPG', files), files[2]);
  assert.equal(findDropped('mast.png', files), null);
});
