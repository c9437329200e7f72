// Reads and checks Tessary mesh files of both kinds without any three.js dependency, so that
// tools in node and the viewer in the browser share one reader.
//
// parseMesh(data, { kind, name }) takes an ArrayBuffer, a typed array or (XML only) a string
// and returns
//   { kind: 'binary' | 'xml', valid, problems, vertexCount, faceCount, textureCount,
//     name, path, textures, bounds, positions, normals, uvs, indices }
// valid is false when any problem is an error; the arrays are then null. A problem is
//   { severity: 'error' | 'warning', code, message, offset? , line? }
// where offset is a byte offset (binary kind) and line a 1-based line (XML kind). NaN and
// infinite values are legal in the format and only warned about. kind defaults to what the
// name's extension says (.xml, anything else binary), or to sniffing the first byte.

import { readXml } from './xml.js';

const HEADER = 12;
const MAX_U32 = 4294967295;
// A file of a million NaN values should not produce a million messages.
const MAX_PER_CODE = 20;

class Problems {
  constructor() {
    this.list = [];
    this.counts = new Map();
  }
  add(severity, code, message, where = {}) {
    const seen = (this.counts.get(code) ?? 0) + 1;
    this.counts.set(code, seen);
    if (seen <= MAX_PER_CODE) this.list.push({ severity, code, message, ...where });
    else if (severity === 'error') this.list.errorsHidden = true;
  }
  error(code, message, where) {
    this.add('error', code, message, where);
  }
  warning(code, message, where) {
    this.add('warning', code, message, where);
  }
  // One closing line per code that had more occurrences than were listed.
  finish() {
    for (const [code, count] of this.counts) {
      if (count > MAX_PER_CODE) {
        const first = this.list.find((p) => p.code === code);
        this.list.push({
          severity: first.severity,
          code,
          message: `${count - MAX_PER_CODE} more of the above (${count} in all)`,
        });
      }
    }
    return this.list;
  }
  get hasErrors() {
    return this.list.some((p) => p.severity === 'error');
  }
}

function toBytes(data) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('mesh data must be an ArrayBuffer or a typed array');
}

export function detectKind(data, name = '') {
  const lower = name.toLowerCase();
  if (lower.endsWith('.xml')) return 'xml';
  if (lower.endsWith('.mrf')) return 'binary';
  if (typeof data === 'string') return 'xml';
  const bytes = toBytes(data);
  // A document starts with '<' or a byte order mark; a binary header with '<' would need a
  // vertex count whose low byte is 60 and a file of the matching size.
  let i = 0;
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) i = 3;
  while (i < bytes.length && (bytes[i] === 0x20 || bytes[i] === 0x0a || bytes[i] === 0x0d || bytes[i] === 0x09)) i++;
  const looksXml = bytes[i] === 0x3c && bytes.length !== HEADER + 32 * (bytes[0] | (bytes[1] << 8));
  return looksXml ? 'xml' : 'binary';
}

function boundsOf(positions, count) {
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  let any = false;
  for (let i = 0; i < count; i++) {
    const x = positions[3 * i];
    const y = positions[3 * i + 1];
    const z = positions[3 * i + 2];
    // Vertices with a NaN or an infinity would make the box meaningless; they are warned about.
    if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) continue;
    any = true;
    if (x < min[0]) min[0] = x;
    if (y < min[1]) min[1] = y;
    if (z < min[2]) min[2] = z;
    if (x > max[0]) max[0] = x;
    if (y > max[1]) max[1] = y;
    if (z > max[2]) max[2] = z;
  }
  return any ? { min, max } : null;
}

function describe(value) {
  if (Number.isNaN(value)) return 'NaN';
  return value > 0 ? 'infinity' : '-infinity';
}

const VERTEX_BLOCKS = [
  { key: 'positions', label: 'position', width: 3, start: (n) => HEADER },
  { key: 'normals', label: 'normal', width: 3, start: (n) => HEADER + 12 * n },
  { key: 'uvs', label: 'texture coordinate', width: 2, start: (n) => HEADER + 24 * n },
];
const AXES = ['x', 'y', 'z'];
const UV_AXES = ['u', 'v'];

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

function parseBinary(bytes) {
  const problems = new Problems();
  const result = { kind: 'binary', vertexCount: null, faceCount: null, textureCount: null, name: null, path: null, textures: null };
  if (bytes.length < HEADER) {
    problems.error('truncated', `the file is ${bytes.length} bytes long, shorter than the 12-byte header`, { offset: bytes.length });
    return finish(result, problems);
  }
  const header = new DataView(bytes.buffer, bytes.byteOffset, HEADER);
  const n = header.getUint32(0, true);
  const f = header.getUint32(4, true);
  result.vertexCount = n;
  result.faceCount = f;
  result.textureCount = header.getUint32(8, true);
  const expected = HEADER + 32 * n + 12 * f;  // exact in a double for any two 32-bit counts
  if (bytes.length < expected) {
    problems.error(
      'truncated',
      `the file is ${bytes.length} bytes long; ${n} vertices and ${f} faces need 12 + 32 * ${n} + 12 * ${f} = ${expected} bytes`,
      { offset: bytes.length },
    );
    return finish(result, problems);
  }
  if (bytes.length > expected) {
    problems.error(
      'overlong',
      `${bytes.length - expected} bytes after the end of the face block; ${n} vertices and ${f} faces need ${expected} bytes`,
      { offset: expected },
    );
    return finish(result, problems);
  }

  for (const block of VERTEX_BLOCKS) {
    const values = readBlock(bytes, block.start(n), block.width * n, Float32Array);
    result[block.key] = values;
    const axes = block.width === 3 ? AXES : UV_AXES;
    for (let i = 0; i < values.length; i++) {
      if (!Number.isFinite(values[i])) {
        const vertex = Math.floor(i / block.width);
        problems.warning(
          'nonfinite',
          `vertex ${vertex}: ${block.label} ${axes[i % block.width]} is ${describe(values[i])}`,
          { offset: block.start(n) + 4 * i },
        );
      }
    }
  }
  const faceStart = HEADER + 32 * n;
  const indices = readBlock(bytes, faceStart, 3 * f, Uint32Array);
  for (let i = 0; i < indices.length; i++) {
    if (indices[i] >= n) {
      problems.error(
        'face-index',
        `face ${Math.floor(i / 3)}: corner ${'abc'[i % 3]} is vertex ${indices[i]}, beyond the last vertex ${n === 0 ? '(there are none)' : n - 1}`,
        { offset: faceStart + 4 * i },
      );
    }
  }
  result.indices = indices;
  return finish(result, problems);
}

// The real form as written: plain decimal numbers and the special texts of the C runtime
// that wrote the first files. Nothing else (no hexadecimal, no "inf", no empty text).
const REAL = /^[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?$/;
const SPECIAL = {
  '1.#INF': Infinity,
  '-1.#INF': -Infinity,
  '1.#QNAN': NaN,
  '-1.#QNAN': NaN,
  '-1.#IND': NaN,
};
const UNSIGNED = /^[0-9]+$/;

export function parseReal(text) {
  const t = text.trim();
  if (REAL.test(t)) return Number(t);
  if (Object.prototype.hasOwnProperty.call(SPECIAL, t)) return SPECIAL[t];
  return undefined;
}

export function parseUnsigned(text) {
  const t = text.trim();
  if (!UNSIGNED.test(t)) return undefined;
  const value = Number(t);
  return value <= MAX_U32 ? value : undefined;
}

const VERTEX_FIELDS = ['vertX', 'vertY', 'vertZ', 'vertNX', 'vertNY', 'vertNZ', 'vertU', 'vertV'];
const FACE_FIELDS = ['faceA', 'faceB', 'faceC'];
const MESH_FIELDS = ['name', 'path', 'numVerts', 'numFaces', 'numTextures'];
const MESH_LISTS = { textureList: 'texture', vertList: 'vertex', faceList: 'face' };

function parseXmlMesh(text, problems = new Problems()) {
  const result = { kind: 'xml', vertexCount: null, faceCount: null, textureCount: null, name: null, path: null, textures: [] };
  const declared = {};
  const seenMeshChildren = new Map();
  const positions = [];
  const normals = [];
  const uvs = [];
  const indices = [];
  const indexLines = [];
  let vertexElements = 0;
  let faceElements = 0;
  let rootIsMesh = false;

  // Path of open elements, and the record being filled (a vertex or a face).
  const stack = [];
  let record = null;
  let recordLine = 0;
  let textValue = '';
  let textLine = 0;

  const handler = {
    start(name, line) {
      const parent = stack[stack.length - 1];
      const depth = stack.length;
      stack.push(name);
      textValue = '';
      textLine = line;
      if (depth === 0) {
        rootIsMesh = name === 'mesh';
        if (!rootIsMesh) problems.error('structure', `the root element is <${name}>, not <mesh>`, { line });
        return;
      }
      if (stack[0] !== 'mesh') return;
      if (depth === 1) {
        if (seenMeshChildren.has(name)) {
          problems.error('structure', `<${name}> appears a second time (first at line ${seenMeshChildren.get(name)})`, { line });
        } else {
          seenMeshChildren.set(name, line);
        }
        if (!MESH_FIELDS.includes(name) && !(name in MESH_LISTS)) {
          problems.error('structure', `unexpected element <${name}> in <mesh>`, { line });
        }
        return;
      }
      if (depth === 2 && parent in MESH_LISTS) {
        if (name !== MESH_LISTS[parent]) {
          problems.error('structure', `unexpected element <${name}> in <${parent}>`, { line });
        } else if (name === 'vertex') {
          record = {};
          recordLine = line;
        } else if (name === 'face') {
          record = {};
          recordLine = line;
        }
        return;
      }
      if (depth === 3 && (parent === 'vertex' || parent === 'face') && stack[1] === (parent === 'vertex' ? 'vertList' : 'faceList')) {
        const fields = parent === 'vertex' ? VERTEX_FIELDS : FACE_FIELDS;
        if (!fields.includes(name)) {
          problems.error('structure', `unexpected element <${name}> in <${parent}>`, { line });
        } else if (record && name in record) {
          problems.error('structure', `<${name}> appears twice in one <${parent}>`, { line });
        }
        return;
      }
      // Anything deeper or elsewhere is no part of the format.
      problems.error('structure', `unexpected element <${name}> in <${parent}>`, { line });
    },
    text(value, line) {
      if (textValue === '') textLine = line;
      textValue += value;
    },
    end(name) {
      const depth = stack.length - 1;
      stack.pop();
      const parent = stack[stack.length - 1];
      const value = textValue;
      textValue = '';
      if (stack.length === 0 || stack[0] !== 'mesh') return;
      if (depth === 1) {
        if (name === 'name' || name === 'path') {
          result[name] = value;
        } else if (name.startsWith('num') && MESH_FIELDS.includes(name)) {
          const count = parseUnsigned(value);
          if (count === undefined) {
            problems.error('number', `<${name}> holds "${value.trim()}", not a count from 0 to ${MAX_U32}`, { line: textLine });
          } else {
            declared[name] = count;
          }
        }
        return;
      }
      if (depth === 2 && parent === 'textureList' && name === 'texture') {
        result.textures.push(value);
        return;
      }
      if (depth === 2 && parent === 'vertList' && name === 'vertex' && record) {
        const missing = VERTEX_FIELDS.filter((f) => !(f in record));
        if (missing.length > 0) {
          problems.error('structure', `vertex ${vertexElements} lacks ${missing.map((m) => `<${m}>`).join(', ')}`, { line: recordLine });
        }
        const get = (f) => (f in record ? record[f] : NaN);
        positions.push(get('vertX'), get('vertY'), get('vertZ'));
        normals.push(get('vertNX'), get('vertNY'), get('vertNZ'));
        uvs.push(get('vertU'), get('vertV'));
        vertexElements++;
        record = null;
        return;
      }
      if (depth === 2 && parent === 'faceList' && name === 'face' && record) {
        const missing = FACE_FIELDS.filter((f) => !(f in record));
        if (missing.length > 0) {
          problems.error('structure', `face ${faceElements} lacks ${missing.map((m) => `<${m}>`).join(', ')}`, { line: recordLine });
        }
        for (const f of FACE_FIELDS) {
          indices.push(f in record ? record[f] : 0);
          indexLines.push(record[`${f}Line`] ?? recordLine);
        }
        faceElements++;
        record = null;
        return;
      }
      if (depth === 3 && record && !(name in record)) {
        if (parent === 'vertex' && VERTEX_FIELDS.includes(name)) {
          const v = parseReal(value);
          if (v === undefined) {
            problems.error('number', `vertex ${vertexElements}: <${name}> holds "${value.trim()}", not a number`, { line: textLine });
            record[name] = NaN;
          } else {
            if (!Number.isFinite(v)) {
              problems.warning('nonfinite', `vertex ${vertexElements}: <${name}> is ${describe(v)} ("${value.trim()}")`, { line: textLine });
            }
            record[name] = v;
          }
        } else if (parent === 'face' && FACE_FIELDS.includes(name)) {
          const v = parseUnsigned(value);
          if (v === undefined) {
            problems.error('number', `face ${faceElements}: <${name}> holds "${value.trim()}", not an index from 0 to ${MAX_U32}`, { line: textLine });
            record[name] = 0;
          } else {
            record[name] = v;
          }
          record[`${name}Line`] = textLine;
        }
      }
    },
  };

  const fault = readXml(text, handler);
  if (fault) {
    problems.error('xml', `malformed XML at line ${fault.line}, column ${fault.column}: ${fault.message}`, { line: fault.line, column: fault.column });
    return finish(result, problems);
  }
  if (!rootIsMesh) return finish(result, problems);

  for (const name of [...MESH_FIELDS, ...Object.keys(MESH_LISTS)]) {
    if (!seenMeshChildren.has(name)) problems.error('structure', `<mesh> has no <${name}>`);
  }
  const lists = [
    ['numVerts', vertexElements, 'vertex', 'vertList'],
    ['numFaces', faceElements, 'face', 'faceList'],
    ['numTextures', result.textures.length, 'texture', 'textureList'],
  ];
  for (const [field, actual, element, list] of lists) {
    if (field in declared && declared[field] !== actual) {
      problems.error('count', `<${field}> says ${declared[field]} but <${list}> holds ${actual} <${element}> elements`, {
        line: seenMeshChildren.get(field),
      });
    }
  }
  result.vertexCount = declared.numVerts ?? vertexElements;
  result.faceCount = declared.numFaces ?? faceElements;
  result.textureCount = declared.numTextures ?? result.textures.length;

  for (let i = 0; i < indices.length; i++) {
    if (indices[i] >= vertexElements) {
      problems.error(
        'face-index',
        `face ${Math.floor(i / 3)}: corner ${'abc'[i % 3]} is vertex ${indices[i]}, beyond the last vertex ${vertexElements === 0 ? '(there are none)' : vertexElements - 1}`,
        { line: indexLines[i] },
      );
    }
  }
  result.positions = Float32Array.from(positions);
  result.normals = Float32Array.from(normals);
  result.uvs = Float32Array.from(uvs);
  result.indices = Uint32Array.from(indices);
  return finish(result, problems);
}

function finish(result, problems) {
  const list = problems.finish();
  const valid = !problems.hasErrors;
  const out = {
    kind: result.kind,
    valid,
    problems: list,
    vertexCount: result.vertexCount,
    faceCount: result.faceCount,
    textureCount: result.textureCount,
    name: result.name,
    path: result.path,
    textures: result.textures,
    bounds: null,
    positions: null,
    normals: null,
    uvs: null,
    indices: null,
  };
  if (valid) {
    out.positions = result.positions;
    out.normals = result.normals;
    out.uvs = result.uvs;
    out.indices = result.indices;
    out.bounds = boundsOf(result.positions, result.positions.length / 3);
  }
  return out;
}

export function parseMesh(data, { kind, name = '' } = {}) {
  const chosen = kind ?? detectKind(data, name);
  if (chosen === 'xml') {
    const problems = new Problems();
    let text = data;
    if (typeof text !== 'string') {
      // Names are written as the host holds them, so a document may carry other encodings
      // in its texts; the numbers are ASCII either way.
      const bytes = toBytes(data);
      try {
        text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
      } catch {
        text = new TextDecoder('utf-8').decode(bytes);
        problems.warning('encoding', 'the document is not valid UTF-8; the names may show wrong characters');
      }
    }
    return parseXmlMesh(text, problems);
  }
  if (chosen === 'binary') return parseBinary(toBytes(data));
  throw new TypeError(`unknown mesh file kind "${chosen}"`);
}
