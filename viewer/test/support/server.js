// A static file server for the built page and mesh files, on the given port or a free one.
// routes maps a URL prefix ('/', '/meshes/') to a folder.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.map': 'application/json',
  '.xml': 'application/xml',
  '.mrf': 'application/octet-stream',
};

export async function startServer(routes, port = 0) {
  const prefixes = Object.keys(routes).sort((a, b) => b.length - a.length);
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const prefix = prefixes.find((p) => path.startsWith(p));
    let relative = path.slice(prefix?.length ?? 0) || 'index.html';
    relative = normalize(relative);
    if (!prefix || relative.startsWith('..') || relative.split(sep).includes('..')) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(routes[prefix], relative));
      response.writeHead(200, { 'content-type': TYPES[extname(relative)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
