'use strict';
// tsc --strict --noEmit over the consumers in tests/consumer/, as a host project that has
// the package in its node_modules.

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const here = path.join(__dirname, '..');
const tsc = path.join(here, 'node_modules', 'typescript', 'bin', 'tsc');

// Runs tsc in `project` (which holds node_modules/companion-native), with `misuse` added
// to the ES module consumer; returns its output and status.
function typeCheck(project, misuse = '') {
  for (const file of ['consumer.cts', 'consumer.mts']) {
    fs.copyFileSync(path.join(__dirname, 'consumer', file), path.join(project, file));
  }
  fs.appendFileSync(path.join(project, 'consumer.mts'), misuse);
  const config = {
    compilerOptions: {
      module: 'node16',
      moduleResolution: 'node16',
      target: 'es2022',
      types: ['node'],
      typeRoots: [path.join(here, 'node_modules', '@types')],
    },
    files: ['consumer.cts', 'consumer.mts'],
  };
  fs.writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify(config, null, 2));
  const result = spawnSync(process.execPath, [tsc, '--strict', '--noEmit', '-p', 'tsconfig.json'], {
    cwd: project,
    encoding: 'utf8',
  });
  return { status: result.status, output: `${result.stdout}${result.stderr}` };
}

module.exports = { tsc, typeCheck };
