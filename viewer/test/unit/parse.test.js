import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseMesh, parseReal, parseUnsigned } from '../../src/parse.js';
import { TessaryFormatError, TessaryLoader } from '../../src/TessaryLoader.js';

const golden = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/golden');
const goldenMrf = readFileSync(join(golden, 'worked-example.mrf'));
const goldenXml = readFileSync(join(golden, 'worked-example.xml'), 'latin1');
const f32 = (values) => Array.from(Float32Array.from(values));

test('the worked example reads back to its exact values, from both kinds', () => {
  // The document holds six digits: 0.707107 and 1.19209e-007 rather than the floats.
  for (const [data, name, n, third] of [
    [goldenMrf, 'a.mrf', 0.70710677, 1 / 3],
    [goldenXml, 'a.xml', 0.707107, 0.333333],
  ]) {
    const mesh = parseMesh(data, { name });
    assert.deepEqual(mesh.problems, [], name);
    assert.equal(mesh.valid, true);
    assert.deepEqual([mesh.vertexCount, mesh.faceCount, mesh.textureCount], [3, 1, 1]);
    assert.deepEqual(Array.from(mesh.indices), [0, 1, 2]);
    assert.deepEqual(Array.from(mesh.normals), f32([0, n, n, 0, n, n, 0, n, n]));
    assert.deepEqual(Array.from(mesh.uvs), f32([0, 0, 1, 0, 0, third]));
    assert.deepEqual(mesh.bounds.min, [0, 0, -1]);
    if (name.endsWith('.mrf')) {
      assert.deepEqual(Array.from(mesh.positions), [0, 0, 0, 2.5, 0, 2 ** -23, 0, 1, -1]);
      assert.equal(mesh.textures, null);
    } else {
      assert.deepEqual(Array.from(mesh.positions), f32([0, 0, 0, 2.5, 0, 1.19209e-7, 0, 1, -1]));
      assert.deepEqual(mesh.textures, ['C:/textures/hull.tga']);
      assert.equal(mesh.name, 'hullShape');
      assert.equal(mesh.path, '|hull|hullShape');
    }
  }
});

test('real and unsigned texts: what the writer produces is read, nothing looser', () => {
  const reals = [
    ['0', 0], ['-2.25', -2.25], ['1.19209e-007', 1.19209e-7], ['1e+100', 1e100], ['3.4e+038', 3.4e38],
    ['1.#INF', Infinity], ['-1.#INF', -Infinity], ['1.#QNAN', NaN], ['-1.#QNAN', NaN], ['-1.#IND', NaN],
    ['', undefined], ['abc', undefined], ['0x10', undefined], ['1e', undefined], ['inf', undefined],
    ['Infinity', undefined], ['1.#INF0', undefined], ['1,5', undefined], ['--1', undefined],
  ];
  for (const [text, want] of reals) assert.deepEqual(parseReal(text), want, JSON.stringify(text));
  const unsigned = [['0', 0], ['4294967295', 4294967295], ['4294967296', undefined], ['-1', undefined], ['1.0', undefined], ['', undefined]];
  for (const [text, want] of unsigned) assert.equal(parseUnsigned(text), want, JSON.stringify(text));
});

// Binary files built field by field: header counts, then the blocks.
function mrf({ n = 3, f = 1, t = 0, positions, faces, extra = 0, cut = 0 } = {}) {
  const size = 12 + 32 * n + 12 * f;
  const b = Buffer.alloc(size + extra);
  b.writeUInt32LE(n, 0);
  b.writeUInt32LE(f, 4);
  b.writeUInt32LE(t, 8);
  (positions ?? []).forEach((v, i) => b.writeFloatLE(v, 12 + 4 * i));
  (faces ?? Array.from({ length: 3 * f }, (_, i) => i % Math.max(n, 1))).forEach((v, i) => b.writeUInt32LE(v, 12 + 32 * n + 4 * i));
  return b.subarray(0, b.length - cut);
}

const errors = (mesh) => mesh.problems.filter((p) => p.severity === 'error');

test('damaged binary files are rejected with what and where', () => {
  const cases = [
    { what: 'shorter than the header', data: Buffer.alloc(11), code: 'truncated', offset: 11 },
    { what: 'empty', data: Buffer.alloc(0), code: 'truncated', offset: 0 },
    { what: 'one byte short', data: mrf({ cut: 1 }), code: 'truncated', offset: 119, says: /119 bytes long.*120 bytes/ },
    { what: 'counts far beyond the size', data: mrf({ n: 0, f: 0 }).fill(0xff, 0, 8), code: 'truncated', says: /12 \+ 32 \* 4294967295 \+ 12 \* 4294967295 = 188978560992 bytes/ },
    { what: 'bytes after the faces', data: mrf({ extra: 3 }), code: 'overlong', offset: 120 },
    { what: 'index equal to the vertex count', data: mrf({ faces: [0, 1, 3] }), code: 'face-index', offset: 116, says: /face 0: corner c is vertex 3/ },
    { what: 'index all ones', data: mrf({ faces: [4294967295, 1, 2] }), code: 'face-index', offset: 108 },
    { what: 'a face and no vertices', data: mrf({ n: 0, f: 1, faces: [0, 0, 0] }), code: 'face-index', says: /there are none/ },
  ];
  for (const c of cases) {
    const mesh = parseMesh(c.data, { name: 'x.mrf' });
    assert.equal(mesh.valid, false, c.what);
    assert.equal(mesh.positions, null, c.what);
    const first = errors(mesh)[0];
    assert.equal(first.code, c.code, c.what);
    if (c.offset !== undefined) assert.equal(first.offset, c.offset, c.what);
    if (c.says) assert.match(first.message, c.says, c.what);
  }
});

test('NaN and infinite values are warnings, and the bounds leave those vertices out', () => {
  const mesh = parseMesh(mrf({ n: 3, positions: [NaN, 0, 0, 1, 2, 3, -1, Infinity, 0] }), { name: 'x.mrf' });
  assert.equal(mesh.valid, true);
  assert.deepEqual(mesh.problems.map((p) => [p.severity, p.code, p.offset]), [
    ['warning', 'nonfinite', 12],
    ['warning', 'nonfinite', 40],
  ]);
  assert.deepEqual(mesh.bounds, { min: [1, 2, 3], max: [1, 2, 3] });

  const xml = goldenXml.replace('<vertX>2.5<', '<vertX>-1.#IND<').replace('<vertV>0.333333<', '<vertV>1.#INF<');
  const fromXml = parseMesh(xml, { name: 'x.xml' });
  assert.equal(fromXml.valid, true);
  assert.deepEqual(fromXml.problems.map((p) => [p.severity, p.line]), [['warning', 26], ['warning', 43]]);
  assert.ok(Number.isNaN(fromXml.positions[3]));
  assert.equal(fromXml.uvs[5], Infinity);
});

test('a million bad values give a bounded list of problems', () => {
  const n = 100000;
  const mesh = parseMesh(mrf({ n, f: 0, positions: new Array(3 * n).fill(NaN) }), { name: 'x.mrf' });
  assert.equal(mesh.valid, true);
  assert.ok(mesh.problems.length <= 21);
  assert.match(mesh.problems.at(-1).message, /in all/);
});

test('damaged documents are rejected with what and where', () => {
  const cases = [
    { what: 'end tag mismatch', xml: goldenXml.replace('</faceC>', '</faceD>'), code: 'xml', line: 51 },
    { what: 'cut short', xml: goldenXml.slice(0, goldenXml.indexOf('<faceList>')), code: 'xml', says: /never closed/ },
    { what: 'text after the root', xml: `${goldenXml}x`, code: 'xml', line: 55 },
    { what: 'a bare < in a name', xml: goldenXml.replace('hullShape</name>', 'a<b</name>'), code: 'xml', line: 4 },
    { what: 'not XML at all', xml: 'hello', code: 'xml', line: 1 },
    { what: 'another root', xml: '<?xml version="1.0"?>\n<scene></scene>\n', code: 'structure', says: /root element is <scene>/ },
    { what: 'no faceList', xml: goldenXml.replace(/\t<faceList>[^]*<\/faceList>\r\n/, ''), code: 'structure', says: /no <faceList>/ },
    { what: 'more vertices declared', xml: goldenXml.replace('<numVerts>3<', '<numVerts>4<'), code: 'count', line: 6 },
    { what: 'fewer faces declared', xml: goldenXml.replace('<numFaces>1<', '<numFaces>0<'), code: 'count', line: 7 },
    { what: 'more textures declared', xml: goldenXml.replace('<numTextures>1<', '<numTextures>2<'), code: 'count', line: 8 },
    { what: 'index beyond the vertices', xml: goldenXml.replace('<faceB>1<', '<faceB>3<'), code: 'face-index', line: 50 },
    { what: 'a word for a coordinate', xml: goldenXml.replace('<vertY>1<', '<vertY>one<'), code: 'number', line: 37 },
    { what: 'an empty coordinate', xml: goldenXml.replace('<vertU>1<', '<vertU><'), code: 'number', line: 32 },
    { what: 'a negative count', xml: goldenXml.replace('<numFaces>1<', '<numFaces>-1<'), code: 'number', line: 7 },
    { what: 'a count beyond 32 bits', xml: goldenXml.replace('<numVerts>3<', '<numVerts>4294967296<'), code: 'number', line: 6 },
    { what: 'a fractional index', xml: goldenXml.replace('<faceA>0<', '<faceA>0.5<'), code: 'number', line: 49 },
    { what: 'a vertex without its z', xml: goldenXml.replace('\t\t\t<vertZ>-1</vertZ>\r\n', ''), code: 'structure', says: /vertex 2 lacks <vertZ>/ },
    { what: 'an unknown element', xml: goldenXml.replace('<vertU>0</vertU>', '<vertW>0</vertW>'), code: 'structure', line: 22 },
  ];
  for (const c of cases) {
    const mesh = parseMesh(c.xml, { name: 'x.xml' });
    assert.equal(mesh.valid, false, c.what);
    const first = errors(mesh)[0];
    assert.equal(first?.code, c.code, `${c.what}: ${JSON.stringify(mesh.problems)}`);
    if (c.line !== undefined) assert.equal(first.line, c.line, c.what);
    if (c.says) assert.match(first.message, c.says, c.what);
  }
});

test('XML that a lenient writer may produce is still read', () => {
  const cases = [
    ['escaped name', goldenXml.replace('hullShape</name>', 'a&amp;b&#x263A;</name>'), (m) => assert.equal(m.name, 'a&b\u263a')],
    ['bare ampersand', goldenXml.replace('hull.tga<', 'a&b.tga<'), (m) => assert.equal(m.textures[0], 'C:/textures/a&b.tga')],
    ['LF line ends', goldenXml.replaceAll('\r\n', '\n'), (m) => assert.equal(m.vertexCount, 3)],
    ['byte order mark and comments', `\ufeff${goldenXml.replace('<mesh>', '<!-- made by hand --><mesh>')}`, (m) => assert.equal(m.faceCount, 1)],
    ['spaces around values', goldenXml.replace('<vertX>2.5<', '<vertX> 2.5 <'), (m) => assert.equal(m.positions[3], 2.5)],
  ];
  for (const [what, xml, check] of cases) {
    const mesh = parseMesh(xml, { name: 'x.xml' });
    assert.deepEqual(mesh.problems, [], what);
    check(mesh);
  }
  // Bytes that are not UTF-8 (a name as the host holds it) are read with a warning.
  const latin1 = Buffer.from(goldenXml.replace('hullShape</name>', 'h\u00fcll</name>'), 'latin1');
  const mesh = parseMesh(latin1, { name: 'x.xml' });
  assert.equal(mesh.valid, true);
  assert.deepEqual(mesh.problems.map((p) => p.code), ['encoding']);
});

test('the kind follows the extension, else the first byte', () => {
  assert.equal(parseMesh(goldenXml, {}).kind, 'xml');
  assert.equal(parseMesh(Buffer.from(goldenXml, 'latin1'), { name: 'noext' }).kind, 'xml');
  assert.equal(parseMesh(goldenMrf, { name: 'noext' }).kind, 'binary');
  assert.equal(parseMesh(goldenMrf, { name: 'a.XML' }).kind, 'xml');
});

test('the three.js loader gives indexed geometry, or an error that says why', () => {
  const { geometry, info } = new TessaryLoader().parse(goldenMrf, 'ship.mrf');
  assert.equal(geometry.getAttribute('position').count, 3);
  assert.equal(geometry.getAttribute('normal').count, 3);
  assert.equal(geometry.getAttribute('uv').count, 3);
  assert.deepEqual(Array.from(geometry.getIndex().array), [0, 1, 2]);
  assert.deepEqual(geometry.boundingBox.max.toArray(), [2.5, 1, 2 ** -23]);
  assert.equal(info.vertexCount, 3);
  assert.equal(info.positions, undefined);

  assert.throws(
    () => new TessaryLoader().parse(mrf({ faces: [0, 1, 7] }), 'bad.mrf'),
    (e) => e instanceof TessaryFormatError && /bad\.mrf: face 0: corner c is vertex 7/.test(e.message) && e.info.valid === false,
  );
});
