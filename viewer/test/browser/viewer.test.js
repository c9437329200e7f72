import { expect, test as base } from '../support/fixtures.js';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { decodePng } from '../support/png.js';
import { meshDir, openInViewer, startSite, viewerRoot } from '../support/site.js';

const sharedDir = join(viewerRoot, '..', 'tests', 'data', 'meshfiles');

// Damaged files, made from the demo's ship so that each shows one fault.
const shipMrf = () => readFileSync(join(meshDir, 'ship.mrf'));
const shipXml = () => readFileSync(join(meshDir, 'ship.xml'), 'latin1');
const DAMAGED = [
  { file: 'cut.mrf', bytes: () => shipMrf().subarray(0, shipMrf().length - 5), says: 'error at byte 331: truncated: the file has 331 bytes, its counts need 336' },
  { file: 'long.mrf', bytes: () => Buffer.concat([shipMrf(), Buffer.alloc(4)]), says: 'error at byte 336: trailing-bytes: the file has 340 bytes, its counts need only 336' },
  {
    file: 'index.mrf',
    bytes: () => {
      const b = Buffer.from(shipMrf());
      b.writeUInt32LE(9, b.length - 4);
      return b;
    },
    says: 'error at byte 332: face-index-range: face 2 corner c is 9, at or beyond the vertex count 9',
  },
  { file: 'unclosed.xml', bytes: () => shipXml().replace('</faceList>', '</faceLst>'), says: /error at line 123: xml-malformed: not well-formed XML: / },
  { file: 'count.xml', bytes: () => shipXml().replace('<numFaces>3<', '<numFaces>4<'), says: 'error at line 7: count-mismatch: <numFaces> says 4, the list holds 3' },
  { file: 'word.xml', bytes: () => shipXml().replace('<vertY>1.5<', '<vertY>one<'), says: 'error at line 27: not-a-number: "one" is not a number' },
  { file: 'ship.glb', bytes: () => Buffer.from('glTF\x02\x00\x00\x00\x0c\x00\x00\x00', 'latin1'), says: 'error: foreign-file: not a Tessary mesh file: it looks like a glTF binary (.glb)' },
];

// The ship with every normal turned the same way, away from its faces' own: smooth shading
// then looks different from flat.
function tiltedShip() {
  const b = Buffer.from(shipMrf());
  const n = b.readUInt32LE(0);
  for (let i = 0; i < n; i++) [0.6, 0.8, 0].forEach((v, k) => b.writeFloatLE(v, 12 + 12 * n + 12 * i + 4 * k));
  return b;
}

const test = base.extend({
  site: [
    async ({}, use) => {
      // Files made for these tests, served beside the demo's and the shared ones.
      const made = mkdtempSync(join(tmpdir(), 'viewer-made-'));
      for (const d of DAMAGED) writeFileSync(join(made, d.file), d.bytes());
      writeFileSync(join(made, 'tilted.mrf'), tiltedShip());
      const site = await startSite({ '/made/': made, '/shared/': sharedDir });
      await use(site);
      await site.close();
      rmSync(made, { recursive: true, force: true });
    },
    { scope: 'worker' },
  ],
});

// The figures a file holds, read straight from its bytes.
function mrfFigures(path) {
  const b = readFileSync(path);
  const n = b.readUInt32LE(0);
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < 3 * n; i++) {
    const x = b.readFloatLE(12 + 4 * i);
    min[i % 3] = Math.min(min[i % 3], x);
    max[i % 3] = Math.max(max[i % 3], x);
  }
  return { vertices: n, faces: b.readUInt32LE(4), textures: b.readUInt32LE(8), min, max, names: null };
}
function xmlFigures(path) {
  const text = readFileSync(path, 'utf8');
  const count = (tag) => Number(text.match(new RegExp(`<${tag}>(\\d+)<`))[1]);
  // Both kinds of one export hold the same positions, to the XML's six digits.
  const { min, max } = mrfFigures(path.replace(/\.xml$/, '.mrf'));
  const names = [...text.matchAll(/<texture>([^<]*)<\/texture>/g)].map((m) => m[1]);
  return { vertices: count('numVerts'), faces: count('numFaces'), textures: count('numTextures'), min, max, names };
}

async function panel(page) {
  const text = (name) => page.locator(`[data-field="${name}"]`).textContent();
  const point = async (end) => Promise.all(['x', 'y', 'z'].map(async (axis) => Number(await text(`bounds-${axis}-${end}`))));
  return {
    vertices: Number(await text('vertices')),
    faces: Number(await text('faces')),
    textures: Number(await text('textures')),
    min: await point('min'),
    max: await point('max'),
    names: await page.locator('#texture-names li:not(.none)').allTextContents(),
    problems: await page.locator('#problems li').allTextContents(),
  };
}

async function canvasImage(page) {
  return decodePng(await page.locator('#view canvas').screenshot());
}

const BACKGROUND = [0x1e, 0x22, 0x28];
const isBackground = (rgb) => rgb.every((c, i) => Math.abs(c - BACKGROUND[i]) <= 3);

const demoFiles = readdirSync(meshDir).filter((f) => /\.(mrf|xml)$/.test(f)).sort();

test('the demo made files of both kinds to view', () => {
  expect(demoFiles).toContain('ship.mrf');
  expect(demoFiles).toContain('ship.xml');
});

for (const file of demoFiles) {
  test(`${file}: the panel shows what the file holds and the canvas shows the mesh`, async ({ page, site }) => {
    await openInViewer(page, site, `/meshes/${file}`);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
    await expect(page.locator('#message')).toBeHidden();

    const want = file.endsWith('.xml') ? xmlFigures(join(meshDir, file)) : mrfFigures(join(meshDir, file));
    const got = await panel(page);
    expect(got.vertices).toBe(want.vertices);
    expect(got.faces).toBe(want.faces);
    expect(got.textures).toBe(want.textures);
    // The panel shows six significant digits.
    const near = (a, b) => Math.abs(a - b) <= 1e-5 * Math.max(1, Math.abs(b));
    for (let axis = 0; axis < 3; axis++) {
      expect(near(got.min[axis], want.min[axis]), `min ${axis}: ${got.min[axis]} vs ${want.min[axis]}`).toBe(true);
      expect(near(got.max[axis], want.max[axis]), `max ${axis}: ${got.max[axis]} vs ${want.max[axis]}`).toBe(true);
    }
    if (want.names) expect(got.names).toEqual(want.names);
    expect(got.problems).toEqual(['valid, no problems']);

    // Each face's centroid is drawn in some other colour than the background; the corner of
    // the view, away from the mesh, is background.
    const image = await canvasImage(page);
    const centroids = await page.evaluate(() => window.tessaryViewer.faceCentroidsOnScreen());
    expect(centroids).toHaveLength(want.faces);
    for (const c of centroids) {
      const rgb = image.rgb(Math.round(c.x), Math.round(c.y));
      expect(isBackground(rgb), `pixel at ${Math.round(c.x)}, ${Math.round(c.y)} is ${rgb}`).toBe(false);
    }
    expect(isBackground(image.rgb(2, image.height - 3))).toBe(true);
  });
}

test('the toggles and the mouse change the picture, and Reset view restores it', async ({ page, site }) => {
  await openInViewer(page, site, '/made/tilted.mrf');
  await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
  const differing = (a, b) => {
    let count = 0;
    for (let y = 0; y < a.height; y += 2) {
      for (let x = 0; x < a.width; x += 2) if (a.rgb(x, y).some((c, i) => c !== b.rgb(x, y)[i])) count++;
    }
    return count;
  };
  const plain = await canvasImage(page);
  for (const toggle of ['#flat', '#wireframe', '#normals']) {
    await page.locator(toggle).check();
    expect(differing(plain, await canvasImage(page)), toggle).toBeGreaterThan(20);
    await page.locator(toggle).uncheck();
  }
  expect(differing(plain, await canvasImage(page))).toBe(0);

  const box = await page.locator('#view canvas').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 40, { steps: 5 });
  await page.mouse.up();
  expect(differing(plain, await canvasImage(page)), 'after turning').toBeGreaterThan(20);
  await page.locator('#reset').click();
  expect(differing(plain, await canvasImage(page)), 'after Reset view').toBe(0);
});

// The one face of non-finite-position has a NaN corner, so the view says why it is empty.
const NON_FINITE = [
  { file: 'non-finite-position.xml', says: 'The one face has a corner whose position is NaN or infinite: none can be drawn.' },
  { file: 'non-finite-position.mrf', says: 'The one face has a corner whose position is NaN or infinite: none can be drawn.' },
  { file: 'real-forms.mrf', says: null },
];
for (const { file, says } of NON_FINITE) {
  test(`${file}: NaN and infinite values are shown as warnings, and the rest is drawn`, async ({ page, site }) => {
    await openInViewer(page, site, `/shared/${file}`);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
    if (says) await expect(page.locator('#message')).toHaveText(says);
    else await expect(page.locator('#message')).toBeHidden();
    const warnings = page.locator('#problems li.warning');
    await expect(warnings.first()).toContainText('non-finite');
    await expect(page.locator('#problems li.error')).toHaveCount(0);
    // The overlays are built from the same values.
    await page.locator('#normals').check();
    await page.locator('#wireframe').check();
  });
}

test('a file the server does not have gets a message with its answer', async ({ page, site, consoleErrors }) => {
  await openInViewer(page, site, '/meshes/no-such-file.mrf');
  await expect(page.locator('body')).toHaveAttribute('data-state', 'error');
  await expect(page.locator('#message')).toContainText('no-such-file.mrf could not be opened');
  await expect(page.locator('#message')).toContainText('the server answered 404');
  // The browser itself logs the failed request; nothing else may be logged.
  const logged = consoleErrors.splice(0);
  expect(logged).toEqual([expect.stringContaining('404')]);
});

for (const damaged of DAMAGED) {
  test(`${damaged.file}: a damaged file shows why, opened by URL`, async ({ page, site }) => {
    await openInViewer(page, site, `/made/${damaged.file}`);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'error');
    await expect(page.locator('#message')).toBeVisible();
    await expect(page.locator('#message')).toContainText(`${damaged.file} is not a valid Tessary mesh file`);
    await expect(page.locator('#message')).toContainText(damaged.says);
    await expect(page.locator('#problems li.error').first()).toContainText(damaged.says);
  });
}

test('a file dropped on the page is opened, a good one after a bad one', async ({ page, site }) => {
  await page.goto(site.url);
  await expect(page.locator('#hint')).toBeVisible();
  const drop = async (name, bytes) => {
    const transfer = await page.evaluateHandle(
      ({ name, data }) => {
        const t = new DataTransfer();
        t.items.add(new File([new Uint8Array(data)], name));
        return t;
      },
      { name, data: [...bytes] },
    );
    await page.dispatchEvent('#view', 'drop', { dataTransfer: transfer });
  };
  await drop('cut.mrf', DAMAGED[0].bytes());
  await expect(page.locator('body')).toHaveAttribute('data-state', 'error');
  await expect(page.locator('#message')).toContainText(DAMAGED[0].says);
  await drop('ship.xml', Buffer.from(shipXml(), 'latin1'));
  await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
  await expect(page.locator('#message')).toBeHidden();
  await expect(page.locator('[data-field="faces"]')).toHaveText('3');
});

