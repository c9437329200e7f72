// Serves the built page and the project's out/ folder (make demo) on this machine only:
//   node scripts/serve.mjs [PORT]    then open http://127.0.0.1:PORT/?file=/out/ship.mrf
import { join } from 'node:path';
import { startServer } from '../test/support/server.js';
import { distDir, viewerRoot } from '../test/support/site.js';

const port = Number(process.argv[2] ?? 8000);
const site = await startServer({ '/': distDir, '/out/': join(viewerRoot, '..', 'out') }, port);
console.log(`viewer at ${site.url}/  (the demo's files: ${site.url}/?file=/out/ship.mrf)`);
