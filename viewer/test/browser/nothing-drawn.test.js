import { expect, test as base } from '../support/fixtures.js';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { decodePng } from '../support/png.js';
import { mrfBytes } from '../support/meshes.js';
import { openInViewer, startSite, viewerRoot } from '../support/site.js';

const sharedDir = join(viewerRoot, '..', 'tests', 'data', 'meshfiles');
const { NaN: nan } = Number;
const inf = Infinity;

// says: what the view says, or null where some face is drawn and the view says nothing.
const CASES = [
  { file: '/shared/empty.mrf', says: 'The file holds no vertices and no faces: there is nothing to draw.' },
  { file: '/shared/no-faces.mrf', says: /^The file holds \d+ vertices but no faces: there is nothing to draw\.$/ },
  { file: '/shared/no-faces.xml', says: /^The file holds \d+ vertices but no faces: there is nothing to draw\.$/ },
  {
    file: 'all-non-finite.mrf',
    mesh: { positions: [[nan, 0, 0], [inf, 1, 0], [0, -inf, nan]], faces: [[0, 1, 2]] },
    says: 'Every vertex has a NaN or infinite coordinate in its position: there is nothing to draw.',
  },
  {
    file: 'each-face-non-finite.mrf',
    mesh: { positions: [[0, 0, 0], [1, 0, 0], [nan, 0, 0], [0, 1, 0]], faces: [[0, 1, 2], [2, 1, 3]] },
    says: 'Each of the 2 faces has a corner whose position is NaN or infinite: none can be drawn.',
  },
  {
    file: 'on-a-line.mrf',
    mesh: { positions: [[0, 0, 0], [1, 1, 1], [2, 2, 2]], faces: [[0, 1, 2]] },
    says: 'The one face has no area (its corners lie on one line): nothing can be seen.',
  },
  {
    file: 'mixed.mrf',
    mesh: { positions: [[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, inf, 0]], faces: [[0, 1, 2], [0, 1, 3], [1, 1, 2]] },
    says: 'None of the 3 faces can be drawn: 1 has a corner whose position is NaN or infinite, the others have no area.',
  },
  {
    file: 'one-good-face.mrf',
    mesh: { positions: [[0, 0, 0], [1, 0, 0], [2, 0, 0], [0, nan, 0], [0, 1, 0]], faces: [[0, 1, 2], [0, 1, 3], [0, 1, 4]] },
    says: null,
  },
];

// Bounds of many digits and both signs: each axis must keep to one line.
const WIDE = { positions: [[-1.23457e38, -0.000123457, -9.87654e-30], [1.23457e38, 123457, 9.87654e-30], [0, 0, 1]], faces: [[0, 1, 2]] };

const test = base.extend({
  site: [
    async ({}, use) => {
      const made = mkdtempSync(join(tmpdir(), 'viewer-nothing-'));
      for (const c of CASES) if (c.mesh) writeFileSync(join(made, c.file), mrfBytes(c.mesh));
      writeFileSync(join(made, 'wide.mrf'), mrfBytes(WIDE));
      const site = await startSite({ '/made/': made, '/shared/': sharedDir });
      await use(site);
      await site.close();
      rmSync(made, { recursive: true, force: true });
    },
    { scope: 'worker' },
  ],
});

const BACKGROUND = [0x1e, 0x22, 0x28];
const isBackground = (rgb) => rgb.every((c, i) => Math.abs(c - BACKGROUND[i]) <= 3);

for (const c of CASES) {
  const path = c.mesh ? `/made/${c.file}` : c.file;
  test(`${path}: ${c.says ? 'the view says why nothing is drawn' : 'a drawable face is drawn without a word'}`, async ({ page, site }) => {
    await openInViewer(page, site, path);
    await expect(page.locator('body')).toHaveAttribute('data-state', 'ready');
    const message = page.locator('#message');
    // The canvas's picture, but for where the message, the toolbar or the panel lie over it.
    const canvas = page.locator('#view canvas');
    const image = decodePng(await canvas.screenshot());
    const at = await canvas.boundingBox();
    const over = [];
    for (const id of ['#message', '#toolbar', '#panel']) if (await page.locator(id).isVisible()) over.push(await page.locator(id).boundingBox());
    const covered = (x, y) => over.some((r) => x + at.x >= r.x - 1 && x + at.x <= r.x + r.width + 1 && y + at.y >= r.y - 1 && y + at.y <= r.y + r.height + 1);
    let drawn = 0;
    for (let y = 0; y < image.height; y += 4) {
      for (let x = 0; x < image.width; x += 4) drawn += !covered(x, y) && !isBackground(image.rgb(x, y));
    }
    if (!c.says) {
      await expect(message).toBeHidden();
      expect(drawn).toBeGreaterThan(0);
      return;
    }
    await expect(message).toBeVisible();
    await expect(message).toHaveText(c.says);
    await expect(message).toHaveClass('notice');
    expect(drawn, 'pixels drawn').toBe(0);
    // The text is over the canvas, not only in the panel.
    const box = await message.boundingBox();
    const view = await page.locator('#view').boundingBox();
    expect(box.x >= view.x && box.y >= view.y).toBe(true);
    expect(box.x + box.width <= view.x + view.width && box.y + box.height <= view.y + view.height).toBe(true);
  });
}

test('a file that was drawn leaves no message behind when the next one cannot be', async ({ page, site }) => {
  await openInViewer(page, site, '/made/one-good-face.mrf');
  await expect(page.locator('#message')).toBeHidden();
  await page.evaluate(() => window.tessaryViewer.openUrl('/made/on-a-line.mrf'));
  await expect(page.locator('#message')).toContainText('no area');
  await page.evaluate(() => window.tessaryViewer.openUrl('/made/one-good-face.mrf'));
  await expect(page.locator('#message')).toBeHidden();
});

test('the bounds keep one line per axis, however long their numbers', async ({ page, site }) => {
  await openInViewer(page, site, '/made/wide.mrf');
  const cells = page.locator('#bounds td');
  await expect(cells).toHaveText(['-1.23457e+38', '1.23457e+38', '-0.000123457', '123457', '-9.87654e-30', '1']);
  const lines = await cells.evaluateAll((tds) =>
    tds.map((td) => {
      const range = document.createRange();
      range.selectNodeContents(td);
      return range.getClientRects().length;
    }),
  );
  expect(lines).toEqual([1, 1, 1, 1, 1, 1]);
  // And the table is inside the panel, not cut off by it.
  const table = await page.locator('#bounds').boundingBox();
  const panel = await page.locator('#panel').boundingBox();
  expect(table.x + table.width).toBeLessThanOrEqual(panel.x + panel.width);
});
