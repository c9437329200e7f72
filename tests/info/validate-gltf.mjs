// Runs the Khronos glTF validator (npm gltf-validator) over glTF files and fails on any error.
//   node validate-gltf.mjs NODE_MODULES FILE...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, ...files] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'index.js'));
const validator = require('gltf-validator');

// The images are the export's texture files, named as the exporting machine had them; they are
// not part of the converted asset. The validator is given a 1x1 PNG in their place, so that it
// checks everything about their use but cannot find the files themselves.
const stand_in = Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
    'base64');

let failed = false;
for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 100,
        externalResourceFunction: async () => new Uint8Array(stand_in),
    });
    const issues = report.issues;
    console.log(`${file}: ${issues.numErrors} errors, ${issues.numWarnings} warnings, ` +
                `${issues.numInfos} infos, ${issues.numHints} hints`);
    for (const m of issues.messages) {
        const severity = ['error', 'warning', 'info', 'hint'][m.severity];
        console.log(`  ${severity} ${m.code} at ${m.pointer ?? ''}: ${m.message}`);
    }
    failed ||= issues.numErrors !== 0;
}
process.exit(failed ? 1 : 0);
