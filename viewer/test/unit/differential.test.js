// The loader against the C++ reader, through tessary-info --json, on files damaged in many
// small ways: both must find the same problems at the same places. Runs when TESSARY_INFO
// names the tessary-info program (the CTest run does so).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, parseMesh } from '../../src/parse.js';

const info = process.env.TESSARY_INFO;
const shared = join(dirname(fileURLToPath(import.meta.url)), '../../../tests/data/meshfiles');
const { cases } = JSON.parse(readFileSync(join(shared, 'cases.json'), 'utf8'));
const good = cases.filter((c) => c.valid).map((c) => ({ kind: c.kind, bytes: readFileSync(join(shared, c.file)) }));

// A fixed sequence, so that a difference found once is found again.
function random(seed) {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor((state / 2147483648) * n);  // the high bits: the low ones repeat soon
  };
}

const PIECES = ['<', '>', '/', '&', 'x', '1', ' ', '-', '.', '#', 'e', '\n', '<a>', '</a>', '<!--', '-->', '<![CDATA[', ']]>', '&amp;', '<vertX>1</vertX>', '<face>', '</vertex>', '\t', '&#0;', '&#xD800;', '&#x110000;', '&#233;', '&nbsp;', '&#', '&lt', '<a b="&#1;"/>', '<!DOCTYPE mesh>', '<!DOCTYPE m [<!ENTITY e "x">]>', '&e;'];
const VALUES = ['1.#INF', '-1.#IND', 'nan', '1e999', '', ' 2', '99', '4294967296', '-0', '.5', '5.', '1e+006', '+1'];

function damageXml(text, pick) {
  const lines = text.split('\r\n');
  const at = pick(text.length);
  switch (pick(9)) {
    case 0:
      return text.slice(0, at) + text.slice(at + 1 + pick(4));
    case 1:
      return text.slice(0, at) + PIECES[pick(PIECES.length)] + text.slice(at);
    case 2:
      lines.splice(pick(lines.length), 1);
      return lines.join('\r\n');
    case 3:
      lines.splice(pick(lines.length), 0, lines[pick(lines.length)]);
      return lines.join('\r\n');
    case 4:
      return text.slice(0, at);
    case 5: {
      const a = pick(lines.length);
      const b = pick(lines.length);
      [lines[a], lines[b]] = [lines[b], lines[a]];
      return lines.join('\r\n');
    }
    case 6:
      return text.replace(/>([^<>\r\n]+)</g, (whole) => (pick(10) === 0 ? `>${VALUES[pick(VALUES.length)]}<` : whole));
    case 7: {
      const count = ['numVerts', 'numFaces', 'numTextures'][pick(3)];
      return text.replace(new RegExp(`<${count}>(\\d+)<`), (whole, n) => `<${count}>${Math.max(0, Number(n) + pick(3) - 1)}<`);
    }
    default:
      return text.replace(/<(\/?)(\w+)>/g, (whole, slash, name) => (pick(25) === 0 ? `<${slash}${name}x>` : whole));
  }
}

function damageBinary(bytes, pick) {
  const b = Buffer.from(bytes);
  switch (pick(4)) {
    case 0:
      return b.subarray(0, pick(b.length));
    case 1:
      return Buffer.concat([b, Buffer.alloc(1 + pick(20))]);
    case 2:
      for (let k = 0; k <= pick(3); k++) b[pick(b.length)] = pick(256);
      return b;
    default:
      if (b.length >= 16) b.writeUInt32LE(0x7f800000 + pick(3), 12 + 4 * pick((b.length - 12) >> 2));
      return b;
  }
}

// Every shared file side by side: the same problems in the same words, not only the same codes.
test('the loader and tessary-info word the shared files alike', { skip: info ? false : 'TESSARY_INFO is not set' }, () => {
  const files = cases.map((c) => join(shared, c.file));
  const run = spawnSync(info, ['--json', ...files], { maxBuffer: 1 << 24, encoding: 'utf8' });
  assert.ok(run.status === 0 || run.status === 1, run.stderr);
  const reports = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
  assert.equal(reports.length, files.length);
  files.forEach((file, i) => {
    const mine = parseMesh(readFileSync(file));
    assert.deepEqual(mine.problems.map(describe), reports[i].problems.map((p) => p.message), file);
    assert.equal(mine.kind, reports[i].kind, file);
  });
});

test('the loader and the C++ reader agree on damaged files', { skip: info ? false : 'TESSARY_INFO is not set' }, () => {
  const pick = random(20261218);
  const folder = mkdtempSync(join(tmpdir(), 'viewer-differential-'));
  try {
    const files = [];
    for (let i = 0; i < 1200; i++) {
      const source = good[pick(good.length)];
      const bytes = source.kind === 'xml' ? Buffer.from(damageXml(source.bytes.toString('latin1'), pick), 'latin1') : damageBinary(source.bytes, pick);
      const file = join(folder, `${i}.${source.kind === 'xml' ? 'xml' : 'mrf'}`);
      writeFileSync(file, bytes);
      files.push(file);
    }
    const run = spawnSync(info, ['--json', ...files], { maxBuffer: 1 << 28, encoding: 'utf8' });
    assert.ok(run.status === 0 || run.status === 1, run.stderr);
    const reports = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(reports.length, files.length);

    let valid = 0;
    files.forEach((file, i) => {
      const theirs = reports[i];
      const mine = parseMesh(readFileSync(file));
      const what = `${file}: ${theirs.problems.map((p) => p.message).join('; ')}`;
      assert.equal(mine.kind, theirs.kind, what);
      assert.equal(mine.valid, theirs.valid, what);
      assert.deepEqual(mine.problems.map(describe), theirs.problems.map((p) => p.message), what);
      assert.equal(mine.omitted, theirs.omitted, what);
      assert.deepEqual(mine.counts, theirs.counts, what);
      if (!mine.valid) return;
      valid++;
      if (mine.bounds === null || theirs.bounds === null) {
        assert.deepEqual([mine.bounds, theirs.bounds], [null, null], what);
        return;
      }
      for (const side of ['min', 'max']) {
        mine.bounds[side].forEach((x, k) => {
          const y = theirs.bounds[side][k];
          assert.ok(Math.abs(x - y) <= 1e-12 * Math.max(1, Math.abs(y)), `${what}: ${side} ${k}: ${x} vs ${y}`);
        });
      }
      if (mine.kind === 'xml') assert.deepEqual([mine.name, mine.path, mine.textures], [theirs.name, theirs.path, theirs.textureNames], what);
    });
    // Damage that leaves a file valid (a changed value, a doubled comment) is checked too.
    assert.ok(valid > 0);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
