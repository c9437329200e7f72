// The viewer page: opens a mesh file by drag and drop, the Open button or ?file=URL, shows it
// with orbit controls and its first texture, and lists what the file holds and what is wrong
// with it. When nothing can be drawn, the view says why.

import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { TessaryFormatError, TessaryLoader, describe } from './TessaryLoader.js';
import { findDropped, textureLookup, textureUrl } from './textures.js';

const BACKGROUND = 0x1e2228;

const $ = (id) => document.getElementById(id);
const field = (name) => document.querySelector(`[data-field="${name}"]`);

// Without WebGL the page still reads and checks files; it only cannot draw them.
let renderer = null;
let noDrawing = '';
try {
  // Asked first so that a browser without it gets one clear message, not three.js's errors.
  if (!document.createElement('canvas').getContext('webgl2')) throw new Error('no WebGL 2 context');
  renderer = new THREE.WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setClearColor(BACKGROUND);
  $('view').appendChild(renderer.domElement);
} catch (error) {
  noDrawing = `This browser cannot draw with WebGL (${error.message}); the panel still shows what a file holds.`;
}

const scene = new THREE.Scene();
const camera = new THREE.PerspectiveCamera(45, 1, 0.01, 1000);
camera.position.set(3, 2, 4);
scene.add(camera);
scene.add(new THREE.HemisphereLight(0xdfe8ff, 0x505560, 2.0));
const keyLight = new THREE.DirectionalLight(0xffffff, 1.8);
keyLight.position.set(1, 1.5, 2);
camera.add(keyLight);

const controls = new OrbitControls(camera, renderer ? renderer.domElement : $('view'));
controls.addEventListener('change', render);

const SURFACE = 0xb8c4d4;
const material = new THREE.MeshStandardMaterial({
  color: SURFACE,
  roughness: 0.7,
  metalness: 0.0,
  side: THREE.DoubleSide,
  polygonOffset: true,
  polygonOffsetFactor: 1,
  polygonOffsetUnits: 1,
});
const wireMaterial = new THREE.MeshBasicMaterial({ color: 0x4f8cff, wireframe: true });
const normalMaterial = new THREE.LineBasicMaterial({ color: 0xffb74d });

// What is on show: the mesh, its overlays, its texture, and the file's description.
const shown = { mesh: null, wire: null, normals: null, texture: null, info: null, bounds: null };
// Counts the files opened, so that a texture that arrives after the next file was opened is
// dropped instead of drawn on the wrong mesh.
let opened = 0;

function render() {
  if (renderer) renderer.render(scene, camera);
}

function resize() {
  const { clientWidth: w, clientHeight: h } = $('view');
  if (renderer) renderer.setSize(w, h, false);
  camera.aspect = w / Math.max(h, 1);
  camera.updateProjectionMatrix();
  render();
}
window.addEventListener('resize', resize);

// One line along each vertex normal. Vertices with a NaN or infinite position or normal (legal
// in the files) get none, so that nothing downstream meets a NaN.
function normalLines(geometry, length) {
  const p = geometry.getAttribute('position').array;
  const n = geometry.getAttribute('normal').array;
  const ends = [];
  for (let i = 0; i < p.length; i += 3) {
    const a = [p[i], p[i + 1], p[i + 2]];
    const d = [n[i], n[i + 1], n[i + 2]];
    if (![...a, ...d].every(Number.isFinite)) continue;
    ends.push(...a, a[0] + d[0] * length, a[1] + d[1] * length, a[2] + d[2] * length);
  }
  const lines = new THREE.BufferGeometry();
  lines.setAttribute('position', new THREE.Float32BufferAttribute(ends, 3));
  lines.boundingSphere = geometry.boundingSphere.clone();
  lines.boundingSphere.radius += length;
  const object = new THREE.LineSegments(lines, normalMaterial);
  object.frustumCulled = false;
  return object;
}

function clearMesh() {
  for (const key of ['mesh', 'wire', 'normals']) {
    const object = shown[key];
    if (!object) continue;
    scene.remove(object);
    if (key === 'mesh' || key === 'normals') object.geometry.dispose();
    shown[key] = null;
  }
  if (shown.texture) shown.texture.dispose();
  shown.texture = null;
  $('texture').checked = false;
  $('texture').disabled = true;
  showTextureStatus('none', '');
}

// Why a mesh that was read shows nothing, or '' when some face can be drawn. A face needs
// three finite corners that do not lie on one line.
function nothingDrawn(geometry, info) {
  const p = geometry.getAttribute('position').array;
  const index = geometry.getIndex().array;
  const faces = index.length / 3;
  if (faces === 0) {
    const n = info.counts.vertices;
    return n === 0
      ? 'The file holds no vertices and no faces: there is nothing to draw.'
      : `The file holds ${n} ${n === 1 ? 'vertex' : 'vertices'} but no faces: there is nothing to draw.`;
  }
  let finiteVertex = false;
  for (let i = 0; i < p.length && !finiteVertex; i += 3) finiteVertex = Number.isFinite(p[i]) && Number.isFinite(p[i + 1]) && Number.isFinite(p[i + 2]);
  if (!finiteVertex) return 'Every vertex has a NaN or infinite coordinate in its position: there is nothing to draw.';
  let nonFinite = 0;
  const a = new Float64Array(3);
  const b = new Float64Array(3);
  for (let f = 0; f < faces; f++) {
    const i = 3 * index[3 * f];
    const j = 3 * index[3 * f + 1];
    const k = 3 * index[3 * f + 2];
    let finite = true;
    for (let c = 0; c < 3; c++) {
      finite &&= Number.isFinite(p[i + c]) && Number.isFinite(p[j + c]) && Number.isFinite(p[k + c]);
      a[c] = p[j + c] - p[i + c];
      b[c] = p[k + c] - p[i + c];
    }
    if (!finite) {
      nonFinite++;
      continue;
    }
    const cross = [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
    if (cross.some((x) => x !== 0)) return '';
  }
  const all = faces === 1 ? 'The one face' : `Each of the ${faces} faces`;
  if (nonFinite === faces) return `${all} has a corner whose position is NaN or infinite: none can be drawn.`;
  if (nonFinite === 0) return `${all} has no area (its corners lie on one line): nothing can be seen.`;
  const some = nonFinite === 1 ? '1 has a corner whose position is' : `${nonFinite} have a corner whose position is`;
  return `None of the ${faces} faces can be drawn: ${some} NaN or infinite, the others have no area.`;
}

function fitView() {
  const box = shown.bounds;
  const center = new THREE.Vector3();
  let radius = 1;
  if (box) {
    box.getCenter(center);
    radius = Math.max(box.getSize(new THREE.Vector3()).length() / 2, 1e-6);
  }
  const distance = radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2));
  const direction = new THREE.Vector3(0.9, 0.55, 1.2).normalize();
  camera.position.copy(center).addScaledVector(direction, distance * 1.15);
  camera.near = distance / 100;
  camera.far = distance * 100;
  camera.updateProjectionMatrix();
  controls.target.copy(center);
  controls.update();
  render();
}

function applyToggles() {
  material.flatShading = $('flat').checked;
  const map = $('texture').checked ? shown.texture : null;
  if (material.map !== map) {
    material.map = map;
    material.color.set(map ? 0xffffff : SURFACE);
  }
  material.needsUpdate = true;
  if (shown.wire) shown.wire.visible = $('wireframe').checked;
  if (shown.normals) shown.normals.visible = $('normals').checked;
  render();
}
for (const id of ['flat', 'wireframe', 'normals', 'texture']) $(id).addEventListener('change', applyToggles);
$('reset').addEventListener('click', fitView);

function formatNumber(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (!Number.isFinite(x)) return x > 0 ? '∞' : '-∞';
  return String(Number(x.toPrecision(6)));
}

function setText(name, text) {
  field(name).textContent = text;
}

// The bounds, one line per axis: its least and greatest value in cells that never wrap.
function showBounds(bounds) {
  for (let axis = 0; axis < 3; axis++) {
    const name = 'xyz'[axis];
    setText(`bounds-${name}-min`, bounds ? formatNumber(bounds.min[axis]) : '–');
    setText(`bounds-${name}-max`, bounds ? formatNumber(bounds.max[axis]) : '–');
  }
}

function showTextureStatus(state, text) {
  document.body.dataset.texture = state;
  const status = $('texture-status');
  status.textContent = text;
  status.hidden = !text;
}

function showPanel(fileName, info) {
  setText('file', fileName);
  if (!info) {
    for (const name of ['kind', 'name', 'path', 'vertices', 'faces', 'textures']) setText(name, '–');
    showBounds(null);
    $('texture-names').replaceChildren();
    $('problems').replaceChildren();
    return;
  }
  setText('kind', { binary: 'binary (.mrf)', xml: 'XML document', foreign: 'not a mesh file' }[info.kind] ?? info.kind);
  setText('name', info.name ?? '–');
  setText('path', info.path ?? '–');
  const count = (n) => (n === null || n === undefined ? '–' : String(n));
  setText('vertices', count(info.counts.vertices));
  setText('faces', count(info.counts.faces));
  setText('textures', count(info.counts.textures));
  showBounds(info.bounds);

  const names = $('texture-names');
  names.replaceChildren();
  if (info.textures && info.textures.length > 0) {
    for (const t of info.textures) {
      const li = document.createElement('li');
      li.textContent = t;
      names.appendChild(li);
    }
  } else {
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = info.kind === 'binary' && info.counts.textures > 0 ? 'not stored in the binary kind, so none is drawn' : 'none';
    names.appendChild(li);
  }

  const list = $('problems');
  list.replaceChildren();
  if (info.problems.length === 0) {
    const li = document.createElement('li');
    li.className = 'none';
    li.textContent = 'valid, no problems';
    list.appendChild(li);
  }
  for (const p of info.problems) {
    const li = document.createElement('li');
    li.className = p.severity;
    li.textContent = describe(p);
    list.appendChild(li);
  }
  if (info.omitted > 0) {
    const li = document.createElement('li');
    li.textContent = `and ${info.omitted} more (${info.errors} errors and ${info.warnings} warnings in all)`;
    list.appendChild(li);
  }
}

// kind: 'error' for a file that could not be read, 'notice' for one that was read but shows
// nothing.
function showMessage(text, kind = 'error') {
  const box = $('message');
  box.textContent = text || noDrawing;
  box.className = text ? kind : 'notice';
  box.hidden = !box.textContent;
}

function setState(state) {
  document.body.dataset.state = state;
}

function showMesh(fileName, { geometry, info }) {
  clearMesh();
  showMessage(nothingDrawn(geometry, info), 'notice');
  const mesh = new THREE.Mesh(geometry, material);
  mesh.frustumCulled = false;
  const wire = new THREE.Mesh(geometry, wireMaterial);
  wire.frustumCulled = false;
  shown.bounds = info.bounds ? geometry.boundingBox.clone() : null;
  const size = shown.bounds ? shown.bounds.getSize(new THREE.Vector3()).length() : 1;
  const normals = normalLines(geometry, Math.max(size * 0.04, 1e-6));
  Object.assign(shown, { mesh, wire, normals, info });
  scene.add(mesh, wire, normals);
  showPanel(fileName, info);
  applyToggles();
  fitView();
}

// Every URL a texture was looked for at, in order: a failed one is in the browser's log.
const texturesLookedFor = [];

// Decodes an image the way the page draws it; null when the browser cannot read it.
async function decodeImage(blob) {
  const url = URL.createObjectURL(blob);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

// Finds and decodes the first texture of the file, from beside the mesh's URL or among the
// files dropped with it. The answer: { state, text, image }.
async function findTexture(info, source) {
  const name = info.textures?.[0];
  // The list of names says so where the binary kind counts textures it does not name.
  if (!name) return { state: 'none', text: '' };
  const lookup = textureLookup(name);
  if (lookup.embedded) {
    return { state: 'embedded', text: `Texture ${name} was embedded in the source scene; the mesh file holds only its name.` };
  }
  const found = (image, where) =>
    image
      ? { state: 'drawn', image, text: `Texture drawn: ${where} (${image.naturalWidth} × ${image.naturalHeight}).` }
      : { state: 'undecodable', text: `Texture ${where} was found, but this browser cannot decode it as an image (PNG and JPEG can be drawn).` };
  if (source.files) {
    for (const path of lookup.paths) {
      const file = findDropped(path, source.files);
      if (file) return found(await decodeImage(file), `the dropped file ${file.name}`);
    }
    const looked = lookup.paths.map((p) => p.slice(p.lastIndexOf('/') + 1));
    return { state: 'missing', text: `Texture ${name} not found: no file named ${[...new Set(looked)].join(' or ')} was dropped with the mesh.` };
  }
  for (const path of lookup.paths) {
    const url = textureUrl(path, source.url);
    texturesLookedFor.push(url);
    let blob = null;
    try {
      const response = await fetch(url);
      if (response.ok) blob = await response.blob();
    } catch {
      // Unreachable counts as not there: the next path may be.
    }
    if (blob) return found(await decodeImage(blob), path);
  }
  const looked = lookup.paths.length ? `looked for ${lookup.paths.join(' and ')} beside the mesh` : 'the name names no file';
  return { state: 'missing', text: `Texture ${name} not found: ${looked}.` };
}

async function showTexture(info, source, ticket) {
  showTextureStatus('loading', '');
  const answer = await findTexture(info, source);
  if (ticket !== opened) return;
  if (answer.image) {
    const texture = new THREE.Texture(answer.image);
    texture.colorSpace = THREE.SRGBColorSpace;
    texture.needsUpdate = true;
    shown.texture = texture;
    $('texture').disabled = false;
    $('texture').checked = true;
  }
  showTextureStatus(answer.state, answer.text);
  applyToggles();
}

function showFailure(fileName, error) {
  opened++;
  clearMesh();
  shown.info = error instanceof TessaryFormatError ? error.info : null;
  showPanel(fileName, shown.info);
  const reason = error instanceof TessaryFormatError ? 'is not a valid Tessary mesh file' : 'could not be opened';
  const first = shown.info?.problems.find((p) => p.severity === 'error');
  showMessage(`${fileName} ${reason}:\n${first ? describe(first) : error.message}`);
  render();
  setState('error');
}

const loader = new TessaryLoader();

// source: { url } of the mesh, or { files } dropped or chosen with it; where its texture is
// looked for. The page is 'ready' once the texture is drawn or known to be missing.
async function openBuffer(fileName, buffer, source) {
  let result;
  try {
    result = loader.parse(buffer, fileName);
  } catch (error) {
    showFailure(fileName, error);
    return;
  }
  const ticket = ++opened;
  showMesh(fileName, result);
  await showTexture(result.info, source, ticket);
  if (ticket === opened) setState('ready');
}

async function openUrl(url) {
  const fileName = decodeURIComponent(url.split('?')[0].split('/').pop() || url);
  setState('loading');
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`.trim());
    await openBuffer(fileName, await response.arrayBuffer(), { url: new URL(url, window.location.href).href });
  } catch (error) {
    showFailure(fileName, error);
  }
}

// Of several files the first mesh file is opened; the others may hold its texture.
async function openFiles(list) {
  const files = [...list];
  const file = files.find((f) => /\.(mrf|xml)$/i.test(f.name)) ?? files[0];
  if (!file) return;
  setState('loading');
  try {
    await openBuffer(file.name, await file.arrayBuffer(), { files: files.filter((f) => f !== file) });
  } catch (error) {
    showFailure(file.name, error);
  }
}

$('open').addEventListener('change', (event) => {
  openFiles(event.target.files);
  event.target.value = '';
});
window.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
window.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  if (event.dataTransfer?.files) openFiles(event.dataTransfer.files);
});

// The screen positions, in CSS pixels from the canvas's top left, of each face's centroid:
// for tests and for anyone scripting the page.
function faceCentroidsOnScreen() {
  if (!shown.mesh) return [];
  const g = shown.mesh.geometry;
  const p = g.getAttribute('position');
  const index = g.getIndex();
  const rect = $('view').getBoundingClientRect();
  const out = [];
  const v = new THREE.Vector3();
  const c = new THREE.Vector3();
  for (let f = 0; f < index.count / 3; f++) {
    c.set(0, 0, 0);
    for (let k = 0; k < 3; k++) c.add(v.fromBufferAttribute(p, index.getX(3 * f + k)));
    c.divideScalar(3).project(camera);
    out.push({ x: ((c.x + 1) / 2) * rect.width, y: ((1 - c.y) / 2) * rect.height });
  }
  return out;
}

window.tessaryViewer = {
  get state() {
    return document.body.dataset.state;
  },
  get info() {
    return shown.info;
  },
  get texture() {
    return document.body.dataset.texture;
  },
  texturesLookedFor,
  background: BACKGROUND,
  faceCentroidsOnScreen,
  openUrl,
  render,
};

resize();
showMessage('');
const requested = new URLSearchParams(window.location.search).get('file');
if (requested) openUrl(requested);
