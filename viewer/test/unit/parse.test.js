import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PROBLEM_LIMIT, describe, detectKind, parseMesh, parseReal, parseUnsigned } from '../../src/parse.js';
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
    const mesh = parseMesh(data);
    assert.deepEqual(mesh.problems, [], name);
    assert.equal(mesh.valid, true);
    assert.deepEqual(mesh.counts, { vertices: 3, faces: 1, textures: 1 });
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
    ['.5', 0.5], ['5.', 5], ['1E5', 1e5], ['1e999', Infinity], ['-1e-999', -0],
    ['', undefined], ['abc', undefined], ['0x10', undefined], ['1e', undefined], ['inf', undefined],
    ['Infinity', undefined], ['1.#INF0', undefined], ['2.#INF', undefined], ['1,5', undefined], ['--1', undefined],
    ['+1', undefined], [' 1', undefined], ['1 ', undefined], ['.', undefined],
  ];
  for (const [text, want] of reals) assert.deepEqual(parseReal(text), want, JSON.stringify(text));
  const unsigned = [['0', 0], ['007', 7], ['4294967295', 4294967295], ['4294967296', undefined], ['00000000001', undefined],
    ['-1', undefined], ['+1', undefined], ['1.0', undefined], ['', undefined], [' 1', undefined]];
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
    { what: 'shorter than the header', data: Buffer.alloc(7), text: 'error at byte 7: truncated: the file has 7 bytes, less than its 12-byte header' },
    { what: 'empty', data: Buffer.alloc(0), text: 'error at byte 0: truncated: the file has 0 bytes, less than its 12-byte header' },
    { what: 'one byte short', data: mrf({ cut: 1 }), text: 'error at byte 119: truncated: the file has 119 bytes, its counts need 120' },
    { what: 'counts far beyond the size', data: mrf({ n: 0, f: 0 }).fill(0xff, 0, 8), text: 'error at byte 12: truncated: the file has 12 bytes, its counts need 188978560992' },
    { what: 'bytes after the faces', data: mrf({ extra: 3 }), text: 'error at byte 120: trailing-bytes: the file has 123 bytes, its counts need only 120' },
    { what: 'index equal to the vertex count', data: mrf({ faces: [0, 1, 3] }), text: 'error at byte 116: face-index-range: face 0 corner c is 3, at or beyond the vertex count 3' },
    { what: 'index all ones', data: mrf({ faces: [4294967295, 1, 2] }), text: 'error at byte 108: face-index-range: face 0 corner a is 4294967295, at or beyond the vertex count 3' },
    { what: 'a face and no vertices', data: mrf({ n: 0, f: 1, faces: [0, 0, 0] }), problems: 3 },
  ];
  for (const c of cases) {
    const mesh = parseMesh(c.data, { kind: 'binary' });
    assert.equal(mesh.valid, false, c.what);
    assert.equal(mesh.positions, null, c.what);
    if (c.text) assert.deepEqual(mesh.problems.map(describe), [c.text], c.what);
    if (c.problems) assert.equal(mesh.problems.length, c.problems, c.what);
  }
});

test('NaN and infinite values are warnings, and the bounds leave those coordinates out', () => {
  const mesh = parseMesh(mrf({ n: 3, positions: [NaN, 0, 0, 1, 2, 3, -1, Infinity, 0] }), { kind: 'binary' });
  assert.equal(mesh.valid, true);
  assert.deepEqual(mesh.problems.map((p) => [p.severity, p.code, p.offset]), [
    ['warning', 'non-finite', 12],
    ['warning', 'non-finite', 40],
  ]);
  assert.deepEqual(mesh.bounds, { min: [-1, 0, 0], max: [1, 2, 3] });
  assert.deepEqual(mesh.problems.map(describe), [
    'warning at byte 12: non-finite: vertex 0 position x is not finite',
    'warning at byte 40: non-finite: vertex 2 position y is not finite',
  ]);

  const xml = goldenXml.replace('<vertX>2.5<', '<vertX>-1.#IND<').replace('<vertV>0.333333<', '<vertV>1.#INF<');
  const fromXml = parseMesh(xml);
  assert.equal(fromXml.valid, true);
  assert.deepEqual(fromXml.problems.map((p) => [p.severity, p.line]), [['warning', 26], ['warning', 43]]);
  assert.ok(Number.isNaN(fromXml.positions[3]));
  assert.equal(fromXml.uvs[5], Infinity);
});

test('a file full of bad values gives a bounded list of problems, and counts the rest', () => {
  const n = 100000;
  const mesh = parseMesh(mrf({ n, f: 1, positions: new Array(3 * n).fill(NaN), faces: [0, 1, n] }), { kind: 'binary' });
  assert.equal(mesh.valid, false);
  assert.equal(mesh.problems.length, PROBLEM_LIMIT);
  assert.equal(mesh.omitted, 3 * n + 1 - PROBLEM_LIMIT);
  assert.deepEqual([mesh.warnings, mesh.errors], [3 * n, 1]);
  assert.equal(mesh.bounds, null);
});

// Each case: the problems as code and line, in the order reported.
test('damaged documents are rejected with what and where', () => {
  const swap = (from, to) => goldenXml.replace(from, to);
  const cases = [
    { what: 'end tag mismatch', xml: swap('</faceC>', '</faceD>'), want: [['xml-malformed', 51]] },
    { what: 'cut short', xml: goldenXml.slice(0, goldenXml.indexOf('<faceList>')), want: [['xml-malformed', 47]] },
    { what: 'a bare < in a name', xml: swap('hullShape</name>', 'a<b</name>'), want: [['xml-malformed', 4]] },
    { what: 'no element at all', xml: 'hello', kind: 'xml', want: [['xml-malformed', 1]] },
    { what: 'an unclosed comment', xml: swap('<faceList>', '<!-- <faceList>'), want: [['xml-malformed', 55]] },
    { what: 'an unclosed CDATA section before the root', xml: swap('<mesh>', '<![CDATA[<mesh>'), want: [['xml-malformed', 55]] },
    { what: 'another root', xml: '<?xml version="1.0"?>\n<scene></scene>\n', kind: 'xml', want: [['unexpected-element', 2]] },
    { what: 'a second root', xml: `${goldenXml}<mesh/>`, want: [['unexpected-element', 55]] },
    { what: 'no faceList', xml: goldenXml.replace(/\t<faceList>[^]*<\/faceList>\r\n/, ''), want: [['missing-element', 3], ['count-mismatch', 7]] },
    { what: 'more vertices declared', xml: swap('<numVerts>3<', '<numVerts>4<'), want: [['count-mismatch', 6]] },
    { what: 'fewer faces declared', xml: swap('<numFaces>1<', '<numFaces>0<'), want: [['count-mismatch', 7]] },
    { what: 'more textures declared', xml: swap('<numTextures>1<', '<numTextures>2<'), want: [['count-mismatch', 8]] },
    { what: 'index beyond the vertices', xml: swap('<faceB>1<', '<faceB>3<'), want: [['face-index-range', 50]] },
    { what: 'a word for a coordinate', xml: swap('<vertY>1<', '<vertY>one<'), want: [['not-a-number', 37]] },
    { what: 'an empty coordinate', xml: swap('<vertU>1<', '<vertU><'), want: [['not-a-number', 32]] },
    { what: 'spaces around a value', xml: swap('<vertX>2.5<', '<vertX> 2.5 <'), want: [['not-a-number', 26]] },
    { what: 'a plus sign', xml: swap('<vertX>2.5<', '<vertX>+2.5<'), want: [['not-a-number', 26]] },
    { what: 'a negative count', xml: swap('<numFaces>1<', '<numFaces>-1<'), want: [['not-an-integer', 7]] },
    { what: 'a count beyond 32 bits', xml: swap('<numVerts>3<', '<numVerts>4294967296<'), want: [['not-an-integer', 6]] },
    { what: 'a fractional index', xml: swap('<faceA>0<', '<faceA>0.5<'), want: [['not-an-integer', 49]] },
    { what: 'a vertex without its z', xml: swap('\t\t\t<vertZ>-1</vertZ>\r\n', ''), want: [['missing-element', 35]] },
    { what: 'an unknown element in place of one', xml: swap('<vertU>0</vertU>', '<vertW>0</vertW>'), want: [['missing-element', 15], ['unexpected-element', 22]] },
    { what: 'two of one element', xml: swap('<vertV>0</vertV>', '<vertV>0</vertV><vertV>0</vertV>'), want: [['unexpected-element', 23]] },
    { what: 'elements out of order', xml: swap('<numVerts>3</numVerts>\r\n\t<numFaces>1</numFaces>', '<numFaces>1</numFaces>\r\n\t<numVerts>3</numVerts>'), want: [['missing-element', 3], ['unexpected-element', 7]] },
    { what: 'text in a vertex', xml: swap('<vertex>', '<vertex>junk'), want: [['unexpected-element', 15]] },
    { what: 'an element in a value', xml: swap('<vertX>2.5</vertX>', '<vertX>2.5<b/></vertX>'), want: [['unexpected-element', 26]] },
  ];
  for (const c of cases) {
    const mesh = parseMesh(c.xml, { kind: c.kind });
    assert.equal(mesh.kind, 'xml', c.what);
    assert.equal(mesh.valid, false, c.what);
    assert.deepEqual(mesh.problems.map((p) => [p.code, p.line]), c.want, `${c.what}: ${mesh.problems.map(describe).join('; ')}`);
  }
  const texts = [
    [swap('<numVerts>3<', '<numVerts>4<'), 'error at line 6: count-mismatch: <numVerts> says 4, the list holds 3'],
    [swap('<vertX>2.5<', '<vertX>2.5cm<'), 'error at line 26: not-a-number: "2.5cm" is not a number'],
    [swap('\t\t\t<vertZ>1.19209e-007</vertZ>\r\n', ''), 'error at line 25: missing-element: element <vertZ> is missing'],
  ];
  for (const [xml, text] of texts) assert.equal(describe(parseMesh(xml).problems[0]), text);
});

test('XML that other writers may produce is still read', () => {
  const cases = [
    ['escaped name', goldenXml.replace('hullShape</name>', 'a&amp;b&#x263A;</name>'), (m) => assert.equal(m.name, 'a&b\u263a')],
    ['bare ampersand', goldenXml.replace('hull.tga<', 'a&b.tga<'), (m) => assert.equal(m.textures[0], 'C:/textures/a&b.tga')],
    ['LF line ends', goldenXml.replaceAll('\r\n', '\n'), (m) => assert.equal(m.counts.vertices, 3)],
    ['byte order mark and comments', `\ufeff${goldenXml.replace('<mesh>', '<!-- made by hand --><mesh>')}`, (m) => assert.equal(m.counts.faces, 1)],
    ['a value in CDATA', goldenXml.replace('<vertX>2.5<', '<vertX><![CDATA[2.5]]><'), (m) => assert.equal(m.positions[3], 2.5)],
    ['text after the root', `${goldenXml}trailing words`, (m) => assert.equal(m.counts.faces, 1)],
    ['CDATA outside the root', goldenXml.replace('<mesh>', '<![CDATA[x]]><mesh>'), (m) => assert.equal(m.counts.faces, 1)],
  ];
  for (const [what, xml, check] of cases) {
    const mesh = parseMesh(xml);
    assert.deepEqual(mesh.problems, [], what);
    check(mesh);
  }
  // Bytes that are not UTF-8 (a name as the host holds it) do not stop the reading.
  const latin1 = Buffer.from(goldenXml.replace('hullShape</name>', 'h\u00fcll</name>'), 'latin1');
  assert.equal(parseMesh(latin1).valid, true);
});

test('the kind is told from the bytes', () => {
  const cases = [
    [goldenXml, 'xml'],
    [Buffer.from(goldenXml, 'latin1'), 'xml'],
    [Buffer.from(`\ufeff \r\n${goldenXml}`), 'xml'],
    [Buffer.from('<mesh></mesh>'), 'xml'],
    [Buffer.from('<scene></scene>'), 'binary'],
    [goldenMrf, 'binary'],
    [Buffer.alloc(0), 'foreign'],
    [Buffer.from('glTF\x02\0\0\0'), 'foreign'],
    [Buffer.from('hello, world\n'), 'binary'],
    // 84 bytes, as a binary STL of no facet is, but the size its counts need: a mesh file.
    [Buffer.concat([Buffer.from([0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0]), Buffer.alloc(72)]), 'binary'],
  ];
  for (const [data, kind] of cases) assert.equal(detectKind(data), kind);
});

test('the three.js loader gives indexed geometry, or an error that says why', () => {
  const { geometry, info } = new TessaryLoader().parse(goldenMrf, 'ship.mrf');
  assert.equal(geometry.getAttribute('position').count, 3);
  assert.equal(geometry.getAttribute('normal').count, 3);
  assert.equal(geometry.getAttribute('uv').count, 3);
  assert.deepEqual(Array.from(geometry.getIndex().array), [0, 1, 2]);
  assert.deepEqual(geometry.boundingBox.max.toArray(), [2.5, 1, 2 ** -23]);
  assert.deepEqual(info.counts, { vertices: 3, faces: 1, textures: 1 });
  assert.equal(info.positions, undefined);

  assert.throws(
    () => new TessaryLoader().parse(mrf({ faces: [0, 1, 7] }), 'bad.mrf'),
    (e) => e instanceof TessaryFormatError && e.message === 'bad.mrf: error at byte 116: face-index-range: face 0 corner c is 7, at or beyond the vertex count 3' && e.info.valid === false,
  );
});

test('the loader fetches by URL, as three.js loaders do', async () => {
  // three.js reports download progress with the browser's ProgressEvent, which node lacks.
  globalThis.ProgressEvent ??= class extends Event {
    constructor(type, init = {}) {
      super(type);
      Object.assign(this, init);
    }
  };
  const { startServer } = await import('../support/server.js');
  const site = await startServer({ '/': golden, '/shared/': join(golden, '../data/meshfiles') });
  try {
    const loader = new TessaryLoader();
    const { geometry, info } = await loader.loadAsync(`${site.url}/worked-example.xml`);
    assert.equal(geometry.getIndex().count, 3);
    assert.deepEqual(info.textures, ['C:/textures/hull.tga']);
    await assert.rejects(loader.loadAsync(`${site.url}/shared/face-index-at-count.mrf`), (e) => e instanceof TessaryFormatError && /face-index-range/.test(e.message));
    await assert.rejects(loader.loadAsync(`${site.url}/no-such-file.mrf`), (e) => !(e instanceof TessaryFormatError));
  } finally {
    await site.close();
  }
});
