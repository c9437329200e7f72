// The viewer's loader beside tessary-info on the same generated files: a valid mesh with the
// writer's line breaks, the same mesh on one line, and deep nesting. Times in milliseconds, the
// shortest of the runs; the loader in this process, tessary-info as a whole process.
//
//   node viewer/bench/loader.mjs [--info PATH] [--mesh-mb N] [--nesting-mb N] [--runs N]
//
// tessary-info is looked for at TESSARY_INFO, then build/bin/tessary-info; without it only the
// loader is timed.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseMesh } from '../src/parse.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '../..');
const options = { info: process.env.TESSARY_INFO ?? join(root, 'build/bin/tessary-info'), 'mesh-mb': 4.9, 'nesting-mb': 20, runs: 3 };
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) {
  const key = args[i].replace(/^--/, '');
  if (!(key in options) || i + 1 >= args.length) {
    console.error('usage: node viewer/bench/loader.mjs [--info PATH] [--mesh-mb N] [--nesting-mb N] [--runs N]');
    process.exit(2);
  }
  options[key] = key === 'info' ? args[i + 1] : Number(args[i + 1]);
}

// A grid of quads as the XML writer lays it out (eol '\r\n', tabs), or with no line break at all.
function gridMesh(bytes, eol, indent) {
  const perVertex = 210;
  const side = Math.max(2, Math.floor(Math.sqrt(bytes / (perVertex * 1.6))));
  const t = (n) => (indent ? '\t'.repeat(n) : '');
  const out = [`<?xml version="1.0" encoding="UTF-8" standalone="yes"?>${eol}${eol}<mesh>${eol}`];
  const vertices = side * side;
  const faces = 2 * (side - 1) * (side - 1);
  out.push(`${t(1)}<name>gridShape</name>${eol}${t(1)}<path>|grid|gridShape</path>${eol}`);
  out.push(`${t(1)}<numVerts>${vertices}</numVerts>${eol}${t(1)}<numFaces>${faces}</numFaces>${eol}${t(1)}<numTextures>0</numTextures>${eol}${eol}`);
  out.push(`${t(1)}<textureList>${eol}${t(1)}</textureList>${eol}${eol}${t(1)}<vertList>${eol}`);
  const tags = ['vertX', 'vertY', 'vertZ', 'vertNX', 'vertNY', 'vertNZ', 'vertU', 'vertV'];
  for (let j = 0; j < side; j++) {
    for (let i = 0; i < side; i++) {
      const values = [i * 0.25, Math.sin(i * 0.1) * Math.cos(j * 0.1), j * 0.25, 0, 1, 0, i / (side - 1), j / (side - 1)];
      out.push(`${t(2)}<vertex>${eol}`);
      tags.forEach((tag, k) => out.push(`${t(3)}<${tag}>${values[k].toPrecision(7).replace(/\.?0+$/, '')}</${tag}>${eol}`));
      out.push(`${t(2)}</vertex>${eol}`);
    }
  }
  out.push(`${t(1)}</vertList>${eol}${eol}${t(1)}<faceList>${eol}`);
  const face = (a, b, c) => out.push(`${t(2)}<face>${eol}${t(3)}<faceA>${a}</faceA>${eol}${t(3)}<faceB>${b}</faceB>${eol}${t(3)}<faceC>${c}</faceC>${eol}${t(2)}</face>${eol}`);
  for (let j = 0; j + 1 < side; j++) {
    for (let i = 0; i + 1 < side; i++) {
      const v = j * side + i;
      face(v, v + 1, v + side + 1);
      face(v, v + side + 1, v + side);
    }
  }
  out.push(`${t(1)}</faceList>${eol}</mesh>${eol}`);
  return out.join('');
}

function nesting(bytes) {
  const depth = Math.floor(bytes / 7);
  return `<?xml version="1.0"?><mesh>${'<a>'.repeat(depth)}${'</a>'.repeat(depth)}</mesh>`;
}

function shortest(run) {
  let best = Infinity;
  let answer;
  for (let k = 0; k < options.runs; k++) {
    const start = process.hrtime.bigint();
    answer = run();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6);
  }
  return { ms: best, answer };
}

const folder = mkdtempSync(join(tmpdir(), 'tessary-loader-bench-'));
try {
  const mb = 1024 * 1024;
  const files = [
    ['mesh, line breaks', 'lines.xml', gridMesh(options['mesh-mb'] * mb, '\r\n', true)],
    ['mesh, one line', 'one-line.xml', gridMesh(options['mesh-mb'] * mb, '', false)],
    ['deep nesting', 'nesting.xml', nesting(options['nesting-mb'] * mb)],
  ];
  const info = existsSync(options.info) ? options.info : null;
  console.log(`file                 bytes       loader ms  tessary-info ms  (shortest of ${options.runs})`);
  for (const [label, name, text] of files) {
    const path = join(folder, name);
    writeFileSync(path, text);
    const bytes = readFileSync(path);
    const mine = shortest(() => parseMesh(bytes));
    let theirs = '-';
    if (info) {
      const run = shortest(() => spawnSync(info, ['--json', path], { encoding: 'utf8', maxBuffer: 1 << 26 }));
      const report = JSON.parse(run.answer.stdout);
      if (report.valid !== mine.answer.valid) throw new Error(`${name}: the two readers disagree on validity`);
      theirs = run.ms.toFixed(1);
    }
    const size = statSync(path).size;
    console.log(`${label.padEnd(20)} ${String(size).padStart(10)}  ${mine.ms.toFixed(1).padStart(10)}  ${theirs.padStart(15)}  ${mine.answer.valid ? 'valid' : mine.answer.problems[0]?.code}`);
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
