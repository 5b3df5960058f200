'use strict';
// The sensor client against stand-in programs: records as events and through for await,
// the reason of every ending, and stop() leaving nothing running.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { SensorError, start } = require('../lib/sensor');
const { recordReader } = require('../lib/lines');
const { programPath } = require('../lib/programs');
const { fakeProgram, isRunning, sleep, temporaryFolder, waitForFile } = require('./fakes');

const mouse = '{"type":"mouse","at":1.5,"roughCursor":{"x":-1,"y":0.25},"mouseSpeed":0.05}';
const key = '{"type":"keyboard","at":2,"rate":0.5}';

test('the line reader keeps JSON objects and skips every other line', () => {
  const records = [];
  const read = recordReader((record) => records.push(record));
  const text = ['{"a":1}', '[1,2]', 'not json', '', '"text"', '42', 'null', '{"b":"é"}', '{"c":'].join('\n');
  const bytes = Buffer.from(`${text}\n{"unfinished":true}`);
  // Byte by byte: lines and characters split across chunks.
  for (let i = 0; i < bytes.length; ++i) read(bytes.subarray(i, i + 1));
  assert.deepEqual(records, [{ a: 1 }, { b: 'é' }]);

  const long = [];
  const readLong = recordReader((record) => long.push(record));
  readLong(Buffer.from(`{"x":"${'y'.repeat(70 * 1024)}`));
  readLong(Buffer.from('"}\n{"after":1}\n'));
  assert.deepEqual(long, [{ after: 1 }]);
});

test('records arrive as events and through for await; status 0 unasked is display-lost', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(
    folder,
    'sensor',
    `echo '${mouse}'\necho 'garbage'\nprintf '%s' '${key.slice(0, 10)}'\nsleep 0.1\necho '${key.slice(10)}'\necho '[]'`,
  );
  const sensor = start({ executable });
  const heard = [];
  sensor.on('record', (record) => heard.push(record));
  const ends = [];
  sensor.on('end', (end) => ends.push(end));
  const iterated = [];
  for await (const record of sensor) iterated.push(record);
  const expected = [JSON.parse(mouse), JSON.parse(key)];
  assert.deepEqual(iterated, expected);
  assert.deepEqual(heard, expected);
  assert.deepEqual(ends, [{ reason: 'display-lost', exitCode: 0, signal: null, stderr: '' }]);
  assert.deepEqual(await sensor.stop(), ends[0]);
});

test('how the program ended gives the reason', async (t) => {
  const folder = temporaryFolder(t);
  const message = 'Unable to create macOS event tap. Check Accessibility permission.';
  const cases = [
    [`echo '${message}' >&2; exit 2`, { reason: 'no-display', exitCode: 2, signal: null, stderr: `${message}\n` }],
    ['exit 1', { reason: 'failed', exitCode: 1, signal: null, stderr: '' }],
    ['kill -SEGV $$', { reason: 'failed', exitCode: null, signal: 'SIGSEGV', stderr: '' }],
  ];
  for (const [body, expected] of cases) {
    const [end] = await once(start({ executable: fakeProgram(folder, 'sensor', body) }), 'end');
    assert.deepEqual(end, expected, body);
  }
  const sensor = start({ executable: path.join(folder, 'missing') });
  const [end] = await once(sensor, 'end');
  assert.equal(end.reason, 'failed');
  assert.equal(end.exitCode, null);
  assert.equal(end.error.code, 'ENOENT');
  assert.equal(sensor.pid, undefined);
});

test("status 2 runs the probe once and gives its reason, keeping the program's own text in stderr", async (t) => {
  const folder = temporaryFolder(t);
  const fixed = 'Unable to create macOS event tap. Check Accessibility permission.';
  const noDisplay = 'there is no X display (DISPLAY is not set)';
  const cases = [
    // [what the probe does, the reason it gives, the message's end]
    [`echo '{"backend":"x11","reason":"${noDisplay}"}' >&2; exit 2`, noDisplay, noDisplay],
    // An older program, or one that prints no reason: the program's own line, as before.
    [`echo '${fixed}' >&2; exit 2`, null, fixed],
    [`echo '{"backend":"x11"}' >&2; exit 2`, null, fixed],
    ['exit 0', null, fixed],
  ];
  for (const [probe, reason, ending] of cases) {
    const executable = fakeProgram(
      folder,
      'sensor',
      `if [ "$1" = --probe ]; then echo probe >>"$WORK/probes"; ${probe}; fi\necho '${fixed}' >&2\nexit 2`,
    );
    fs.rmSync(path.join(folder, 'probes'), { force: true });
    const sensor = start({ executable });
    const error = await sensor[Symbol.asyncIterator]().next().then(
      () => assert.fail('no SensorError'),
      (e) => e,
    );
    assert.ok(error instanceof SensorError, probe);
    assert.equal(error.code, 'no-display', probe);
    assert.equal(error.reason, reason, probe);
    assert.equal(error.message, `activity-sensor cannot observe input (it exited with status 2): ${ending}`, probe);
    assert.equal(error.stderr, `${fixed}\n`, probe);
    const end = await sensor.stop();
    assert.deepEqual(end.probe, reason ? { backend: 'x11', reason } : undefined, probe);
    assert.equal(fs.readFileSync(path.join(folder, 'probes'), 'utf8'), 'probe\n', probe);
  }
  // Any other ending runs no probe: each file holds the one line of the run itself.
  const failing = fakeProgram(folder, 'failing', 'echo "$@" >>"$WORK/failing.runs"\nexit 1');
  await once(start({ executable: failing }), 'end');
  const stopping = fakeProgram(folder, 'stopping', 'echo "$@" >>"$WORK/stopping.runs"\nexec sleep 60');
  const stopped = start({ executable: stopping });
  await waitForFile(path.join(folder, 'stopping.runs'));
  assert.equal((await stopped.stop()).reason, 'stopped');
  for (const name of ['failing', 'stopping']) assert.equal(fs.readFileSync(path.join(folder, `${name}.runs`), 'utf8'), '\n', name);
});

test("unref() lets the host exit while the sensor runs, and the sensor ends with it", { timeout: 20_000 }, async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'sensor', `echo $$ >"$WORK/pid"\nwhile :; do echo '${key}'; sleep 0.02; done`);
  const host = `
    const { start } = require(${JSON.stringify(path.join(__dirname, '..', 'lib', 'sensor'))});
    const sensor = start({ executable: ${JSON.stringify(executable)} });
    sensor.once('record', () => sensor.unref().ref().unref());
  `;
  // Only a real host process shows whether its event loop ends.
  const child = spawn(process.execPath, ['-e', host], { stdio: 'ignore' });
  const [status] = await once(child, 'exit');
  assert.equal(status, 0);
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  for (let i = 0; i < 100 && isRunning(pid); ++i) await sleep(20);
  assert.equal(isRunning(pid), false, 'the sensor outlived its host');
});

test('stop() ends the program: stopped, once, and nothing left running', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'sensor', `echo $$ >"$WORK/pid"\nwhile :; do echo '${mouse}'; sleep 0.02; done`);
  const sensor = start({ executable, env: { PATH: '/usr/bin:/bin' } });
  let ends = 0;
  sensor.on('end', () => ++ends);
  await once(sensor, 'record');
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  assert.equal(sensor.pid, pid);
  const end = await sensor.stop();
  assert.deepEqual(end, { reason: 'stopped', exitCode: null, signal: 'SIGTERM', stderr: '' });
  assert.equal(isRunning(pid), false);
  assert.deepEqual(await sensor.stop(), end);
  assert.equal(ends, 1);
});

test('leaving a for await loop early stops the program', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'sensor', `echo $$ >"$WORK/pid"\nwhile :; do echo '${key}'; sleep 0.02; done`);
  const sensor = start({ executable });
  let seen = 0;
  for await (const record of sensor) {
    assert.equal(record.type, 'keyboard');
    if (++seen === 3) break;
  }
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  assert.equal((await sensor.stop()).reason, 'stopped');
  assert.equal(isRunning(pid), false);
});

test('for await throws a SensorError on failed and no-display, and simply ends on stopped', async (t) => {
  const folder = temporaryFolder(t);
  const message = 'Unable to create macOS event tap. Check Accessibility permission.';
  const cases = [
    // [what the stand-in does, code, message]
    [`echo '${mouse}'\necho '${message}' >&2; exit 2`, 'no-display', `activity-sensor cannot observe input (it exited with status 2): ${message}`],
    [`echo '${mouse}'\nkill -SEGV $$`, 'failed', 'activity-sensor failed (it was ended by SIGSEGV)'],
  ];
  for (const [body, code, text] of cases) {
    const seen = [];
    await assert.rejects(
      (async () => {
        for await (const record of start({ executable: fakeProgram(folder, 'sensor', body) })) seen.push(record);
      })(),
      (error) => {
        assert.ok(error instanceof SensorError, body);
        assert.equal(error.code, code);
        assert.equal(error.message, text);
        assert.equal(error.end.reason, code);
        return true;
      },
    );
    // The records that came before the failure are read first.
    assert.deepEqual(seen, [JSON.parse(mouse)], body);
  }
  // An iterator made after the end throws too, once.
  const failed = start({ executable: path.join(folder, 'missing') });
  await once(failed, 'end');
  const iterator = failed[Symbol.asyncIterator]();
  await assert.rejects(iterator.next(), (error) => error.code === 'failed' && error.cause.code === 'ENOENT');
  assert.deepEqual(await iterator.next(), { value: undefined, done: true });

  // The package's own copy missing, as beside a bundle: the message says to keep it external.
  const buildDir = process.env.COMPANION_NATIVE_BUILD_DIR;
  delete process.env.COMPANION_NATIVE_BUILD_DIR;
  t.after(() => {
    if (buildDir !== undefined) process.env.COMPANION_NATIVE_BUILD_DIR = buildDir;
  });
  if (!fs.existsSync(programPath('activity-sensor'))) {
    await assert.rejects(start()[Symbol.asyncIterator]().next(), /ENOENT; when the main process is bundled .*keep companion-native external/);
  }

  const executable = fakeProgram(folder, 'sensor', `while :; do echo '${key}'; sleep 0.02; done`);
  const stopped = start({ executable });
  let seen = 0;
  for await (const record of stopped) {
    assert.equal(record.type, 'keyboard');
    if (++seen === 2) stopped.stop();
  }
  assert.equal((await stopped.stop()).reason, 'stopped');
});

test('an abort signal stops the sensor; an aborted one starts nothing', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'sensor', `echo $$ >"$WORK/pid"\nwhile :; do echo '${key}'; sleep 0.02; done`);
  const controller = new AbortController();
  const sensor = start({ executable, signal: controller.signal });
  await once(sensor, 'record');
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  controller.abort();
  const [end] = await once(sensor, 'end');
  assert.equal(end.reason, 'stopped');
  assert.equal(isRunning(pid), false);

  fs.rmSync(path.join(folder, 'pid'));
  const never = start({ executable, signal: AbortSignal.abort() });
  assert.equal(never.pid, undefined);
  assert.equal((await never.stop()).reason, 'stopped');
  assert.equal(fs.existsSync(path.join(folder, 'pid')), false);
});

test('a consumer that falls behind holds the program back without losing a record', async (t) => {
  const folder = temporaryFolder(t);
  const count = 20_000; // far more than the pipe holds
  const executable = fakeProgram(
    folder,
    'sensor',
    `i=0\nwhile [ $i -lt ${count} ]; do echo "{\\"n\\":$i}"; i=$((i + 1)); done\necho done >"$WORK/done"`,
  );
  const sensor = start({ executable, highWaterMark: 100 });
  const iterator = sensor[Symbol.asyncIterator]();
  // Only a real wait shows a writer that is held back: unread, it must not get to its end.
  await sleep(1000);
  assert.equal(fs.existsSync(path.join(folder, 'done')), false, 'the program wrote everything to an unread stream');
  const numbers = [];
  for (let next = await iterator.next(); !next.done; next = await iterator.next()) numbers.push(next.value.n);
  assert.deepEqual(numbers, Array.from({ length: count }, (_, i) => i));
  assert.equal((await sensor.stop()).reason, 'display-lost');
  assert.equal(fs.existsSync(path.join(folder, 'done')), true);

  // Listeners alone are pushed every record at once.
  fs.rmSync(path.join(folder, 'done'));
  const pushed = start({ executable, highWaterMark: 1 });
  let heard = 0;
  pushed.on('record', () => ++heard);
  await once(pushed, 'end');
  assert.equal(heard, count);
});

test('a high-water mark that is not a whole number of records is refused', () => {
  for (const highWaterMark of [0, -1, 1.5, NaN, '10', Infinity]) {
    assert.throws(() => start({ executable: '/bin/true', highWaterMark }), RangeError, String(highWaterMark));
  }
});
