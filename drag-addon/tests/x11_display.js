'use strict';
// A private X display for the drag tests: Xvfb on a display it picks itself, openbox on it,
// and the test programs that make windows and inject input with XTest.

const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { builtFile } = require('./built_modules');

function onPath(program) {
  return (process.env.PATH || '')
    .split(path.delimiter)
    .some((folder) => fs.existsSync(path.join(folder, program)));
}

const missing = ['Xvfb', 'openbox'].filter((program) => !onPath(program));
const skipReason =
  process.platform !== 'linux'
    ? 'the X11 backend is built on Linux only'
    : missing.length
      ? `${missing.join(' and ')} not installed (scripts/deps)`
      : false;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(condition, what, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

class TestDisplay {
  async start({ windowManager = true } = {}) {
    // -displayfd: Xvfb picks a free display and writes its number once it accepts clients.
    this.server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-noreset', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    const number = await new Promise((resolve, reject) => {
      let text = '';
      this.server.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      this.server.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
    this.name = `:${number}`;
    this.env = { ...process.env, DISPLAY: this.name };
    if (!windowManager) return;
    this.windowManager = spawn('openbox', ['--sm-disable'], { env: this.env, stdio: 'ignore' });
    this.input('wait-wm');
  }

  stop() {
    for (const child of [this.windowManager, this.server]) {
      if (child && child.exitCode === null) child.kill();
    }
  }

  input(...args) {
    return execFileSync(builtFile('drag-test-input'), args.map(String), { env: this.env })
      .toString()
      .trim();
  }

  origin(xid) {
    const [x, y] = this.input('origin', xid).split(' ').map(Number);
    return { x, y };
  }

  // A frameless window whose _NET_WM_PID is pid; resolves once it is mapped.
  async openWindow({ pid = process.pid, grab = false, at = [100, 100] } = {}) {
    const args = [String(pid), '--at', String(at[0]), String(at[1])];
    if (grab) args.push('--grab');
    const child = spawn(builtFile('drag-test-window'), args, { env: this.env, stdio: ['pipe', 'pipe', 'inherit'] });
    const xid = await new Promise((resolve, reject) => {
      child.stdout.once('data', (chunk) => resolve(Number(chunk.toString().trim())));
      child.once('exit', (code) => reject(new Error(`drag-test-window exited with ${code}`)));
    });
    const exited = new Promise((resolve) => child.once('exit', resolve));
    return {
      xid,
      close: async () => {
        child.stdin.end();
        await exited;
      },
    };
  }
}

// The window handle a host passes: the XID, little-endian, in 4 or 8 bytes.
function handleOf(xid, size = 4) {
  const buffer = Buffer.alloc(size);
  buffer.writeUInt32LE(xid);
  return buffer;
}

module.exports = { TestDisplay, handleOf, skipReason, sleep, waitFor };
