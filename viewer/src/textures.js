// Where the viewer looks for a mesh's texture. The names are written by the host as the artist
// gave them: Windows-style (`textures\hull.png`), absolute (`C:/art/hull.png`) or embedded
// (`*0`), so a name is first tried relative to the mesh and then by its base name beside it.

const ABSOLUTE = /^(?:[A-Za-z]:|\/|[A-Za-z][A-Za-z0-9+.-]*:\/\/)/;

// { embedded: true } for a texture the source scene held inside itself (no file to look for);
// otherwise { paths }: the relative paths to try, in order, '/'-separated, without a repeat.
export function textureLookup(name) {
  if (/^\*\d+$/.test(name)) return { embedded: true, paths: [] };
  const slashed = name.replace(/\\/g, '/');
  const undriven = slashed.replace(/^[A-Za-z]:/, '');
  const base = undriven.slice(undriven.lastIndexOf('/') + 1);
  // A name ending in a folder ('maps/', '..') names no file.
  if (!base || base === '.' || base === '..') return { embedded: false, paths: [] };
  const paths = [];
  if (!ABSOLUTE.test(slashed)) paths.push(slashed.replace(/^(?:\.\/)+/, ''));
  if (!paths.includes(base)) paths.push(base);
  return { embedded: false, paths };
}

// The URL of a relative path beside the mesh at meshUrl, each segment escaped so that a name
// holding '#', '?', '%' or a space names that file and nothing else.
export function textureUrl(path, meshUrl) {
  return new URL(path.split('/').map(encodeURIComponent).join('/'), meshUrl).href;
}

// The dropped file a path names: by its base name, as a drop gives no folders; exact case
// first, then any case, as the names often come from Windows.
export function findDropped(path, files) {
  const base = path.slice(path.lastIndexOf('/') + 1);
  return files.find((f) => f.name === base) ?? files.find((f) => f.name.toLowerCase() === base.toLowerCase()) ?? null;
}
