'use strict';
// Where the client looks for the programs.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const test = require('node:test');
const { outsideArchive, packageRoot, platformTag, programPath } = require('../lib/programs');

test('a path inside an asar archive becomes the unpacked copy beside it', () => {
  const cases = [
    ['/opt/App/resources/app.asar/node_modules/x/programs/linux-x64/calendar-agent', '/opt/App/resources/app.asar.unpacked/node_modules/x/programs/linux-x64/calendar-agent'],
    ['/Applications/App.app/Contents/Resources/other.asar/p', '/Applications/App.app/Contents/Resources/other.asar.unpacked/p'],
    ['/home/me/project/node_modules/x/programs/linux-x64/calendar-agent', '/home/me/project/node_modules/x/programs/linux-x64/calendar-agent'],
    ['/srv/app.asar.unpacked/p', '/srv/app.asar.unpacked/p'],
    ['/srv/data/file.asar', '/srv/data/file.asar'],
  ];
  for (const [file, expected] of cases) assert.equal(outsideArchive(file), expected, file);
});

test('the executable option, then the development build folder, then the package folder', () => {
  const env = { COMPANION_NATIVE_BUILD_DIR: '/src/build/ci' };
  assert.equal(programPath('calendar-agent', '/usr/local/bin/agent', env), '/usr/local/bin/agent');
  assert.equal(programPath('calendar-agent', 'relative/agent', env), path.resolve('relative/agent'));
  assert.equal(programPath('activity-sensor', undefined, env), '/src/build/ci/activity-sensor/activity-sensor');
  assert.equal(programPath('calendar-agent', undefined, env), `/src/build/ci/calendar-agent/${process.platform === 'darwin' ? 'macos' : 'linux'}/calendar-agent`);
  assert.equal(programPath('calendar-agent', undefined, {}), path.join(packageRoot, 'programs', platformTag, 'calendar-agent'));
  assert.equal(platformTag, `${process.platform}-${process.arch}`);
});

test('the source folder without a build folder named says how to get a module, at the first drag call', () => {
  const env = { ...process.env };
  delete env.COMPANION_NATIVE_BUILD_DIR;
  const root = JSON.stringify(packageRoot);
  const loads = spawnSync(process.execPath, ['-e', `require(${root}).calendar`], { env, encoding: 'utf8' });
  assert.equal(loads.status, 0, loads.stderr);
  for (const script of [`require(${root}).drag.install()`, `require(${root} + '/drag')`]) {
    const run = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8' });
    assert.notEqual(run.status, 0, script);
    assert.match(run.stderr, /holds no built module; make the package with scripts\/package, or set COMPANION_NATIVE_BUILD_DIR/);
    assert.match(run.stderr, /bundled \(esbuild, webpack, Vite\), keep companion-native external/);
  }
});
