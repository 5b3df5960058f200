'use strict';
// Where the client looks for the programs.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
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
    assert.match(run.stderr, /code: 'not-built'/);
  }
});

test('a package without a build for this platform names the platforms it carries', (t) => {
  // A copy of the client carrying builds for two other platforms only.
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'companion-native-platforms-'));
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  for (const entry of ['package.json', 'index.js', 'lib', 'calendar', 'sensor', 'drag']) {
    fs.cpSync(path.join(packageRoot, entry), path.join(root, entry), { recursive: true });
  }
  for (const tag of ['linux-ppc64', 'linux-s390x']) {
    fs.mkdirSync(path.join(root, 'programs', tag), { recursive: true });
    fs.mkdirSync(path.join(root, 'prebuilds', tag), { recursive: true });
  }
  const script = `
    const { calendar, sensor, drag, diagnose } = require(${JSON.stringify(root)});
    const lines = [];
    calendar.importEvents().catch((error) => lines.push('calendar ' + error.code + ' ' + error.message)).then(() => {
      sensor.start().once('end', ({ reason, error }) => {
        lines.push('sensor ' + reason + ' ' + error.message);
        try { drag.install(); } catch (error) { lines.push('drag ' + error.code + ' ' + error.message); }
        diagnose().then((report) => console.log(lines.join('\\n') + '\\n' + JSON.stringify(report)));
      });
    });`;
  const env = { ...process.env };
  delete env.COMPANION_NATIVE_BUILD_DIR;
  const run = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trim().split('\n');
  const report = JSON.parse(lines.pop());
  assert.deepEqual(lines.map((line) => line.split(' ').slice(0, 2).join(' ')), ['calendar agent-not-runnable', 'sensor failed', 'drag unsupported-platform']);
  for (const line of lines) {
    assert.match(line, new RegExp(`carries no build for ${platformTag}, only for linux-ppc64, linux-s390x$`), line);
  }
  // The doctor says so too, and advises neither reinstalling nor installing libraries.
  for (const [name, what] of [['calendar', 'the calendar agent'], ['sensor', 'the activity sensor'], ['drag', 'the drag module']]) {
    assert.equal(report[name].usable, false, name);
    assert.equal(report[name].problem, `companion-native carries no build of ${what} for ${platformTag}.`, name);
    assert.equal(report[name].fix, 'Run the host on a platform that the package carries a build for: linux-ppc64, linux-s390x.', name);
  }
});
