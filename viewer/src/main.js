// The viewer page: opens a mesh file by drag and drop, the Open button or ?file=URL, shows it
// with orbit controls and lists what the file holds and what is wrong with it.

import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { TessaryFormatError, TessaryLoader, describe } from './TessaryLoader.js';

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

const material = new THREE.MeshStandardMaterial({
  color: 0xb8c4d4,
  roughness: 0.7,
  metalness: 0.0,
  side: THREE.DoubleSide,
  polygonOffset: true,
  polygonOffsetFactor: 1,
  polygonOffsetUnits: 1,
});
const wireMaterial = new THREE.MeshBasicMaterial({ color: 0x4f8cff, wireframe: true });
const normalMaterial = new THREE.LineBasicMaterial({ color: 0xffb74d });

// What is on show: the mesh, its overlays, and the file's description.
const shown = { mesh: null, wire: null, normals: null, info: null, bounds: null };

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
  material.needsUpdate = true;
  if (shown.wire) shown.wire.visible = $('wireframe').checked;
  if (shown.normals) shown.normals.visible = $('normals').checked;
  render();
}
for (const id of ['flat', 'wireframe', 'normals']) $(id).addEventListener('change', applyToggles);
$('reset').addEventListener('click', fitView);

function formatNumber(x) {
  if (Number.isNaN(x)) return 'NaN';
  if (!Number.isFinite(x)) return x > 0 ? '∞' : '-∞';
  return String(Number(x.toPrecision(6)));
}
const formatPoint = (p) => p.map(formatNumber).join(', ');

function setText(name, text) {
  field(name).textContent = text;
}

function showPanel(fileName, info) {
  setText('file', fileName);
  if (!info) {
    for (const name of ['kind', 'name', 'path', 'vertices', 'faces', 'textures', 'bounds-min', 'bounds-max']) setText(name, '–');
    $('texture-names').replaceChildren();
    $('problems').replaceChildren();
    return;
  }
  setText('kind', info.kind === 'binary' ? 'binary (.mrf)' : 'XML document');
  setText('name', info.name ?? '–');
  setText('path', info.path ?? '–');
  const count = (n) => (n === null || n === undefined ? '–' : String(n));
  setText('vertices', count(info.counts.vertices));
  setText('faces', count(info.counts.faces));
  setText('textures', count(info.counts.textures));
  setText('bounds-min', info.bounds ? formatPoint(info.bounds.min) : '–');
  setText('bounds-max', info.bounds ? formatPoint(info.bounds.max) : '–');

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
    li.textContent = info.kind === 'binary' && info.counts.textures > 0 ? 'not stored in the binary kind' : 'none';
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

function showMessage(text) {
  const box = $('message');
  box.textContent = text || noDrawing;
  box.hidden = !box.textContent;
}

function setState(state) {
  document.body.dataset.state = state;
}

function showMesh(fileName, { geometry, info }) {
  clearMesh();
  showMessage('');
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
  setState('ready');
}

function showFailure(fileName, error) {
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

function openBuffer(fileName, buffer) {
  try {
    showMesh(fileName, loader.parse(buffer, fileName));
  } catch (error) {
    showFailure(fileName, error);
  }
}

async function openUrl(url) {
  const fileName = decodeURIComponent(url.split('?')[0].split('/').pop() || url);
  setState('loading');
  try {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`the server answered ${response.status} ${response.statusText}`.trim());
    openBuffer(fileName, await response.arrayBuffer());
  } catch (error) {
    showFailure(fileName, error);
  }
}

async function openFile(file) {
  setState('loading');
  try {
    openBuffer(file.name, await file.arrayBuffer());
  } catch (error) {
    showFailure(file.name, error);
  }
}

$('open').addEventListener('change', (event) => {
  const file = event.target.files[0];
  if (file) openFile(file);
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
  const file = event.dataTransfer?.files?.[0];
  if (file) openFile(file);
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
  background: BACKGROUND,
  faceCentroidsOnScreen,
  openUrl,
  render,
};

resize();
showMessage('');
const requested = new URLSearchParams(window.location.search).get('file');
if (requested) openUrl(requested);
