import { expect, test as base } from '../support/fixtures.js';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { decodePng, encodePng } from '../support/png.js';
import { SQUARE, mrfBytes, xmlText } from '../support/meshes.js';
import { openInViewer, startSite } from '../support/site.js';

// The image's upper half red, its lower half green: a texture drawn upside down shows.
const RED = [220, 30, 30];
const GREEN = [30, 200, 30];
const halves = () => encodePng(16, 16, (x, y) => (y < 8 ? RED : GREEN));

let folder;
const test = base.extend({
  site: [
    async ({}, use) => {
      folder = mkdtempSync(join(tmpdir(), 'viewer-texture-'));
      const site = await startSite({ '/t/': folder });
      await use(site);
      await site.close();
      rmSync(folder, { recursive: true, force: true });
    },
    { scope: 'worker' },
  ],
});

function place(path, bytes) {
  mkdirSync(dirname(join(folder, path)), { recursive: true });
  writeFileSync(join(folder, path), bytes);
}

// The 404s of a lookup that tried a path first are the browser's own log; nothing else may be.
function only404s(consoleErrors) {
  const logged = consoleErrors.splice(0);
  for (const e of logged) expect(e).toContain('404');
}

const isRed = ([r, g, b]) => r > 2 * g && r > 2 * b;
const isGreen = ([r, g, b]) => g > 2 * r && g > 2 * b;

// The colour drawn at each face's centroid: the square's first face is in the lower half.
async function faceColours(page) {
  const image = decodePng(await page.locator('#view canvas').screenshot());
  const centroids = await page.evaluate(() => window.tessaryViewer.faceCentroidsOnScreen());
  return centroids.map((c) => image.rgb(Math.round(c.x), Math.round(c.y)));
}

async function expectTextureDrawn(page) {
  await expect(page.locator('body')).toHaveAttribute('data-texture', 'drawn');
  await expect(page.locator('#texture-status')).toContainText('Texture drawn');
  await expect(page.locator('#texture')).toBeChecked();
  const [lower, upper] = await faceColours(page);
  expect(isGreen(lower), `lower face ${lower}`).toBe(true);
  expect(isRed(upper), `upper face ${upper}`).toBe(true);
  // The toggle takes it off, and puts it back.
  await page.locator('#texture').uncheck();
  for (const rgb of await faceColours(page)) expect(isRed(rgb) || isGreen(rgb), `untextured ${rgb}`).toBe(false);
  await page.locator('#texture').check();
  expect(isRed((await faceColours(page))[1])).toBe(true);
}

// name: as the file lists it; at: where the image is, relative to the mesh's folder.
const FOUND = [
  { name: 'maps\\halves.png', at: 'maps/halves.png', why: 'a Windows-style relative name' },
  { name: 'my maps/a #1%.png', at: 'my maps/a #1%.png', why: 'a name with a space, # and %' },
  { name: 'C:\\art\\halves.png', at: 'halves.png', why: 'an absolute Windows name, by its base name' },
  { name: '/home/artist/halves.png', at: 'halves.png', why: 'an absolute name, by its base name' },
  { name: 'textures/halves.png', at: 'halves.png', why: 'a relative name not found, then its base name' },
];

FOUND.forEach((c, i) => {
  test(`the texture is drawn from ${c.why}`, async ({ page, site, consoleErrors }) => {
    place(`found${i}/square.xml`, xmlText({ ...SQUARE, textures: [c.name, 'other.png'] }));
    place(`found${i}/${c.at}`, halves());
    await openInViewer(page, site, `/t/found${i}/square.xml`);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
    await expectTextureDrawn(page);
    only404s(consoleErrors);
  });
});

test('a JPEG texture is drawn too', async ({ page, site }) => {
  await page.goto(site.url);
  const jpeg = await page.evaluate(
    ([red, green]) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 16;
      const c = canvas.getContext('2d');
      c.fillStyle = `rgb(${red})`;
      c.fillRect(0, 0, 16, 8);
      c.fillStyle = `rgb(${green})`;
      c.fillRect(0, 8, 16, 8);
      return canvas.toDataURL('image/jpeg', 0.95).split(',')[1];
    },
    [RED, GREEN],
  );
  place('jpeg/square.xml', xmlText({ ...SQUARE, textures: ['halves.jpg'] }));
  place('jpeg/halves.jpg', Buffer.from(jpeg, 'base64'));
  await openInViewer(page, site, '/t/jpeg/square.xml');
  await expectTextureDrawn(page);
});

const NOT_DRAWN = [
  {
    case: 'missing',
    mesh: () => xmlText({ ...SQUARE, textures: ['textures\\gone.png'] }),
    says: 'Texture textures\\gone.png not found: looked for textures/gone.png and gone.png beside the mesh',
  },
  {
    case: 'undecodable',
    mesh: () => xmlText({ ...SQUARE, textures: ['hull.tga'] }),
    image: ['hull.tga', Buffer.from('not an image at all')],
    says: 'Texture hull.tga was found, but this browser cannot decode it',
  },
  {
    case: 'embedded',
    mesh: () => xmlText({ ...SQUARE, textures: ['*0'] }),
    says: 'Texture *0 was embedded in the source scene',
  },
  {
    case: 'none',
    file: 'square.mrf',
    mesh: () => mrfBytes({ ...SQUARE, textures: 1 }),
    says: 'not stored in the binary kind, so none is drawn',
  },
];

for (const c of NOT_DRAWN) {
  test(`a texture that cannot be drawn (${c.case}) is said in the panel, and the mesh is drawn`, async ({ page, site, consoleErrors }) => {
    const file = c.file ?? 'square.xml';
    place(`${c.case}/${file}`, c.mesh());
    if (c.image) place(`${c.case}/${c.image[0]}`, c.image[1]);
    await openInViewer(page, site, `/t/${c.case}/${file}`);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
    await expect(page.locator('body')).toHaveAttribute('data-texture', c.case);
    await expect(page.locator('#panel')).toContainText(c.says);
    await expect(page.locator('#texture')).toBeDisabled();
    await expect(page.locator('#message')).toBeHidden();
    for (const rgb of await faceColours(page)) expect(isRed(rgb) || isGreen(rgb)).toBe(false);
    only404s(consoleErrors);
  });
}

async function drop(page, files) {
  const transfer = await page.evaluateHandle((files) => {
    const t = new DataTransfer();
    for (const { name, data } of files) t.items.add(new File([new Uint8Array(data)], name));
    return t;
  }, files.map(([name, bytes]) => ({ name, data: [...bytes] })));
  await page.dispatchEvent('#view', 'drop', { dataTransfer: transfer });
}

test('a texture dropped with the mesh is drawn; dropped alone, the panel says which file it wants', async ({ page, site }) => {
  await page.goto(site.url);
  const mesh = Buffer.from(xmlText({ ...SQUARE, textures: ['D:\\Art\\Halves.PNG'] }));
  // The image first: the mesh among the files is the one opened.
  await drop(page, [
    ['halves.png', halves()],
    ['square.xml', mesh],
  ]);
  await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
  await expectTextureDrawn(page);
  await expect(page.locator('#texture-status')).toContainText('the dropped file halves.png');

  await drop(page, [['square.xml', mesh]]);
  await expect(page.locator('body')).toHaveAttribute('data-texture', 'missing');
  await expect(page.locator('#texture-status')).toHaveText(
    'Texture D:\\Art\\Halves.PNG not found: no file named Halves.PNG was dropped with the mesh.',
  );
  await expect(page.locator('#texture')).toBeDisabled();
});

test('a texture chosen with the mesh in Open… is drawn', async ({ page, site }) => {
  await page.goto(site.url);
  await page.locator('#open').setInputFiles([
    { name: 'square.xml', mimeType: 'application/xml', buffer: Buffer.from(xmlText({ ...SQUARE, textures: ['halves.png'] })) },
    { name: 'halves.png', mimeType: 'image/png', buffer: halves() },
  ]);
  await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
  await expectTextureDrawn(page);
});
