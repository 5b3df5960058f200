'use strict';
// What the agent's Node.js process tests share: a private home in which the agent asks, the
// stand-in dialog of fake-bin/ and what it noted, and the processes the tests start and end.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const fakeBin = path.join(__dirname, 'fake-bin');
const client = path.join(__dirname, '..', '..', '..', 'node-package', 'calendar');
// What the agent and its dialog may take to end once the host is gone.
const graceMs = 1000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Running: neither gone nor a zombie waiting for its new parent to reap it.
function isRunning(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

function statFields(pid) {
  return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
}

function parentOf(pid) {
  return Number(statFields(pid)[1]);
}

// The running calendar-agent processes whose parent is `parent`.
function agentsOf(parent) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (stat.includes(' (calendar-agent) ') && parentOf(entry) === parent && isRunning(entry)) {
        found.push(Number(entry));
      }
    } catch {} // gone meanwhile
  }
  return found;
}

function holdsOpen(pid, file) {
  try {
    return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === file;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

// A private home without an access decision, so that the agent asks; the stand-in dialog
// answers as `mode` says (`never`: it waits forever; `later`: once the answer file exists).
function setUp(t, mode = 'never') {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'agent-host-'));
  t.after(() => fs.rmSync(home, { recursive: true, force: true }));
  const answer = path.join(home, 'answer');
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    PATH: `${fakeBin}:/usr/bin:/bin`,
    DISPLAY: 'fake-display:0',
    FAKE_ZENITY_MODE: mode,
    FAKE_ZENITY_LOG: path.join(home, 'zenity.log'),
    FAKE_ZENITY_ANSWER: answer,
    CALENDAR_AGENT_STORE: 'vdir',
    TZ: 'UTC',
  };
  delete env.WAYLAND_DISPLAY;
  delete env.CALENDAR_AGENT_APP_NAME;
  const request = path.join(home, 'request.json');
  fs.writeFileSync(request, '{"action":"import","daysAhead":3}');
  const decision = path.join(home, 'state', 'calendar-agent', 'calendar-access');
  return { home, env, request, decision, answer, lock: `${decision}.lock` };
}

// The stand-in dialog's runs so far: its arguments and process id, in order.
function dialogRuns(env) {
  const log = fs.existsSync(env.FAKE_ZENITY_LOG) ? fs.readFileSync(env.FAKE_ZENITY_LOG, 'utf8') : '';
  const runs = [];
  const lines = log.split('\n');
  for (let i = 0; i + 1 < lines.length; i += 2) {
    const pid = /^pid (\d+)$/.exec(lines[i + 1]);
    if (pid) runs.push({ args: lines[i], pid: Number(pid[1]) });
  }
  return runs;
}

// Polls `probe` until it gives something truthy, which it returns; throws after 20 s.
async function waitFor(what, probe) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    const value = probe();
    if (value) return value;
    await sleep(10);
  }
  throw new Error(`${what} did not happen within 20 s`);
}

// The stand-in dialog's pid, once it is shown.
async function dialogPid(env) {
  return (await waitFor('the access dialog being shown', () => dialogRuns(env)[0])).pid;
}

// Kills `victim` and gives the processes `graceMs` to end; returns those still running.
async function survivorsOfKill(victim, pids) {
  process.kill(victim, 'SIGKILL');
  const deadline = Date.now() + graceMs;
  while (pids.some(isRunning) && Date.now() < deadline) await sleep(5);
  return pids.filter(isRunning);
}

function endAtLast(pids) {
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
}

module.exports = {
  agentsOf,
  client,
  dialogPid,
  dialogRuns,
  endAtLast,
  graceMs,
  holdsOpen,
  isRunning,
  parentOf,
  setUp,
  sleep,
  survivorsOfKill,
  waitFor,
};
