// Runs the Khronos glTF validator (npm gltf-validator) over glTF files and fails on any error.
//   node validate-gltf.mjs NODE_MODULES FILE...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [modules, ...files] = process.argv.slice(2);
const require = createRequire(path.join(path.resolve(modules), 'index.js'));
const validator = require('gltf-validator');

// Every resource an asset names is read from disk beside it, as a viewer would: an asset that
// names a file it does not bring fails with the validator's IO_ERROR.
const readBeside = (file) => async (uri) =>
    new Uint8Array(readFileSync(path.join(path.dirname(file), decodeURIComponent(uri))));

let failed = false;
for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 100,
        externalResourceFunction: readBeside(file),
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
