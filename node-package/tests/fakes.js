'use strict';
// Small shell scripts that stand in for the programs, and what the tests need around them.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function temporaryFolder(t, prefix = 'companion-native-test-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(() => fs.rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// An executable /bin/sh script with the given body; $WORK is the folder it lives in.
function fakeProgram(folder, name, body) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, `#!/bin/sh\nWORK='${folder}'\n${body}\n`, { mode: 0o755 });
  return file;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitForFile(file, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!fs.existsSync(file) || fs.readFileSync(file, 'utf8') === '') {
    if (Date.now() > deadline) throw new Error(`${file} did not appear`);
    await sleep(10);
  }
  return fs.readFileSync(file, 'utf8').trim();
}

// Running: neither gone nor a zombie waiting to be reaped.
function isRunning(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z/.test(stat);
  } catch {
    return false;
  }
}

// A clock whose timers fire only when a test says so.
function manualClock() {
  const timers = new Map();
  let next = 1;
  return {
    timers,
    setTimeout(callback, ms) {
      timers.set(next, { callback, ms });
      return next++;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    fire(ms) {
      const due = [...timers].filter(([, timer]) => timer.ms === ms);
      if (!due.length) throw new Error(`no timer of ${ms} ms is set`);
      for (const [id, timer] of due) {
        timers.delete(id);
        timer.callback();
      }
    },
  };
}

// A private Xvfb for the test, ended with it; resolves to its display name.
async function privateDisplay(t) {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  t.after(() => server.kill());
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return `:${number}`;
}

// The tarball that scripts/package made (COMPANION_PACKAGE_TARBALL, default
// dist/<name>-<version>.tgz) and the XTest input tool it builds beside the programs
// (XTEST_INJECT), as the tests of the installed package find them.
const repository = path.join(__dirname, '..', '..');
function packedTarball() {
  const manifest = require('../package.json');
  return path.resolve(
    process.env.COMPANION_PACKAGE_TARBALL || path.join(repository, 'dist', `${manifest.name}-${manifest.version}.tgz`),
  );
}
function xtestInjectProgram() {
  return path.resolve(
    process.env.XTEST_INJECT || path.join(repository, 'build', 'release', 'activity-sensor', 'tools', 'xtest-inject'),
  );
}

module.exports = {
  fakeProgram, isRunning, manualClock, packedTarball, privateDisplay, sleep, temporaryFolder, waitForFile,
  xtestInjectProgram,
};
