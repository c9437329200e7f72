// The shared mesh files against their manifest: the expectations the C++ reader is held to.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, parseMesh } from '../../src/parse.js';

const folder = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/data/meshfiles');
const { cases } = JSON.parse(readFileSync(join(folder, 'cases.json'), 'utf8'));
const read = (file) => parseMesh(readFileSync(join(folder, file)));

for (const c of cases) {
  test(`${c.file}: ${c.description}`, () => {
    const mesh = read(c.file);
    assert.equal(mesh.kind, c.kind);
    assert.equal(mesh.valid, c.valid);
    const place = c.kind === 'xml' ? 'line' : 'offset';
    // A foreign file's one problem has no place.
    const shown = (p) => `${p.code} ${p.severity}${p[place] === undefined ? '' : ` at ${p[place]}`}`;
    assert.deepEqual(mesh.problems.map(shown), c.problems.map(shown));
    for (const p of mesh.problems) if (p[place] !== undefined) assert.ok(describe(p).includes(` ${p[place]}: `), describe(p));
    assert.deepEqual(mesh.counts, c.counts);
    if (!c.valid) return;
    assert.equal(mesh.positions.length, 3 * c.counts.vertices);
    assert.equal(mesh.indices.length, 3 * c.counts.faces);
    if (c.textureNames) assert.deepEqual(mesh.textures, c.textureNames);
    if (c.bounds === null) {
      assert.equal(mesh.bounds, null);
    } else {
      // The manifest holds nine significant digits.
      for (const side of ['min', 'max']) {
        mesh.bounds[side].forEach((x, k) => {
          const want = c.bounds[side][k];
          assert.ok(Math.abs(x - want) <= 1e-8 * Math.max(1, Math.abs(want)), `${side} ${k}: ${x} vs ${want}`);
        });
      }
    }
  });
}

test('every shared file is in the manifest', () => {
  const present = readdirSync(folder).filter((f) => f !== 'cases.json').sort();
  assert.deepEqual(present, cases.map((c) => c.file).sort());
});

test('the problems read as the C++ reader words them', () => {
  const rows = [
    ['face-index-at-count.mrf', 'error at byte 116: face-index-range: face 0 corner c is 3, at or beyond the vertex count 3'],
    ['short-header.mrf', 'error at byte 7: truncated: the file has 7 bytes, less than its 12-byte header'],
    ['too-few-vertices.mrf', 'error at byte 88: trailing-bytes: the file has 120 bytes, its counts need only 88'],
    ['not-a-number.xml', 'error at line 26: not-a-number: "2.5cm" is not a number'],
    ['vertex-count.xml', 'error at line 6: count-mismatch: <numVerts> says 4, the list holds 3'],
    ['missing-element.xml', 'error at line 25: missing-element: element <vertZ> is missing'],
    ['real-forms.xml', 'warning at line 18: non-finite: vertex 0 normal x is not finite'],
    ['cut-short.xml', 'error at line 24: xml-malformed: not well-formed XML: <vertex> is never closed'],
    ['mismatched-tag.xml', 'error at line 17: xml-malformed: not well-formed XML: end tag </vertX> does not match <vertY>'],
    ['surrogate-reference.xml', 'error at line 5: xml-malformed: not well-formed XML: character reference &#xD800; names no character XML allows'],
    ['undefined-entity.xml', 'error at line 4: xml-malformed: not well-formed XML: undefined entity &nbsp;'],
    ['foreign-asset.glb', 'error: foreign-file: not a Tessary mesh file: it looks like a glTF binary (.glb)'],
    ['foreign-empty.mrf', 'error: foreign-file: not a Tessary mesh file: it is empty'],
  ];
  for (const [file, text] of rows) assert.equal(describe(read(file).problems[0]), text, file);
});
