'use strict';
// The sensor client against stand-in programs: records as events and through for await,
// the reason of every ending, and stop() leaving nothing running.

const assert = require('node:assert/strict');
const { once } = require('node:events');
const path = require('node:path');
const test = require('node:test');
const { start } = require('../lib/sensor');
const { recordReader } = require('../lib/lines');
const { fakeProgram, isRunning, temporaryFolder, waitForFile } = require('./fakes');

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
