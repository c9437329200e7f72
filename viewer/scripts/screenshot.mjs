// Renders a mesh file to a PNG picture of the viewer, in Debian's chromium, headless:
//   node scripts/screenshot.mjs FILE OUT.png [--size WxH] [--wireframe] [--normals] [--flat]
// (npm run screenshot makes the README's picture: out/ship.xml to docs/viewer-ship.png.)
// The picture depends only on the file and the options: a fixed size, the camera fitted to the
// bounds, WebGL in software, nothing animated. The mesh's folder is served with it, so that a
// texture beside the mesh is drawn. Exit status: 0 the file was shown, 1 the viewer could not
// read it (the picture then shows why), 2 a usage error or no browser to render with.
import { chromium } from '@playwright/test';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { findChromium } from '../test/support/chromium.js';
import { startServer } from '../test/support/server.js';

const USAGE = 'usage: snapshot FILE OUT.png [--size WxH] [--wireframe] [--normals] [--flat]';
const TOGGLES = ['wireframe', 'normals', 'flat'];

function fail(status, text) {
  console.error(`snapshot: ${text}`);
  process.exit(status);
}

function parseArguments(argv) {
  const options = { file: null, out: null, width: 1000, height: 600, toggles: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '-h' || a === '--help') {
      console.log(USAGE);
      process.exit(0);
    } else if (a === '--size') {
      const m = /^(\d{1,5})x(\d{1,5})$/.exec(argv[++i] ?? '');
      if (!m) fail(2, `--size wants WIDTHxHEIGHT in pixels, such as 1000x600\n${USAGE}`);
      [options.width, options.height] = [Number(m[1]), Number(m[2])];
      if ([options.width, options.height].some((x) => x < 64 || x > 8192)) fail(2, '--size: each side must be 64 to 8192 pixels');
    } else if (TOGGLES.includes(a.replace(/^--/, '')) && a.startsWith('--')) {
      options.toggles.push(a.slice(2));
    } else if (a.startsWith('-') && a !== '-') {
      fail(2, `unknown option ${a}\n${USAGE}`);
    } else if (!options.file) {
      options.file = a;
    } else if (!options.out) {
      options.out = a;
    } else {
      fail(2, `one FILE and one OUT.png, not ${a}\n${USAGE}`);
    }
  }
  if (!options.out) fail(2, USAGE);
  return options;
}

const options = parseArguments(process.argv.slice(2));
const file = resolve(options.file);
try {
  if (!statSync(file).isFile()) fail(1, `${options.file}: not a file`);
} catch (error) {
  fail(1, `cannot open ${options.file}: ${error.code === 'ENOENT' ? 'no such file' : error.message}`);
}
const executablePath = findChromium();
if (!executablePath) fail(2, 'chromium not found: install it (apt package chromium) or set CHROMIUM to the program');

// The page is built afresh, so that the picture shows these sources.
const dist = mkdtempSync(join(tmpdir(), 'tessary-snapshot-'));
process.env.TESSARY_VIEWER_DIST = dist;
await import('../build.mjs');

const site = await startServer({ '/': dist, '/mesh/': dirname(file) });
// Sandboxed unless root, where chromium refuses to start with it; nothing reaches the network.
const browser = await chromium
  .launch({
    executablePath,
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  })
  .catch(async (error) => {
    await site.close();
    rmSync(dist, { recursive: true, force: true });
    fail(2, `${executablePath} did not start: ${error.message.split('\n')[0]}`);
  });
let status = 0;
try {
  const page = await browser.newPage({ viewport: { width: options.width, height: options.height }, deviceScaleFactor: 1 });
  await page.goto(`${site.url}/?file=${encodeURIComponent(`/mesh/${encodeURIComponent(basename(file))}`)}`);
  await page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state));
  for (const toggle of options.toggles) await page.locator(`#${toggle}`).check();
  // Nothing focused or hovered, and two frames so that the last toggle is on the canvas.
  await page.evaluate(() => document.activeElement?.blur());
  await page.mouse.move(0, options.height - 1);
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const state = await page.locator('body').getAttribute('data-state');
  const message = (await page.locator('#message').isVisible()) ? await page.locator('#message').textContent() : '';
  const picture = await page.screenshot({ animations: 'disabled', caret: 'hide' });
  mkdirSync(dirname(resolve(options.out)), { recursive: true });
  writeFileSync(options.out, picture);
  if (state === 'error') {
    console.error(`snapshot: ${options.file}: ${message.replace(/\n/g, ' ')}`);
    status = 1;
  } else if (message) {
    console.error(`snapshot: note: ${message}`);
  }
} catch (error) {
  console.error(`snapshot: could not render ${options.file}: ${error.message.split('\n')[0]}`);
  status = 2;
} finally {
  await browser.close();
  await site.close();
  rmSync(dist, { recursive: true, force: true });
}
process.exit(status);
