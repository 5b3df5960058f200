'use strict';
// activity-sensor.exe under Wine, read by a Windows host (npm's node.exe), with real input
// sent by XTest from outside Wine into a virtual desktop that covers the X screen.
//   SENSOR_EXE      the Windows build's activity-sensor.exe (default: build/windows-x64-ci)
//   XTEST_INJECT    the Linux build's xtest-inject (default: build/ci)
//   WINDOWS_NODE    node.exe (default: what scripts/windows-node prints)
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const { repository, sleep, waitFor, wineSession, windowsPath } = require('./wine_session');

const width = 1280;
const height = 800;
const sensorExe = process.env.SENSOR_EXE || path.join(repository, 'build/windows-x64-ci/activity-sensor/activity-sensor.exe');
const xtestInject = process.env.XTEST_INJECT || path.join(repository, 'build/ci/activity-sensor/tools/xtest-inject');
const hostScript = path.join(__dirname, 'sensor_host.js');

function windowsNode() {
  if (process.env.WINDOWS_NODE) return { path: process.env.WINDOWS_NODE };
  const found = spawnSync(path.join(repository, 'scripts/windows-node'), { encoding: 'utf8' });
  if (found.status !== 0) return { why: found.stdout.trim() || 'node.exe could not be had' };
  return { path: found.stdout.trim() };
}

// The session, node.exe and the programs, or null once the test is skipped with the reason.
async function setUp(t) {
  for (const [name, file] of [['activity-sensor.exe', sensorExe], ['xtest-inject', xtestInject]]) {
    if (!fs.existsSync(file)) {
      t.skip(`${name} is not built (${path.relative(repository, file)})`);
      return null;
    }
  }
  const node = windowsNode();
  if (!node.path) {
    t.skip(node.why);
    return null;
  }
  const session = await wineSession(t, { width, height });
  if (!session) return null;
  const shared = path.join(session.dir, 'shared');
  fs.mkdirSync(shared);
  const host = (mode) =>
    session.run([windowsPath(node.path), windowsPath(hostScript), mode, windowsPath(sensorExe), windowsPath(shared)]);
  const read = (name) => (fs.existsSync(path.join(shared, name)) ? fs.readFileSync(path.join(shared, name), 'utf8') : null);
  const records = () => (read('records.jsonl') ?? '').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return { session, shared, host, read, records, inject: (commands) => session.inject(xtestInject, commands) };
}

// Moves the pointer until the sensor's first record arrives: Raw Input is registered then.
async function waitUntilRecording(s) {
  await waitFor(() => s.read('started.json'), { what: 'the host to start the sensor', attempts: 400 });
  for (let i = 0; i < 100 && s.records().length === 0; ++i) {
    s.inject(['rel', i % 2 ? '1' : '-1', '0', 'sleep', '100']);
  }
  assert.ok(s.records().length > 0, 'the sensor recorded none of the moves sent to wake it');
}

// The rough cursor of a position on the screen, as the sensor computes it.
const rough = (x, y) => ({ x: (2 * x) / width - 1, y: (2 * y) / height - 1 });

test('node.exe reads the records of the input sent to the Windows desktop', async (t) => {
  const s = await setUp(t);
  if (!s) return;
  const { done } = s.host('record');
  await waitUntilRecording(s);
  await sleep(200);
  const before = s.records().length;
  s.inject([
    // Positions, each past the 80 ms throttle.
    'abs', '100', '100', 'sleep', '150', 'abs', '1180', '700', 'sleep', '150',
    'press', '1', 'rel', '-540', '-300', 'sleep', '150', 'release', '1', 'sleep', '150',
    // Wheel up, down, and the horizontal wheel both ways.
    'click', '4', 'sleep', '30', 'click', '5', 'sleep', '30', 'click', '6', 'sleep', '30', 'click', '7', 'sleep', '150',
    // A modifier alone gives no record; a letter does.
    'keydown', 'Shift_L', 'sleep', '50', 'keyup', 'Shift_L', 'sleep', '50', 'keydown', 'Control_L', 'keyup', 'Control_L',
    'sleep', '50', 'keydown', 'a', 'keyup', 'a', 'sleep', '150',
  ]);
  await waitFor(() => s.records().length >= before + 8, { what: 'the records of the input' });
  await sleep(300);
  const got = s.records().slice(before);
  const mouse = got.filter((r) => r.type === 'mouse').map((r) => r.roughCursor);
  assert.deepEqual(mouse, [rough(100, 100), rough(1180, 700), rough(640, 400)]);
  assert.deepEqual(
    got.filter((r) => r.type === 'scroll').map((r) => r.scrollDirection),
    ['up', 'down', 'up', 'down'],
  );
  assert.equal(got.filter((r) => r.type === 'keyboard').length, 1, JSON.stringify(got));
  assert.deepEqual(
    got.map((r) => r.type),
    ['mouse', 'mouse', 'mouse', 'scroll', 'scroll', 'scroll', 'scroll', 'keyboard'],
  );

  // A held key repeats as the keyboard repeats it (Xvfb: after 660 ms, 25 a second).
  const held = s.records().length;
  s.inject(['keydown', 'b', 'sleep', '1100', 'keyup', 'b', 'sleep', '100']);
  await sleep(200);
  const repeats = s.records().slice(held);
  assert.ok(repeats.length >= 5 && repeats.every((r) => r.type === 'keyboard'), JSON.stringify(repeats));

  fs.writeFileSync(path.join(s.shared, 'stop'), '');
  await done;
  const ended = JSON.parse(await waitFor(() => s.read('ended.json'), { what: 'the sensor to end' }));
  assert.equal(ended.stderr, '');
  assert.equal(ended.unterminatedLine, '', 'every record ends with its line feed');
});

test('the probe says which input it reads and exits 0', async (t) => {
  const s = await setUp(t);
  if (!s) return;
  const probe = await s.session.run([windowsPath(sensorExe), '--probe']).done;
  assert.equal(probe.exitCode, 0, probe.stderr);
  assert.equal(probe.stdout, '');
  assert.deepEqual(JSON.parse(probe.stderr), { backend: 'rawinput' });
});

test('a sensor whose reader has gone ends at its next record, with status 141', async (t) => {
  const s = await setUp(t);
  if (!s) return;
  const { done } = s.host('close-reader');
  await waitFor(() => s.read('started.json'), { what: 'the host to start the sensor', attempts: 400 });
  for (let i = 0; i < 100 && !s.read('ended.json'); ++i) s.inject(['rel', '5', '0', 'sleep', '100']);
  await done;
  const ended = JSON.parse(s.read('ended.json'));
  assert.equal(ended.exitCode, 141);
  assert.equal(ended.stderr, '');
});

test('a sensor whose host has gone ends with it, with no input to write', async (t) => {
  const s = await setUp(t);
  if (!s) return;
  const { done } = s.host('host-gone');
  await done;
  const ended = JSON.parse(await waitFor(() => s.read('ended.json'), { what: 'the host to report' }));
  assert.ok(ended.runningBefore, 'the sensor was not running before its host ended');
  assert.ok(ended.gone, 'the sensor outlived its host by three seconds');
  assert.ok(ended.goneAfterMs < 1000, `the sensor ended ${ended.goneAfterMs} ms after its host`);
});
