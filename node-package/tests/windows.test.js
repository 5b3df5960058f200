'use strict';
// The client on Windows. Here: the program's file name and the calendar's refusal, on any
// system. Under Wine: the packed tarball, installed into an empty project, used by npm's
// node.exe (the sensor's stream with real input from XTest, diagnose(), the calendar's
// refusal), when the tarball carries win32-x64 (COMPANION_PACKAGE_TARBALL, default
// dist/<name>-<version>.tgz).

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const { calendarUnsupportedReason, programFile } = require('../lib/programs');
const { runAgent } = require('../lib/agent');
const { packedTarball, xtestInjectProgram } = require('./fakes');

const repository = path.join(__dirname, '..', '..');
const manifest = require('../package.json');
const tarball = packedTarball();
const xtestInject = xtestInjectProgram();

test('programs end in .exe on Windows only', () => {
  assert.equal(programFile('activity-sensor', 'win32'), 'activity-sensor.exe');
  assert.equal(programFile('activity-sensor', 'linux'), 'activity-sensor');
  assert.equal(programFile('calendar-agent', 'darwin'), 'calendar-agent');
});

test('on Windows a calendar call rejects with unsupported-platform and starts nothing', async () => {
  assert.equal(calendarUnsupportedReason('linux'), null);
  assert.equal(calendarUnsupportedReason('darwin'), null);
  // A program that would say otherwise, were it started.
  const executable = path.join(repository, 'no-such-calendar-agent');
  await assert.rejects(runAgent({ action: 'import' }, { executable }, undefined, 'win32'), (error) => {
    assert.equal(error.name, 'CalendarError');
    assert.equal(error.code, 'unsupported-platform');
    assert.match(error.message, /not available on Windows/);
    return true;
  });
});

// What the host does in node.exe; it tells the test through files in its folder.
const hostScript = `
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { calendar, diagnose, sensor } = require(${JSON.stringify(manifest.name)});
const write = (name, value) => {
  fs.writeFileSync(path.join(__dirname, name + '.partial'), JSON.stringify(value));
  fs.renameSync(path.join(__dirname, name + '.partial'), path.join(__dirname, name));
};
(async () => {
  const report = await diagnose();
  let refusal = null;
  try {
    await calendar.importEvents();
  } catch (error) {
    refusal = { name: error.name, code: error.code, message: error.message };
  }
  write('answers.json', { report, refusal });
  const stream = sensor.start();
  const records = [];
  stream.on('record', (record) => {
    records.push(record);
    if (records.length === 1) write('recording', {});
  });
  const poll = setInterval(() => {
    if (fs.existsSync(path.join(__dirname, 'stop'))) stream.stop();
  }, 20);
  const end = await new Promise((resolve) => stream.once('end', resolve));
  clearInterval(poll);
  write('ended.json', { records, end: { reason: end.reason, exitCode: end.exitCode, stderr: end.stderr } });
})();
`;

test('the packed package in node.exe under Wine', async (t) => {
  if (!fs.existsSync(tarball)) return t.skip(`no ${path.relative(repository, tarball)}: run scripts/package`);
  const listing = execFileSync('tar', ['-tzf', tarball], { encoding: 'utf8' });
  if (!listing.includes('package/programs/win32-x64/activity-sensor.exe')) {
    return t.skip('the tarball carries no win32-x64 build (scripts/package said why)');
  }
  if (!fs.existsSync(xtestInject)) return t.skip(`xtest-inject is not built (${path.relative(repository, xtestInject)})`);
  const node = spawnSync(path.join(repository, 'scripts', 'windows-node'), { encoding: 'utf8' });
  if (node.status !== 0) return t.skip(node.stdout.trim() || 'node.exe could not be had');
  const { wineSession, waitFor, windowsPath } = require('../../activity-sensor/tests/windows/wine_session');
  const session = await wineSession(t);
  if (!session) return;
  const project = path.join(session.dir, 'host');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"host","version":"1.0.0","private":true}');
  execFileSync('npm', ['install', tarball, '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline'], {
    cwd: project,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  fs.writeFileSync(path.join(project, 'host.js'), hostScript);
  const read = (name) => (fs.existsSync(path.join(project, name)) ? fs.readFileSync(path.join(project, name), 'utf8') : null);
  const { done } = session.run([windowsPath(node.stdout.trim()), windowsPath(path.join(project, 'host.js'))], { cwd: project });

  const { report, refusal } = JSON.parse(await waitFor(() => read('answers.json'), { what: 'the host\'s answers', attempts: 600 }));
  assert.equal(report.platform, 'win32-x64');
  assert.deepEqual(report.sensor, { usable: true, backend: 'rawinput', problem: null, fix: null });
  assert.equal(report.calendar.usable, false);
  assert.match(report.calendar.problem, /^The calendar is not available on Windows/);
  assert.equal(report.calendar.fix, null);
  assert.deepEqual([refusal.name, refusal.code], ['CalendarError', 'unsupported-platform']);
  assert.match(refusal.message, /Windows/);
  // The drag module of prebuilds/win32-x64, loaded by the client; node.exe has no window.
  assert.equal(report.drag.backend, 'win32');
  assert.equal(report.drag.usable, false);
  assert.match(report.drag.problem, /no window/);
  assert.match(report.drag.fix, /window exists/);

  for (let i = 0; i < 100 && !read('recording'); ++i) session.inject(xtestInject, ['rel', i % 2 ? '3' : '-3', '0', 'sleep', '100']);
  assert.ok(read('recording'), 'the sensor recorded none of the moves sent');
  session.inject(xtestInject, ['sleep', '150', 'abs', '320', '200', 'sleep', '150', 'click', '5', 'sleep', '50', 'key', 'sleep', '150']);
  fs.writeFileSync(path.join(project, 'stop'), '');
  const result = await done;
  assert.equal(result.exitCode, 0, result.stderr);
  const { records, end } = JSON.parse(read('ended.json'));
  const last = records.slice(-3);
  assert.deepEqual(last.map((r) => r.type), ['mouse', 'scroll', 'keyboard']);
  assert.deepEqual(last[0].roughCursor, { x: -0.5, y: -0.5 });
  assert.equal(last[1].scrollDirection, 'down');
  assert.equal(end.reason, 'stopped');
});
