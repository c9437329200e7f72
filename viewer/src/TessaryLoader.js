// three.js loader for Tessary mesh files: the binary kind (.mrf) and the XML document (.xml).
//
//   import { TessaryLoader } from './TessaryLoader.js';
//   const { geometry, info } = await new TessaryLoader().loadAsync('ship.mrf');
//   scene.add(new THREE.Mesh(geometry, material));
//
// geometry is a BufferGeometry with position, normal and uv attributes and a 32-bit index;
// info holds kind, counts { vertices, faces, textures }, name and path (XML only), textures
// (the names, XML only; the binary kind stores only their number), bounds { min, max } of the
// finite positions, and problems (see parse.js; describe(problem) gives its text). A file with
// errors is not turned into geometry: load reports a TessaryFormatError through onError, parse
// throws it; its info says what is wrong and where. Warnings (NaN or infinite values) do not
// stop loading.

import { Box3, BufferAttribute, BufferGeometry, FileLoader, Loader, Sphere, Vector3 } from 'three';
import { describe, parseMesh } from './parse.js';

export { describe, parseMesh } from './parse.js';

export class TessaryFormatError extends Error {
  constructor(info, source) {
    const first = info.problems.find((p) => p.severity === 'error');
    super(`${source ? `${source}: ` : ''}${first ? describe(first) : 'not a valid mesh file'}`);
    this.name = 'TessaryFormatError';
    this.info = info;
  }
}

function infoOf(mesh) {
  const { positions, normals, uvs, indices, ...info } = mesh;
  return info;
}

// The box and sphere come from the finite positions, so that a NaN vertex (legal in the
// format) neither spoils culling nor makes three.js complain about a NaN radius.
export function meshToGeometry(mesh) {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(mesh.positions, 3));
  geometry.setAttribute('normal', new BufferAttribute(mesh.normals, 3));
  geometry.setAttribute('uv', new BufferAttribute(mesh.uvs, 2));
  geometry.setIndex(new BufferAttribute(mesh.indices, 1));
  if (mesh.bounds) {
    geometry.boundingBox = new Box3(new Vector3(...mesh.bounds.min), new Vector3(...mesh.bounds.max));
  } else {
    geometry.boundingBox = new Box3(new Vector3(), new Vector3());
  }
  geometry.boundingSphere = geometry.boundingBox.getBoundingSphere(new Sphere());
  if (mesh.name) geometry.name = mesh.name;
  return geometry;
}

export class TessaryLoader extends Loader {
  load(url, onLoad, onProgress, onError) {
    const loader = new FileLoader(this.manager);
    loader.setPath(this.path);
    loader.setResponseType('arraybuffer');
    loader.setRequestHeader(this.requestHeader);
    loader.setWithCredentials(this.withCredentials);
    loader.load(
      url,
      (buffer) => {
        let result;
        try {
          result = this.parse(buffer, url);
        } catch (e) {
          if (onError) onError(e);
          else console.error(e);
          this.manager.itemError(url);
          return;
        }
        onLoad(result);
      },
      onProgress,
      onError,
    );
  }

  // data: ArrayBuffer, typed array or (XML only) string; name is used in messages. The kind
  // is told from the bytes unless options.kind ('binary' or 'xml') says it.
  parse(data, name = '', options = {}) {
    const mesh = parseMesh(data, { kind: options.kind });
    const info = infoOf(mesh);
    if (!mesh.valid) throw new TessaryFormatError(info, name ? String(name).split('/').pop() : '');
    return { geometry: meshToGeometry(mesh), info };
  }
}
