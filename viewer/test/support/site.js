// What the browser tests and the screenshot script share: where the built page and the
// demo's mesh files are, and a server for both.
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from './server.js';

export const viewerRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const distDir = resolve(process.env.TESSARY_VIEWER_DIST ?? join(viewerRoot, 'dist'));
// The demo's outputs (make demo writes them to out/); the CTest run exports its own.
export const meshDir = resolve(process.env.TESSARY_MESHES ?? join(viewerRoot, '..', 'out'));

export async function startSite(extraRoutes = {}) {
  if (!existsSync(join(distDir, 'viewer.js'))) throw new Error(`${distDir} has no built page: run npm run build`);
  if (!existsSync(join(meshDir, 'ship.mrf'))) {
    throw new Error(`${meshDir} has no ship.mrf: run make demo, or set TESSARY_MESHES to a folder of exported meshes`);
  }
  return startServer({ '/': distDir, '/meshes/': meshDir, ...extraRoutes });
}

// Opens a file in the page by its URL and waits until the page has made up its mind.
export async function openInViewer(page, site, path) {
  await page.goto(`${site.url}/?file=${encodeURIComponent(path)}`);
  await page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state));
}
