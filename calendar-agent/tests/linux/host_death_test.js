'use strict';
// The built calendar-agent when its host dies while the access question is on screen: a
// Node.js host using the package killed with SIGKILL, the reader of its standard output
// killed, a parent killed that gave it an output file; and a host whose starting thread
// ends while the host lives on. The dialog is the stand-in zenity of fake-bin/, which would
// wait forever. Run by ctest with CALENDAR_AGENT naming the program.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const {
  client,
  dialogPid,
  endAtLast,
  isRunning,
  parentOf,
  setUp,
  sleep,
  survivorsOfKill,
} = require('./agent_host_support');

const agent = process.env.CALENDAR_AGENT;

test('the host is killed while the dialog is shown: agent and dialog end, nothing is recorded', async (t) => {
  assert.ok(agent && fs.existsSync(agent), 'CALENDAR_AGENT names the program');

  await t.test('a Node.js host running an import through the package', async (t) => {
    const { home, env, decision } = setUp(t);
    const script = path.join(home, 'host.js');
    fs.writeFileSync(
      script,
      `require(${JSON.stringify(client)}).importEvents({ daysAhead: 3 }, { executable: ${JSON.stringify(agent)} })` +
        `.then(() => {}, () => {});\n`,
    );
    const host = spawn(process.execPath, [script], { env, stdio: 'ignore' });
    const dialog = await dialogPid(env);
    const program = parentOf(dialog);
    t.after(() => endAtLast([program, dialog]));
    assert.notEqual(program, host.pid, 'the package starts the agent, which starts the dialog');
    assert.deepEqual(await survivorsOfKill(host.pid, [program, dialog]), []);
    assert.equal(fs.existsSync(decision), false, 'no access decision was written');
  });

  await t.test('the reader of its standard output, its parent living on', async (t) => {
    const { env, request, decision } = setUp(t);
    const reader = spawn('sleep', ['1000'], { stdio: ['pipe', 'ignore', 'ignore'] });
    t.after(() => endAtLast([reader.pid]));
    const child = spawn(agent, [request], { env, stdio: ['ignore', reader.stdin, 'ignore'] });
    const ended = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
    reader.stdin.destroy(); // the reader holds the pipe's only read end
    const dialog = await dialogPid(env);
    t.after(() => endAtLast([child.pid, dialog]));
    assert.deepEqual(await survivorsOfKill(reader.pid, [child.pid, dialog]), []);
    assert.deepEqual(await ended, { code: 0, signal: null });
    assert.equal(fs.existsSync(decision), false, 'no access decision was written');
  });

  await t.test('a parent that gave it an output file', async (t) => {
    const { home, env, request, decision } = setUp(t);
    const output = path.join(home, 'response.json');
    // The shell waits for the agent rather than becoming it, so that it stays its parent.
    const parent = spawn('/bin/sh', ['-c', '"$0" "$1" "$2"; exit $?', agent, request, output], {
      env,
      stdio: 'ignore',
    });
    const dialog = await dialogPid(env);
    const program = parentOf(dialog);
    t.after(() => endAtLast([program, dialog]));
    assert.equal(parentOf(program), parent.pid);
    assert.deepEqual(await survivorsOfKill(parent.pid, [program, dialog]), []);
    assert.equal(fs.existsSync(output), false, 'no response file was written');
    assert.equal(fs.existsSync(decision), false, 'no access decision was written');
  });
});

// The kernel's parent-death signal follows the thread that started the agent; a Node.js
// worker that spawns it and ends must not end it while the host lives on.
test('the thread that started the agent ends, its process lives on: the agent answers as before', async (t) => {
  assert.ok(agent && fs.existsSync(agent), 'CALENDAR_AGENT names the program');
  const { home, env, request, decision } = setUp(t);
  const output = path.join(home, 'response.json');
  const answer = path.join(home, 'answer');
  const { Worker } = require('node:worker_threads');
  const worker = new Worker(
    `const { spawn } = require('node:child_process');
     const { workerData: w } = require('node:worker_threads');
     spawn(w.agent, [w.request, w.output], { env: w.env, stdio: 'ignore', detached: true }).unref();`,
    { eval: true, workerData: { agent, request, output, env: { ...env, FAKE_ZENITY_MODE: 'later', FAKE_ZENITY_ANSWER: answer } } },
  );
  const workerEnded = new Promise((resolve) => worker.once('exit', resolve)); // its thread joined
  const dialog = await dialogPid(env);
  const program = parentOf(dialog);
  t.after(() => endAtLast([program, dialog]));
  assert.equal(parentOf(program), process.pid);
  await workerEnded;
  await sleep(100); // time enough for a wrongly ended agent to be gone
  assert.ok(isRunning(program), 'the agent still waits for the answer');
  fs.writeFileSync(answer, '');
  const deadline = Date.now() + 20_000;
  while (isRunning(program) && Date.now() < deadline) await sleep(10);
  assert.equal(fs.readFileSync(output, 'utf8'), '{"ok":true,"events":[]}');
  assert.equal(fs.readFileSync(decision, 'utf8'), 'full\n');
});
