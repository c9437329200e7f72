// Writes a picture of the demo's ship in the viewer, with the same browser set-up as the
// tests: node scripts/screenshot.mjs [OUT.png]   (default: ../docs/viewer-ship.png)
import { chromium } from '@playwright/test';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { launchOptions } from '../test/support/chromium.js';
import { openInViewer, startSite, viewerRoot } from '../test/support/site.js';

const out = resolve(process.argv[2] ?? join(viewerRoot, '..', 'docs', 'viewer-ship.png'));
const site = await startSite();
const browser = await chromium.launch(launchOptions());
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 600 } });
  await openInViewer(page, site, '/meshes/ship.xml');
  if ((await page.locator('body').getAttribute('data-state')) !== 'ready') {
    throw new Error(`the viewer did not show the ship: ${await page.locator('#message').textContent()}`);
  }
  await page.locator('#wireframe').check();
  await page.locator('#normals').check();
  await page.locator('#normals').blur();
  mkdirSync(dirname(out), { recursive: true });
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  await site.close();
}
