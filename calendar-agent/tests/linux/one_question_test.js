'use strict';
// Agents of one user started together put one access question: the first asks, the others
// wait for its decision and answer from it. The dialog is the stand-in zenity of fake-bin/,
// answered by the test. Run by ctest with CALENDAR_AGENT naming the program.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {
  agentsOf,
  client,
  dialogPid,
  dialogRuns,
  endAtLast,
  holdsOpen,
  setUp,
  survivorsOfKill,
  waitFor,
} = require('./agent_host_support');

const agent = process.env.CALENDAR_AGENT;
const calendar = require(client);

// One event tomorrow in the private store, so that every answer has something to agree on.
function seedEvent(env) {
  const folder = path.join(env.XDG_DATA_HOME, 'calendars', 'personal');
  fs.mkdirSync(folder, { recursive: true });
  const start = new Date(Date.now() + 86_400_000).toISOString().replace(/[-:]|\.\d+/g, '');
  fs.writeFileSync(
    path.join(folder, 'stand-up.ics'),
    `BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:stand-up\r\nDTSTART:${start}\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n`,
  );
}

test('thirty imports at once with no decision yet: one dialog, thirty answers that agree', async (t) => {
  assert.ok(agent && fs.existsSync(agent), 'CALENDAR_AGENT names the program');
  const appName = 'Focus <b>Timer</b> & Co';
  const cases = [
    { name: 'the user allows', answer: '0', recorded: 'full\n' },
    { name: 'the user refuses', answer: '1', recorded: 'denied\n' },
  ];
  for (const { name, answer, recorded } of cases) {
    await t.test(name, async (t) => {
      const { env, decision, lock, answer: answerFile } = setUp(t, 'later');
      seedEvent(env);
      const options = { executable: agent, env, extendEnv: false, appName };
      const calls = Array.from({ length: 30 }, () => calendar.importEvents({ daysAhead: 3 }, options));
      // Every agent is in its turn or waiting for it before the user answers.
      await waitFor('thirty agents at the question', () => {
        const waiting = agentsOf(process.pid).filter((pid) => holdsOpen(pid, lock));
        return waiting.length === 30 && dialogRuns(env).length > 0;
      });
      fs.writeFileSync(answerFile, answer);
      const results = await Promise.allSettled(calls);

      const runs = dialogRuns(env);
      assert.equal(runs.length, 1, 'the dialog ran once');
      assert.match(runs[0].args, /--no-markup/);
      assert.ok(runs[0].args.includes(`--text=Allow ${appName} to read your calendars`), runs[0].args);
      assert.equal(fs.readFileSync(decision, 'utf8'), recorded);
      if (answer === '0') {
        for (const result of results) {
          assert.equal(result.status, 'fulfilled', String(result.reason));
          assert.deepEqual(
            result.value.map(({ title }) => title),
            ['Stand-up'],
          );
          assert.deepEqual(result.value, results[0].value);
        }
      } else {
        for (const result of results) {
          assert.equal(result.status, 'rejected');
          assert.equal(result.reason.code, 'permission-disabled', result.reason.message);
        }
      }
    });
  }
});

test('a waiting agent whose host dies ends within a second; the asker answers as before', async (t) => {
  assert.ok(agent && fs.existsSync(agent), 'CALENDAR_AGENT names the program');
  const { home, env, request, decision, lock, answer } = setUp(t, 'later');
  const output = path.join(home, 'response.json');
  const asker = spawn(agent, [request, output], { env, stdio: 'ignore' });
  const askerEnded = new Promise((resolve) => asker.once('exit', resolve));
  const dialog = await dialogPid(env);
  t.after(() => endAtLast([asker.pid, dialog]));

  const script = path.join(home, 'host.js');
  fs.writeFileSync(
    script,
    `require(${JSON.stringify(client)}).importEvents({}, { executable: ${JSON.stringify(agent)} })` +
      `.then(() => {}, () => {});\n`,
  );
  const host = spawn(process.execPath, [script], { env, stdio: 'ignore' });
  const waiting = await waitFor('the host\'s agent waiting for its turn', () =>
    agentsOf(host.pid).find((pid) => holdsOpen(pid, lock)),
  );
  t.after(() => endAtLast([waiting]));
  assert.deepEqual(await survivorsOfKill(host.pid, [waiting]), []);

  fs.writeFileSync(answer, '');
  assert.equal(await askerEnded, 0);
  assert.equal(fs.readFileSync(output, 'utf8'), '{"ok":true,"events":[]}');
  assert.equal(fs.readFileSync(decision, 'utf8'), 'full\n');
  assert.equal(dialogRuns(env).length, 1, 'the waiting agent never asked');
});

test('an asker killed before the user answers leaves the question to the next agent', async (t) => {
  assert.ok(agent && fs.existsSync(agent), 'CALENDAR_AGENT names the program');
  const { home, env, request, decision, answer } = setUp(t, 'later');
  const start = (name) => {
    const output = path.join(home, `${name}.json`);
    const child = spawn(agent, [request, output], { env, stdio: 'ignore' });
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    t.after(() => endAtLast([child.pid]));
    return { child, output, ended };
  };
  const first = start('first');
  const firstDialog = await dialogPid(env);
  const second = start('second');
  t.after(() => endAtLast([firstDialog]));
  await waitFor('the second agent waiting for its turn', () => holdsOpen(second.child.pid, `${decision}.lock`));

  first.child.kill('SIGKILL');
  assert.deepEqual(await first.ended, { code: null, signal: 'SIGKILL' });
  const runs = await waitFor('the second agent asking', () => (dialogRuns(env).length === 2 ? dialogRuns(env) : null));
  t.after(() => endAtLast([runs[1].pid]));
  fs.writeFileSync(answer, '');
  assert.deepEqual(await second.ended, { code: 0, signal: null });
  assert.equal(fs.readFileSync(second.output, 'utf8'), '{"ok":true,"events":[]}');
  assert.equal(fs.readFileSync(decision, 'utf8'), 'full\n');
  assert.equal(fs.existsSync(first.output), false);
});
