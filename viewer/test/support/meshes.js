// Small mesh files written for the browser tests, in either kind's exact layout.

// positions: [[x, y, z], ...]; faces: [[a, b, c], ...]; uvs and normals default to zero.
export function mrfBytes({ positions, faces, uvs = [], textures = 0 }) {
  const n = positions.length;
  const b = Buffer.alloc(12 + 32 * n + 12 * faces.length);
  b.writeUInt32LE(n, 0);
  b.writeUInt32LE(faces.length, 4);
  b.writeUInt32LE(textures, 8);
  positions.forEach((p, i) => p.forEach((x, k) => b.writeFloatLE(x, 12 + 12 * i + 4 * k)));
  positions.forEach((_, i) => b.writeFloatLE(1, 12 + 12 * n + 12 * i + 8));
  uvs.forEach((uv, i) => uv.forEach((x, k) => b.writeFloatLE(x, 12 + 24 * n + 8 * i + 4 * k)));
  faces.forEach((f, j) => f.forEach((x, k) => b.writeUInt32LE(x, 12 + 32 * n + 12 * j + 4 * k)));
  return b;
}

export function xmlText({ positions, faces, uvs = [], textures = [] }) {
  const lines = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>', '', '<mesh>'];
  lines.push('\t<name>testShape</name>', '\t<path>|test|testShape</path>');
  lines.push(`\t<numVerts>${positions.length}</numVerts>`, `\t<numFaces>${faces.length}</numFaces>`);
  lines.push(`\t<numTextures>${textures.length}</numTextures>`, '', '\t<textureList>');
  for (const t of textures) lines.push(`\t\t<texture>${t.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</texture>`);
  lines.push('\t</textureList>', '', '\t<vertList>');
  positions.forEach((p, i) => {
    const [u, v] = uvs[i] ?? [0, 0];
    lines.push('\t\t<vertex>');
    ['X', 'Y', 'Z'].forEach((axis, k) => lines.push(`\t\t\t<vert${axis}>${p[k]}</vert${axis}>`));
    lines.push('\t\t\t<vertNX>0</vertNX>', '\t\t\t<vertNY>0</vertNY>', '\t\t\t<vertNZ>1</vertNZ>');
    lines.push(`\t\t\t<vertU>${u}</vertU>`, `\t\t\t<vertV>${v}</vertV>`, '\t\t</vertex>');
  });
  lines.push('\t</vertList>', '', '\t<faceList>');
  for (const [a, b, c] of faces) {
    lines.push('\t\t<face>', `\t\t\t<faceA>${a}</faceA>`, `\t\t\t<faceB>${b}</faceB>`, `\t\t\t<faceC>${c}</faceC>`, '\t\t</face>');
  }
  lines.push('\t</faceList>', '</mesh>', '');
  return lines.join('\r\n');
}

// A unit square in the z = 0 plane, its UVs equal to its x and y, as two triangles: the first
// lies in the image's lower half (v small), the second in its upper half.
export const SQUARE = {
  positions: [
    [0, 0, 0],
    [1, 0, 0],
    [0, 1, 0],
    [1, 1, 0],
  ],
  uvs: [
    [0, 0],
    [1, 0],
    [0, 1],
    [1, 1],
  ],
  faces: [
    [0, 1, 2],
    [1, 3, 2],
  ],
};
