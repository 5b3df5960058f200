'use strict';
// How long diagnose() takes with every part broken at its slowest: the agent on a session
// bus that accepts a connection and never answers (its choice of store would wait 3 s), the
// sensor on an X display whose socket accepts and never answers (it would wait for ever),
// no access decision and no dialog program, and no X display for the drag module. Prints
// each run's time, and fails when a probe's process is left behind.
//   COMPANION_NATIVE_BUILD_DIR=build/ci node bench/node-package/diagnose-broken.js [runs]

const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { diagnose } = require('../../node-package');

const runs = Number(process.argv[2] || 5);

// A unix socket that takes every connection and never says a word.
function silentSocket(file) {
  const held = [];
  const server = net.createServer((socket) => held.push(socket));
  return new Promise((resolve) => server.listen(file, () => resolve({ server, held })));
}

function descendants() {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === process.pid;
      } catch {
        return false;
      }
    });
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'diagnose-broken-'));
  // An X display number of our own: the socket goes where Xlib looks for display :N.
  const number = 900 + (process.pid % 90);
  fs.mkdirSync('/tmp/.X11-unix', { recursive: true, mode: 0o1777 });
  const xSocket = `/tmp/.X11-unix/X${number}`;
  const bus = await silentSocket(path.join(work, 'bus'));
  const x = await silentSocket(xSocket);
  delete process.env.DISPLAY;
  delete process.env.WAYLAND_DISPLAY;
  const env = {
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(work, 'bus')}`,
    DISPLAY: `:${number}`,
    CALENDAR_AGENT_STORE: undefined,
    XDG_SESSION_TYPE: 'x11',
    HOME: work,
    XDG_STATE_HOME: path.join(work, 'state'),
    PATH: work,
  };
  const times = [];
  try {
    for (let i = 0; i < runs; i++) {
      const started = process.hrtime.bigint();
      const report = await diagnose({ env });
      const ms = Number(process.hrtime.bigint() - started) / 1e6;
      times.push(ms);
      const usable = ['calendar', 'sensor', 'drag'].filter((part) => report[part].usable);
      console.log(`run ${i + 1}: ${ms.toFixed(0)} ms; usable: ${usable.join(', ') || 'none'}`);
      if (i === 0) for (const part of ['calendar', 'sensor', 'drag']) console.log(`  ${part}: ${report[part].problem}`);
    }
  } finally {
    for (const socket of [...bus.held, ...x.held]) socket.destroy();
    bus.server.close();
    x.server.close();
    fs.rmSync(xSocket, { force: true });
    fs.rmSync(work, { recursive: true, force: true });
  }
  times.sort((a, b) => a - b);
  console.log(`median ${times[Math.floor(times.length / 2)].toFixed(0)} ms, slowest ${times[times.length - 1].toFixed(0)} ms (target: under 3000 ms)`);
  const left = descendants();
  if (left.length) {
    console.log(`left behind: ${left.join(' ')}`);
    process.exitCode = 1;
  }
  if (times[times.length - 1] >= 3000) process.exitCode = 1;
}

main();
