// Reads and checks Tessary mesh files of both kinds without any three.js dependency, so that
// tools in node and the viewer in the browser share one reader. It finds the same problems, at
// the same places and with the same codes and texts, as the project's C++ reader.
//
// parseMesh(data, { kind }) takes an ArrayBuffer, a typed array or (XML only) a string, and
// returns
//   { kind: 'binary' | 'xml' | 'foreign', valid, problems, omitted, errors, warnings,
//     counts: { vertices, faces, textures },   as the file states them (null where it does not)
//     name, path, textures,                    XML only (null for the binary kind)
//     bounds: { min, max } | null,             of the finite coordinates
//     positions, normals, uvs, indices }       typed arrays; null unless valid
// valid is false when any problem is an error. A problem is
//   { code, severity: 'error' | 'warning', offset | line, message }
// with a byte offset (binary kind) or a 1-based line (XML kind); describe(problem) makes its
// one-line text. NaN and infinite values are legal in the format and only warned about.
// Problems come in file order; past the first PROBLEM_LIMIT they are only counted (omitted).
// kind is detected from the bytes when not given: XML when they begin, after an optional byte
// order mark and white space, with "<?xml" or "<mesh"; 'foreign' when they are of another
// format (foreignFormat names it: a glTF asset, a scene, an archive, an empty file), which gives
// one foreign-file error; binary otherwise.

import { readXml } from './xml.js';

const HEADER = 12;
const MAX_U32 = 4294967295;
export const PROBLEM_LIMIT = 1000;

class Report {
  constructor() {
    this.problems = [];
    this.omitted = 0;
    this.errors = 0;
    this.warnings = 0;
  }
  add(code, severity, place, fields) {
    if (severity === 'error') this.errors++;
    else this.warnings++;
    if (this.problems.length >= PROBLEM_LIMIT) {
      this.omitted++;
      return;
    }
    this.problems.push({ code, severity, ...place, ...fields });
  }
  finish() {
    const at = (p) => p.offset ?? p.line ?? 0;
    this.problems.sort((a, b) => at(a) - at(b));  // stable: ties keep the order found
    for (const p of this.problems) p.message = what(p);
    return this;
  }
}

function quoted(text) {
  return `"${text.length > 40 ? `${text.slice(0, 40)}...` : text}"`;
}

// The text of each kind of problem; describe adds the severity, the place and the code.
function what(p) {
  switch (p.code) {
    case 'truncated':
      return p.subject === 'header'
        ? `the file has ${p.value} bytes, less than its 12-byte header`
        : `the file has ${p.value} bytes, its counts need ${p.expected}`;
    case 'trailing-bytes':
      return `the file has ${p.value} bytes, its counts need only ${p.expected}`;
    case 'face-index-range':
      return `face ${p.index} corner ${p.subject} is ${p.value}, at or beyond the vertex count ${p.expected}`;
    case 'non-finite':
      return `vertex ${p.index} ${p.subject} is not finite`;
    case 'xml-malformed':
      return `not well-formed XML: ${p.subject}`;
    case 'unexpected-element':
      return p.subject === '#text' ? 'text where only elements belong' : `element <${p.subject}> does not belong here`;
    case 'missing-element':
      return `element <${p.subject}> is missing`;
    case 'not-a-number':
      return `${quoted(p.subject)} is not a number`;
    case 'not-an-integer':
      return `${quoted(p.subject)} is not an unsigned 32-bit integer`;
    case 'count-mismatch':
      return `<${p.subject}> says ${p.value}, the list holds ${p.expected}`;
    case 'foreign-file':
      return p.subject === 'an empty file' ? 'not a Tessary mesh file: it is empty' : `not a Tessary mesh file: it looks like ${p.subject}`;
    default:
      return p.subject ?? 'unknown problem';
  }
}

export function describe(p) {
  const place = p.offset !== undefined ? ` at byte ${p.offset}` : p.line !== undefined ? ` at line ${p.line}` : '';
  return `${p.severity}${place}: ${p.code}: ${p.message}`;
}

function toBytes(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('mesh data must be an ArrayBuffer, a typed array or a string');
}

function beginsAsXml(head) {
  head = head.replace(/^\ufeff/, '').replace(/^[ \t\r\n]+/, '');
  return head.startsWith('<?xml') || head.startsWith('<mesh');
}

function headOf(bytes) {
  let head = String.fromCharCode(...bytes.subarray(0, 256));
  if (head.startsWith('\xef\xbb\xbf')) head = head.slice(3);
  return head;
}

// Text as a person writes it: no control byte but tab and line ends in what is looked at.
function looksLikeText(bytes) {
  for (const c of bytes.subarray(0, 1024)) if ((c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0d) || c === 0x7f) return false;
  return true;
}

const SPACE_BYTES = new Set([0x20, 0x09, 0x0d, 0x0a]);

// Whether "key" followed by a colon occurs anywhere: a member of some object.
function hasMember(bytes, quotedKey) {
  const key = Array.from(quotedKey, (ch) => ch.charCodeAt(0));
  for (let at = bytes.indexOf(key[0]); at >= 0; at = bytes.indexOf(key[0], at + 1)) {
    if (!key.every((b, k) => bytes[at + k] === b)) continue;
    let p = at + key.length;
    while (SPACE_BYTES.has(bytes[p])) p++;
    if (bytes[p] === 0x3a) return true;
  }
  return false;
}

const OBJ_KEYWORDS = new Set(['v', 'vt', 'vn', 'vp', 'f', 'l', 'p', 'o', 'g', 's', 'mtllib', 'usemtl']);

// The first line that is not blank and no comment starts with one of the format's keywords.
function looksLikeObj(bytes) {
  const text = new TextDecoder('latin1').decode(bytes.subarray(0, 65536));
  for (const line of text.split('\n')) {
    const trimmed = line.replace(/^[ \t\r]+/, '');
    if (trimmed === '' || trimmed[0] === '#') continue;
    const space = trimmed.search(/[ \t]/);
    return space >= 0 && OBJ_KEYWORDS.has(trimmed.slice(0, space));
  }
  return false;
}

// The format that bytes of another kind look like, by their signature, as the C++ reader's
// foreignFormat names it; null for anything else, and always for bytes that begin as the XML
// kind or whose size is exactly what their binary header's counts need.
export function foreignFormat(data) {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : toBytes(data);
  if (bytes.length === 0) return 'an empty file';
  if (beginsAsXml(headOf(bytes))) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length >= HEADER && HEADER + 32 * view.getUint32(0, true) + 12 * view.getUint32(4, true) === bytes.length) return null;
  const head = String.fromCharCode(...bytes.subarray(0, 32));
  if (head.startsWith('glTF')) return 'a glTF binary (.glb)';
  if (['PK\x03\x04', 'PK\x05\x06', 'PK\x07\x08'].some((s) => head.startsWith(s))) return 'a zip archive (.zip)';
  if (head.startsWith('Kaydara FBX Binary')) return 'an FBX file (.fbx)';
  // The binary kind of STL has no signature either: an 80-byte header, a triangle count and
  // 50 bytes a triangle. At least one triangle, or any mesh file cut short at 84 bytes whose
  // last four are a 0.0 would be taken for one.
  if (bytes.length >= 134 && 84 + 50 * view.getUint32(80, true) === bytes.length) return 'an STL file (.stl)';
  if (head.startsWith('ply\n') || head.startsWith('ply\r\n')) return 'a PLY file (.ply)';
  const text = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? bytes.subarray(3) : bytes;
  if (!looksLikeText(text)) return null;
  let first = 0;
  while (SPACE_BYTES.has(text[first])) first++;
  if (first === text.length) return null;
  const start = String.fromCharCode(...text.subarray(first, first + 6));
  if (start[0] === '{') {
    if (hasMember(text, '"asset"')) return 'a glTF JSON document (.gltf)';
    return hasMember(text, '"nodes"') ? 'a JSON scene' : 'a JSON document';
  }
  if (['solid ', 'solid\n', 'solid\r'].includes(start)) return 'an STL file (.stl)';
  if (start.startsWith('; FBX')) return 'an FBX file (.fbx)';
  if (looksLikeObj(text)) return 'an OBJ file (.obj)';
  return null;
}

// The kind of a mesh file: 'xml', 'binary', or 'foreign' for the bytes of another format.
export function detectKind(data) {
  const head = typeof data === 'string' ? data.slice(0, 256) : headOf(toBytes(data));
  if (beginsAsXml(head)) return 'xml';
  return foreignFormat(data) === null ? 'binary' : 'foreign';
}

// Bounds per axis of the finite coordinates; none unless every axis has one.
class BoundsBuilder {
  constructor() {
    this.min = [Infinity, Infinity, Infinity];
    this.max = [-Infinity, -Infinity, -Infinity];
  }
  add(k, x) {
    if (!Number.isFinite(x)) return;
    if (x < this.min[k]) this.min[k] = x;
    if (x > this.max[k]) this.max[k] = x;
  }
  result() {
    return this.min.every(Number.isFinite) ? { min: this.min, max: this.max } : null;
  }
}

function littleEndianHost() {
  return new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
}

function readBlock(bytes, offset, count, Type) {
  // A copy keeps the arrays aligned and independent of the caller's buffer.
  const copy = bytes.slice(offset, offset + count * 4);
  if (littleEndianHost()) return new Type(copy.buffer);
  const view = new DataView(copy.buffer);
  const out = new Type(count);
  const float = Type === Float32Array;
  for (let i = 0; i < count; i++) out[i] = float ? view.getFloat32(4 * i, true) : view.getUint32(4 * i, true);
  return out;
}

const POSITION_NAMES = ['position x', 'position y', 'position z'];
const NORMAL_NAMES = ['normal x', 'normal y', 'normal z'];
const UV_NAMES = ['u', 'v'];
const CORNERS = ['a', 'b', 'c'];

function parseBinary(bytes) {
  const report = new Report();
  const result = { kind: 'binary', counts: { vertices: null, faces: null, textures: null }, name: null, path: null, textures: null };
  const size = bytes.length;
  if (size < HEADER) {
    report.add('truncated', 'error', { offset: size }, { subject: 'header', value: size, expected: HEADER });
    return finish(result, report);
  }
  const header = new DataView(bytes.buffer, bytes.byteOffset, HEADER);
  const n = header.getUint32(0, true);
  const f = header.getUint32(4, true);
  result.counts = { vertices: n, faces: f, textures: header.getUint32(8, true) };
  const expected = HEADER + 32 * n + 12 * f;  // exact in a double for any two 32-bit counts
  if (size !== expected) {
    const shorter = size < expected;
    report.add(shorter ? 'truncated' : 'trailing-bytes', 'error', { offset: shorter ? size : expected }, { value: size, expected });
    return finish(result, report);
  }
  const blocks = [
    ['positions', HEADER, POSITION_NAMES],
    ['normals', HEADER + 12 * n, NORMAL_NAMES],
    ['uvs', HEADER + 24 * n, UV_NAMES],
  ];
  for (const [key, start, names] of blocks) {
    const values = readBlock(bytes, start, names.length * n, Float32Array);
    result[key] = values;
    for (let k = 0; k < values.length; k++) {
      if (!Number.isFinite(values[k])) {
        report.add('non-finite', 'warning', { offset: start + 4 * k }, { index: Math.floor(k / names.length), subject: names[k % names.length] });
      }
    }
  }
  const faceStart = HEADER + 32 * n;
  const indices = readBlock(bytes, faceStart, 3 * f, Uint32Array);
  for (let k = 0; k < indices.length; k++) {
    if (indices[k] >= n) {
      report.add('face-index-range', 'error', { offset: faceStart + 4 * k }, { index: Math.floor(k / 3), subject: CORNERS[k % 3], value: indices[k], expected: n });
    }
  }
  result.indices = indices;
  const bounds = new BoundsBuilder();
  for (let k = 0; k < result.positions.length; k++) bounds.add(k % 3, result.positions[k]);
  result.bounds = bounds.result();
  return finish(result, report);
}

// The real form as written: decimal numbers with one optional leading minus, and the special
// texts of the C runtime that wrote the first files. No plus sign, no white space, no "inf".
const REAL = /^-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?$/;
const SPECIAL = new Map([
  ['1.#INF', Infinity],
  ['-1.#INF', -Infinity],
  ['1.#QNAN', NaN],
  ['-1.#QNAN', NaN],
  ['-1.#IND', NaN],
]);
const UNSIGNED = /^[0-9]{1,10}$/;

export function parseReal(text) {
  if (REAL.test(text)) return Number(text);
  return SPECIAL.get(text);
}

export function parseUnsigned(text) {
  if (!UNSIGNED.test(text)) return undefined;
  const value = Number(text);
  return value <= MAX_U32 ? value : undefined;
}

const MESH_CHILDREN = ['name', 'path', 'numVerts', 'numFaces', 'numTextures', 'textureList', 'vertList', 'faceList'];
const VERTEX_CHILDREN = ['vertX', 'vertY', 'vertZ', 'vertNX', 'vertNY', 'vertNZ', 'vertU', 'vertV'];
const VERTEX_VALUE_NAMES = ['position x', 'position y', 'position z', 'normal x', 'normal y', 'normal z', 'u', 'v'];
const FACE_CHILDREN = ['faceA', 'faceB', 'faceC'];
const LIST_ITEMS = { textureList: 'texture', vertList: 'vertex', faceList: 'face' };

// The children of one element that must be the given names in that order: anything else, or
// out of order, is unexpected; what is skipped or absent is missing, reported at the parent.
class ChildMatcher {
  constructor(names, parentLine, report) {
    this.names = names;
    this.parentLine = parentLine;
    this.report = report;
    this.next = 0;
    this.complete = true;
  }
  // The slot that a child element of this name fills, or -1 when it is unexpected.
  child(name, line) {
    const { names } = this;
    if (this.next < names.length && names[this.next] === name) return this.next++;
    const k = names.indexOf(name, this.next);
    if (k < 0) {
      this.report.add('unexpected-element', 'error', { line }, { subject: name });
      return -1;
    }
    this.missingUpTo(k);
    this.next = k + 1;
    return k;
  }
  missingUpTo(k) {
    for (; this.next < k; this.next++) {
      this.report.add('missing-element', 'error', { line: this.parentLine }, { subject: this.names[this.next] });
      this.complete = false;
    }
  }
  end() {
    this.missingUpTo(this.names.length);
    return this.complete;
  }
}

function parseXmlMesh(text) {
  const report = new Report();
  const result = { kind: 'xml', counts: { vertices: null, faces: null, textures: null }, name: null, path: null, textures: [] };
  const error = (code, line, fields) => report.add(code, 'error', { line }, fields);
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  const bounds = new BoundsBuilder();
  let vertexCount = 0;
  let faceCount = 0;
  let textureCount = 0;
  let haveVertList = false;
  let meshMatcher = null;
  const countElements = {};
  let roots = 0;

  // One frame per open element. role says what the element is to the format:
  //   ignore     unexpected, or inside something unexpected: its content is not looked at
  //   container  holds only elements (mesh, a list, a vertex or face): text is unexpected
  //   leaf       holds one text value; child elements in it are unexpected
  // A leaf's value is the first text in it; text before any child is its element's own value
  // (which a container may not have), as the usual tree parsers store it.
  const stack = [];
  const frame = () => stack[stack.length - 1];

  const leafFrame = (name, line, owner) => ({ role: 'leaf', name, line, value: null, sawChild: false, nested: [], owner });

  const handler = {
    start(name, line) {
      const parent = frame();
      if (!parent) {
        roots++;
        if (roots > 1 || name !== 'mesh') {
          error('unexpected-element', line, { subject: name });
          stack.push({ role: 'ignore' });
          return;
        }
        meshMatcher = new ChildMatcher(MESH_CHILDREN, line, report);
        stack.push({ role: 'container', kind: 'mesh', name, line, value: null, sawChild: false, matcher: meshMatcher });
        return;
      }
      parent.sawChild = true;
      if (parent.role === 'ignore') {
        stack.push({ role: 'ignore' });
        return;
      }
      if (parent.role === 'leaf') {
        // Reported when the leaf's value is read; what is inside is not looked at.
        parent.nested.push({ name, line });
        stack.push({ role: 'ignore' });
        return;
      }
      if (parent.kind === 'mesh') {
        const slot = parent.matcher.child(name, line);
        if (slot < 0) {
          stack.push({ role: 'ignore' });
        } else if (name in LIST_ITEMS) {
          if (name === 'vertList') haveVertList = true;
          stack.push({ role: 'container', kind: 'list', name, line, value: null, sawChild: false, item: LIST_ITEMS[name] });
        } else {
          stack.push(leafFrame(name, line, 'mesh'));
        }
        return;
      }
      if (parent.kind === 'list') {
        if (name !== parent.item) {
          error('unexpected-element', line, { subject: name });
          stack.push({ role: 'ignore' });
        } else if (name === 'texture') {
          stack.push(leafFrame(name, line, 'texture'));
        } else {
          const names = name === 'vertex' ? VERTEX_CHILDREN : FACE_CHILDREN;
          stack.push({ role: 'container', kind: name, name, line, value: null, sawChild: false, matcher: new ChildMatcher(names, line, report), fields: new Array(names.length).fill(null) });
        }
        return;
      }
      // A vertex or a face.
      const slot = parent.matcher.child(name, line);
      if (slot < 0) {
        stack.push({ role: 'ignore' });
      } else {
        const leaf = leafFrame(name, line, 'field');
        parent.fields[slot] = leaf;
        stack.push(leaf);
      }
    },

    text(value, line, cdata) {
      const f = frame();
      if (!f || f.role === 'ignore') return;
      const own = !cdata && !f.sawChild && f.value === null;
      if (own) {
        f.value = value;
        if (f.role === 'container') error('unexpected-element', f.line, { subject: '#text' });
        return;
      }
      f.sawChild = true;
      if (f.role === 'container') error('unexpected-element', line, { subject: '#text' });
      else if (f.firstText === undefined) f.firstText = value;
    },

    end() {
      const f = stack.pop();
      if (f.role === 'ignore') return;
      if (f.role === 'leaf') {
        if (f.owner === 'field') return;  // read with its vertex or face
        const value = leafValue(f);
        if (f.name.startsWith('num')) {
          countElements[f.name] = { leaf: f, value };  // read once the lists are counted
          return;
        }
        reportNested(f);
        if (f.owner === 'texture') {
          result.textures.push(value);
          textureCount++;
        } else {
          result[f.name] = value;
        }
        return;
      }
      if (f.kind === 'vertex') {
        const index = vertexCount++;
        if (!f.matcher.end()) return;
        const values = new Array(8).fill(0);
        f.fields.forEach((field, k) => {
          reportNested(field);
          const text = leafValue(field);
          const x = parseReal(text);
          if (x === undefined) {
            error('not-a-number', field.line, { subject: text });
            return;
          }
          if (!Number.isFinite(x)) {
            report.add('non-finite', 'warning', { line: field.line }, { index, subject: VERTEX_VALUE_NAMES[k] });
          } else if (k < 3) {
            bounds.add(k, x);
          }
          values[k] = x;
        });
        positions.push(values[0], values[1], values[2]);
        normals.push(values[3], values[4], values[5]);
        uvs.push(values[6], values[7]);
        return;
      }
      if (f.kind === 'face') {
        const index = faceCount++;
        if (!f.matcher.end()) return;
        f.fields.forEach((field, k) => {
          reportNested(field);
          const text = leafValue(field);
          const v = parseUnsigned(text);
          if (v === undefined) {
            error('not-an-integer', field.line, { subject: text });
            return;
          }
          if (haveVertList && v >= vertexCount) {
            error('face-index-range', field.line, { index, subject: CORNERS[k], value: v, expected: vertexCount });
          }
          indices.push(v);
        });
        return;
      }
      if (f.kind === 'mesh') f.matcher.end();
    },
  };

  function reportNested(leaf) {
    for (const nested of leaf.nested) error('unexpected-element', nested.line, { subject: nested.name });
  }
  function leafValue(f) {
    return f.value ?? f.firstText ?? '';
  }

  const fault = readXml(text, handler);
  if (fault) {
    // Only the fault is reported: what was read before it is not a document.
    const fresh = new Report();
    fresh.add('xml-malformed', 'error', { line: fault.line }, { subject: fault.message });
    return finish(result, fresh);
  }
  if (!meshMatcher) return finish(result, report);

  const counts = [
    ['numVerts', 'vertices', vertexCount],
    ['numFaces', 'faces', faceCount],
    ['numTextures', 'textures', textureCount],
  ];
  for (const [element, key, listed] of counts) {
    const stated = countElements[element];
    if (!stated) continue;
    reportNested(stated.leaf);
    const value = parseUnsigned(stated.value);
    if (value === undefined) {
      error('not-an-integer', stated.leaf.line, { subject: stated.value });
      continue;
    }
    result.counts[key] = value;
    if (value !== listed) error('count-mismatch', stated.leaf.line, { subject: element, value, expected: listed });
  }
  // Kept only when there is no error (see finish).
  result.positions = Float32Array.from(positions);
  result.normals = Float32Array.from(normals);
  result.uvs = Float32Array.from(uvs);
  result.indices = Uint32Array.from(indices);
  result.bounds = bounds.result();
  return finish(result, report);
}

function finish(result, report) {
  report.finish();
  const valid = report.errors === 0;
  return {
    kind: result.kind,
    valid,
    problems: report.problems,
    omitted: report.omitted,
    errors: report.errors,
    warnings: report.warnings,
    counts: result.counts,
    name: result.name,
    path: result.path,
    textures: result.textures,
    bounds: valid ? result.bounds ?? null : null,
    positions: valid ? result.positions : null,
    normals: valid ? result.normals : null,
    uvs: valid ? result.uvs : null,
    indices: valid ? result.indices : null,
  };
}

export function parseMesh(data, { kind } = {}) {
  const chosen = kind ?? detectKind(data);
  if (chosen === 'xml') {
    // Names are stored as the host holds them, which need not be UTF-8; such bytes are shown
    // as replacement characters and change nothing else.
    const text = typeof data === 'string' ? data : new TextDecoder('utf-8').decode(toBytes(data));
    return parseXmlMesh(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  }
  if (chosen === 'binary') return parseBinary(toBytes(data));
  if (chosen === 'foreign') {
    const report = new Report();
    report.add('foreign-file', 'error', {}, { subject: foreignFormat(data) ?? 'another format' });
    return finish({ kind: 'foreign', counts: { vertices: null, faces: null, textures: null }, name: null, path: null, textures: null }, report);
  }
  throw new TypeError(`unknown mesh file kind "${chosen}"`);
}
