'use strict';
// The calendar client against stand-in agents: what it sends, how it maps every ending of
// the program to a result or an error code, and that no child outlives a settled call.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { exportEvent, importEvents } = require('../lib/calendar');
const { defaultTimeoutMs, runAgent } = require('../lib/agent');
const { killGraceMs } = require('../lib/child');
const { fakeProgram, isRunning, manualClock, sleep, temporaryFolder, waitForFile } = require('./fakes');

// A stand-in agent that keeps its request and its pid, then prints `response`.
function answeringAgent(folder, response, { status = 0 } = {}) {
  return fakeProgram(
    folder,
    'agent',
    `echo $$ >"$WORK/pid"\ncat >"$WORK/request"\nprintf '%s\\n' '${response}'\nexit ${status}`,
  );
}

test('importEvents sends the request on standard input and returns the events with a Date', async (t) => {
  const folder = temporaryFolder(t);
  const executable = answeringAgent(
    folder,
    '{"ok":true,"events":[{"id":"a","title":"Stand-up","startMs":1767261600000.5,"isAllDay":false,"extra":1}]}',
  );
  const events = await importEvents({ daysAhead: 3 }, { executable });
  assert.deepEqual(events, [
    { id: 'a', title: 'Stand-up', startMs: 1767261600000.5, isAllDay: false, start: new Date(1767261600000.5) },
  ]);
  // `cat` saw the end of its input: the request was written whole and standard input closed.
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'request'), 'utf8')), {
    action: 'import',
    daysAhead: 3,
  });
  await importEvents(undefined, { executable });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'request'), 'utf8')), { action: 'import' });
});

test('exportEvent sends the fields it was given and resolves on ok', async (t) => {
  const folder = temporaryFolder(t);
  const executable = answeringAgent(folder, '{"ok":true}');
  const event = { title: 'Review', startDateMs: 1767605400000, recurrence: 'weekly', weeklyDays: [1, 3] };
  assert.equal(await exportEvent(event, { executable }), undefined);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'request'), 'utf8')), { action: 'export', ...event });
  await exportEvent({ title: 'Once', startDateMs: 0 }, { executable });
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'request'), 'utf8')), {
    action: 'export',
    title: 'Once',
    startDateMs: 0,
  });
});

test('a request the client can tell is wrong is refused, naming the field, before any agent starts', async (t) => {
  const folder = temporaryFolder(t);
  const executable = answeringAgent(folder, '{"ok":true,"events":[]}');
  const start = 1767605400000;
  const cases = [
    // [call, field, what the message says]
    [() => importEvents({ daysAhead: NaN }, { executable }), 'daysAhead', /daysAhead must be a whole number of days, 1 or more \(got NaN\)/],
    [() => importEvents({ daysAhead: Infinity }, { executable }), 'daysAhead', /got Infinity/],
    [() => importEvents({ daysAhead: 1.5 }, { executable }), 'daysAhead', /got 1\.5/],
    [() => importEvents({ daysAhead: 0 }, { executable }), 'daysAhead', /1 or more \(got 0\)/],
    [() => importEvents({ daysAhead: -3 }, { executable }), 'daysAhead', /got -3/],
    [() => importEvents({ daysAhead: '7' }, { executable }), 'daysAhead', /got "7"/],
    [() => importEvents(null, { executable }), 'query', /the import query must be an object/],
    [() => exportEvent({ title: 'x', startDateMs: NaN }, { executable }), 'startDateMs', /finite number .* \(got NaN\)/],
    [() => exportEvent({ title: 'x', startDateMs: -Infinity }, { executable }), 'startDateMs', /got -Infinity/],
    [() => exportEvent({ title: 'x', startDateMs: String(start) }, { executable }), 'startDateMs', /finite number/],
    // The first instant before the year 1 and the first after 9999.
    [() => exportEvent({ title: 'x', startDateMs: Date.parse('0001-01-01T00:00:00Z') - 1 }, { executable }), 'startDateMs', /within the years 1 to 9999/],
    [() => exportEvent({ title: 'x', startDateMs: Date.parse('+010000-01-01T00:00:00Z') }, { executable }), 'startDateMs', /within the years 1 to 9999/],
    [() => exportEvent({ title: 42, startDateMs: start }, { executable }), 'title', /title must be a string \(got 42\)/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 7 }, { executable }), 'recurrence', /recurrence must be/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 'weekly' }, { executable }), 'weeklyDays', /a weekly event needs weeklyDays with at least one day/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 'weekly', weeklyDays: [] }, { executable }), 'weeklyDays', /at least one day/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 'weekly', weeklyDays: [1, 2.5] }, { executable }), 'weeklyDays', /weeklyDays\[1\] must be a whole day number.* \(got 2\.5\)/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 'weekly', weeklyDays: [NaN] }, { executable }), 'weeklyDays', /weeklyDays\[0\] .* \(got NaN\)/],
    [() => exportEvent({ title: 'x', startDateMs: start, recurrence: 'daily', weeklyDays: 3 }, { executable }), 'weeklyDays', /must be an array/],
  ];
  for (const [call, field, message] of cases) {
    await assert.rejects(call(), (error) => {
      assert.equal(error.name, 'CalendarError', String(call));
      assert.equal(error.code, 'invalid-request', String(call));
      assert.equal(error.field, field, String(call));
      assert.match(error.message, message, String(call));
      return true;
    });
  }
  assert.equal(fs.existsSync(path.join(folder, 'pid')), false, 'an agent was started');

  // What stays the agent's to decide goes through: the edges of the range, a day outside
  // 0 to 6, a name that is no recurrence, and an event without title or start.
  const passing = [
    () => importEvents({ daysAhead: 1 }, { executable }),
    () => importEvents({ daysAhead: null }, { executable }),
    () => exportEvent({ title: 'x', startDateMs: Date.parse('0001-01-01T00:00:00Z') }, { executable }),
    () => exportEvent({ title: 'x', startDateMs: Date.parse('9999-12-31T23:59:59.999Z') }, { executable }),
    () => exportEvent({ title: 'x', startDateMs: start + 0.25, recurrence: 'weekly', weeklyDays: [9] }, { executable }),
    () => exportEvent({ title: 'x', startDateMs: start, recurrence: 'monthly' }, { executable }),
    () => exportEvent({ startDateMs: start }, { executable }),
  ];
  for (const call of passing) await call();
});

test("the agent's answers and endings map to error codes that carry its status and text", async (t) => {
  const folder = temporaryFolder(t);
  const noSession = 'Calendar access could not be asked for: there is no graphical session';
  const loaderLine = 'calendar-agent: error while loading shared libraries: libical.so.3: cannot open shared object file';
  const cases = [
    // [what the stand-in does, code, exit status, agent's text]
    [`echo '{"ok":false,"events":[],"error":"calendar_permission_disabled"}'; exit 1`, 'permission-disabled', 1, 'calendar_permission_disabled'],
    [`echo '{"ok":false,"error":"calendar_permission_disabled"}'`, 'permission-disabled', 0, 'calendar_permission_disabled'],
    [`echo '{"ok":false,"error":"invalid export request"}'`, 'invalid-request', 0, 'invalid export request'],
    [`echo '{"ok":false,"error":"invalid input"}'; exit 1`, 'invalid-input', 1, 'invalid input'],
    [`echo '{"ok":false,"error":"The disk is full"}'`, 'store', 0, 'The disk is full'],
    [`echo '{"ok":false,"error":"${noSession}"}'`, 'permission-unavailable', 0, noSession],
    [`exit 0`, 'agent-failed', 0, undefined],
    [`echo 'Segmentation fault'; exit 3`, 'agent-failed', 3, undefined],
    [`echo '[true]'`, 'agent-failed', 0, undefined],
    [`echo '{"ok":"yes"}'`, 'agent-failed', 0, undefined],
    [`echo '{"ok":false}'`, 'agent-failed', 0, undefined],
    [`echo '{"ok":true,"events":[{"id":"a","title":"x","startMs":"soon","isAllDay":false}]}'`, 'agent-failed', 0, undefined],
    [`echo '{"ok":true}'`, 'agent-failed', 0, undefined],
    [`kill -KILL $$`, 'agent-failed', null, undefined],
    // What a shell or the loader answers for a program that cannot run.
    [`echo '${loaderLine}' >&2; exit 127`, 'agent-not-runnable', 127, undefined],
    [`echo 'garbage'; exit 126`, 'agent-not-runnable', 126, undefined],
    // Endless output is cut off rather than collected.
    [`exec yes`, 'agent-failed', null, undefined],
  ];
  for (const [body, code, exitCode, agentError] of cases) {
    const executable = fakeProgram(folder, 'agent', `cat >/dev/null\n${body}`);
    const error = await importEvents({}, { executable }).then(
      () => assert.fail(`${body}: resolved`),
      (e) => e,
    );
    assert.equal(error.name, 'CalendarError', body);
    assert.ok(error instanceof Error, body);
    assert.equal(error.code, code, body);
    assert.equal(error.exitCode, exitCode, body);
    assert.equal(error.agentError, agentError, body);
    assert.equal(error.timedOut, false, body);
    if (code === 'store') assert.equal(error.message, 'The disk is full');
    if (code === 'permission-unavailable') assert.equal(error.message, noSession);
    if (exitCode === 127) assert.equal(error.message, `calendar-agent could not be run (exit status 127): ${loaderLine}`);
    if (body === 'kill -KILL $$') assert.equal(error.signal, 'SIGKILL');
  }
});

test('a missing or non-executable program is agent-not-runnable; the path is taken literally, without a shell', async (t) => {
  const folder = temporaryFolder(t);
  const notExecutable = path.join(folder, 'agent.txt');
  fs.writeFileSync(notExecutable, '#!/bin/sh\necho \'{"ok":true}\'\n', { mode: 0o644 });
  for (const executable of [path.join(folder, 'missing'), notExecutable, folder]) {
    await assert.rejects(exportEvent({ title: 'x', startDateMs: 0 }, { executable }), (error) => {
      assert.equal(error.code, 'agent-not-runnable');
      assert.equal(error.exitCode, null);
      assert.match(error.message, /could not be started/);
      return true;
    });
  }
  // The package's own copy missing, as beside a bundle: the message says to keep it external.
  const buildDir = process.env.COMPANION_NATIVE_BUILD_DIR;
  delete process.env.COMPANION_NATIVE_BUILD_DIR;
  t.after(() => {
    if (buildDir !== undefined) process.env.COMPANION_NATIVE_BUILD_DIR = buildDir;
  });
  const packaged = path.join(__dirname, '..', 'programs', `${process.platform}-${process.arch}`, 'calendar-agent');
  if (!fs.existsSync(packaged)) {
    await assert.rejects(importEvents(), (error) => {
      assert.equal(error.code, 'agent-not-runnable');
      assert.match(error.message, /ENOENT; when the main process is bundled \(esbuild, webpack, Vite\), keep companion-native external/);
      return true;
    });
  }
  const odd = path.join(folder, "a b; touch 'shell-ran'");
  fs.mkdirSync(odd);
  const executable = answeringAgent(odd, '{"ok":true}');
  await exportEvent({ title: 'x', startDateMs: 0 }, { executable });
  assert.equal(fs.existsSync(path.join(folder, 'shell-ran')), false);
});

test("env extends this process's environment; with extendEnv false it is the whole of it", async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(
    folder,
    'agent',
    `cat >/dev/null\nprintf '{"ok":true,"events":[{"id":"%s","title":"%s","startMs":0,"isAllDay":true}]}\\n' "$PRIVATE_STORE" "\${INHERITED:-none}"`,
  );
  process.env.INHERITED = 'inherited';
  t.after(() => delete process.env.INHERITED);
  const cases = [
    // [options, id, title]
    [{ env: { PRIVATE_STORE: 'here' } }, 'here', 'inherited'],
    [{ env: { PRIVATE_STORE: 'here', INHERITED: undefined } }, 'here', 'none'],
    [{}, '', 'inherited'],
    [{ env: { PRIVATE_STORE: 'here', PATH: '/usr/bin:/bin' }, extendEnv: false }, 'here', 'none'],
  ];
  for (const [options, id, title] of cases) {
    const [event] = await importEvents({}, { executable, ...options });
    assert.deepEqual([event.id, event.title], [id, title], JSON.stringify(options));
  }
});

test('the time-out, above the 90-second access wait, ends the agent before the call fails', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'agent', 'echo $$ >"$WORK/pid"\nexec sleep 1000');
  const clock = manualClock();
  const call = runAgent({ action: 'import' }, { executable }, clock);
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  assert.ok(defaultTimeoutMs > 90_000);
  clock.fire(defaultTimeoutMs);
  await assert.rejects(call, (error) => {
    assert.equal(error.code, 'timeout');
    assert.equal(error.timedOut, true);
    assert.equal(error.signal, 'SIGTERM');
    assert.match(error.message, /did not answer within 120000 ms/);
    return true;
  });
  assert.equal(isRunning(pid), false);
  assert.equal(clock.timers.size, 0);
});

test('an agent that ignores SIGTERM is killed after the grace period', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'agent', `trap '' TERM\necho $$ >"$WORK/pid"\nwhile :; do sleep 0.05; done`);
  const clock = manualClock();
  let settled = false;
  const call = runAgent({ action: 'import' }, { executable, timeoutMs: 5000 }, clock).finally(() => (settled = true));
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  clock.fire(5000);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal(settled, false, 'settled while the agent still ran');
  assert.equal(isRunning(pid), true);
  clock.fire(killGraceMs);
  await assert.rejects(call, { code: 'timeout', timedOut: true, signal: 'SIGKILL' });
  assert.equal(isRunning(pid), false);
});

test('a time-out or abort ends what the program left behind and does not wait for it', { timeout: 20_000 }, async (t) => {
  const folder = temporaryFolder(t);
  // A wrapper that starts a child holding its pipes; the second child ignores SIGTERM.
  const cases = [
    ['sleep 1000 &\necho $! >"$WORK/left"\nexec sleep 1000', false],
    [`sh -c "trap '' TERM; echo \\$\\$ >'$WORK/left'; exec sleep 1000" &\nexec sleep 1000`, true],
  ];
  for (const [body, ignoresTerm] of cases) {
    for (const how of ['timeout', 'abort']) {
      fs.rmSync(path.join(folder, 'left'), { force: true });
      const executable = fakeProgram(folder, 'agent', body);
      const clock = manualClock();
      const controller = new AbortController();
      const call = runAgent({ action: 'import' }, { executable, timeoutMs: 300, signal: controller.signal }, clock);
      const left = Number(await waitForFile(path.join(folder, 'left')));
      if (how === 'timeout') clock.fire(300);
      else controller.abort();
      await assert.rejects(call, how === 'timeout' ? { code: 'timeout' } : { name: 'AbortError' });
      if (ignoresTerm) {
        assert.equal(isRunning(left), true, 'killed before the grace period');
        clock.fire(killGraceMs);
      }
      for (let i = 0; i < 100 && isRunning(left); ++i) await sleep(20);
      assert.equal(isRunning(left), false, `${how}: the child left behind still runs`);
    }
  }
});

test('abort ends the agent and rejects with an AbortError; an aborted signal starts nothing', async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(folder, 'agent', 'echo $$ >"$WORK/pid"\nexec sleep 1000');
  const controller = new AbortController();
  const call = importEvents({}, { executable, signal: controller.signal });
  const pid = Number(await waitForFile(path.join(folder, 'pid')));
  controller.abort(new Error('host closed'));
  await assert.rejects(call, (error) => {
    assert.equal(error.name, 'AbortError');
    assert.equal(error.code, 'ABORT_ERR');
    assert.equal(error.cause.message, 'host closed');
    return true;
  });
  assert.equal(isRunning(pid), false);

  fs.rmSync(path.join(folder, 'pid'));
  await assert.rejects(exportEvent({ title: 'x', startDateMs: 0 }, { executable, signal: AbortSignal.abort() }), {
    name: 'AbortError',
  });
  assert.equal(fs.existsSync(path.join(folder, 'pid')), false);
});

test('a time-out that is no usable number of milliseconds is refused before anything starts', async (t) => {
  const folder = temporaryFolder(t);
  const executable = answeringAgent(folder, '{"ok":true}');
  for (const timeoutMs of [0, -1, Infinity, NaN, 2 ** 31, '1000']) {
    await assert.rejects(exportEvent({ title: 'x', startDateMs: 0 }, { executable, timeoutMs }), RangeError, String(timeoutMs));
  }
  assert.equal(fs.existsSync(path.join(folder, 'pid')), false);
});

// --- appName
test("appName reaches the agent beside the request, over env's value; a non-string starts nothing", async (t) => {
  const folder = temporaryFolder(t);
  const executable = fakeProgram(
    folder,
    'agent',
    `cat >"$WORK/request"\nprintf '%s' "\${CALENDAR_AGENT_APP_NAME-unset}" >"$WORK/name"\nprintf '%s\\n' '{"ok":true,"events":[]}'`,
  );
  const cases = [
    // [options, name the agent saw]
    [{ appName: 'Focus <b>Timer</b>' }, 'Focus <b>Timer</b>'],
    [{ appName: 'Focus', env: { CALENDAR_AGENT_APP_NAME: 'from env' } }, 'Focus'],
    [{ appName: 'Focus', env: { PATH: '/usr/bin:/bin' }, extendEnv: false }, 'Focus'],
    [{}, process.env.CALENDAR_AGENT_APP_NAME ?? 'unset'],
  ];
  for (const [options, name] of cases) {
    await importEvents({ daysAhead: 2 }, { executable, ...options });
    assert.equal(fs.readFileSync(path.join(folder, 'name'), 'utf8'), name, JSON.stringify(options));
    assert.deepEqual(JSON.parse(fs.readFileSync(path.join(folder, 'request'), 'utf8')), {
      action: 'import',
      daysAhead: 2,
    });
  }
  fs.rmSync(path.join(folder, 'name'));
  for (const appName of [42, null, { name: 'Focus' }]) {
    await assert.rejects(exportEvent({ title: 'x', startDateMs: 0 }, { executable, appName }), TypeError);
  }
  assert.equal(fs.existsSync(path.join(folder, 'name')), false, 'nothing was started');
});
// --- end appName
