'use strict';
// The shipped module on Windows, in node.exe under Wine: frameless windows of the test's own
// JavaScript thread, whose messages the test pumps as Electron's message loop would, moved
// by real presses, motion and releases sent with XTest from outside Wine
// (run_under_wine.js).

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { after, before, describe, test } = require('node:test');
const { builtFile } = require('./built_modules');
const { input, inputSkipReason, loadHost, pumpMessages, skipReason, sleep } = require('./windows_host');

// A host that hangs fails its test instead of the run.
const childTimeoutMs = 60000;

// `what` may be a function, to describe the state at the time out.
async function waitFor(condition, what, timeoutMs = 5000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await sleep(10);
  }
}

// The press point: inside the window, away from its edges.
function inside(host, handle) {
  const [x, y] = host.origin(handle);
  return [x + 40, y + 30];
}

// A press goes to whatever window is at the press point at that moment: one just opened may
// not be shown yet, and another may cover it. So the pointer goes to the press point, and
// moves there again, until the window itself has seen it.
async function pointInto(host, handle) {
  const [x, y] = inside(host, handle);
  const moves = () => host.received(handle).filter((message) => message === 'move').length;
  const before = moves();
  const deadline = Date.now() + 10000;
  while (moves() === before) {
    if (Date.now() > deadline) throw new Error(`the window never saw the pointer at ${x},${y}`);
    await input(['move-to', x + 1, y], 20, ['move-to', x, y]);
    await sleep(50);
  }
}

// Only the messages a press and a release give the window itself; the module's own request
// to the move loop comes as a caption press ('nc-down').
const clicks = (messages) => messages.filter((message) => message === 'down' || message === 'up');

// A script run by another node.exe: `body` sees the module as `addon` and the test host as
// `host`, and prints one JSON line.
function scriptFor(body) {
  return `
    const addon = require(${JSON.stringify(builtFile('drag-addon.node'))});
    const host = require(${JSON.stringify(builtFile('drag-test-host.node'))});
    ${body}`;
}

describe('drag-addon.node on Windows', { skip: skipReason }, () => {
  let addon;
  let host;
  let loop;
  let log = [];
  let onBegan = () => {};

  before(() => {
    addon = require(builtFile('drag-addon.node'));
    host = loadHost();
    loop = pumpMessages(host);
    // The first callbacks stay for the process: they report into whichever log is current,
    // and whether they ran inside the message loop's call, synchronously on this thread.
    const record = (callback) => () => {
      log.push({ callback, inLoop: loop.inside });
      if (callback === 'began') onBegan();
    };
    assert.equal(addon.install(record('began'), record('ended')), true);
  });

  after(() => {
    addon.setEnabled(false);
    addon.setWindow();
    loop.stop();
  });

  test('a real press, motion and release move the window by the pointer path, in it or in a child window, between the two callbacks', { skip: inputSkipReason }, async () => {
    for (const where of ['the window', 'a child window']) {
      const window = host.openWindow(200, 200, 300, 200);
      const child = where === 'a child window' ? host.openWindow(60, 60, 100, 80, window) : null;
      const pressed = child ?? window;
      try {
        log = [];
        assert.equal(addon.setWindow(window), true, where);
        addon.setEnabled(true);
        await pointInto(host, pressed);
        await input(['move-to', ...inside(host, pressed), 'press'], 150, ['move-by', 100, 50], 150, ['move-by', 100, 50], 150, ['release']);
        await waitFor(() => log.length >= 2, () => `drag-ended in ${where}: callbacks ${JSON.stringify(log)}, window messages ${host.received(pressed)}`);
        await sleep(100);

        // Both callbacks ran synchronously inside the host's message loop, on its JavaScript
        // thread: began before the window moved, ended once it had.
        assert.deepEqual(log, [
          { callback: 'began', inLoop: true },
          { callback: 'ended', inLoop: true },
        ], where);
        assert.deepEqual(host.origin(window), [400, 300], where);
        // The press that began the drag was swallowed; the move loop took the release.
        assert.deepEqual(clicks(host.received(pressed)), [], where);
      } finally {
        addon.setEnabled(false);
        host.closeWindow(window);
      }
    }
  });

  test('Escape during the drag: the move loop gives up with the button down and puts the window back; the drag ends once the button is up, released outside the window', { skip: inputSkipReason }, async () => {
    const window = host.openWindow(200, 200, 300, 200);
    try {
      log = [];
      assert.equal(addon.setWindow(window), true);
      addon.setEnabled(true);
      await pointInto(host, window);
      await input(['move-to', ...inside(host, window), 'press'], 150, ['move-by', 100, 50], 150, ['key-down', 'Escape', 'key-up', 'Escape']);
      await sleep(200);
      // The JavaScript thread runs again while the drag awaits its mouse-up.
      assert.deepEqual(log.map(({ callback }) => callback), ['began']);
      assert.deepEqual(host.origin(window), [200, 200]);
      await input(['move-by', 400, 0], 50, ['release']);
      await waitFor(() => log.length >= 2, 'drag-ended');
      assert.deepEqual(log, [
        { callback: 'began', inLoop: true },
        { callback: 'ended', inLoop: true },
      ]);
      assert.deepEqual(host.origin(window), [200, 200]);
    } finally {
      addon.setEnabled(false);
      host.closeWindow(window);
    }
  });

  test('a window that drag-began closes: began, then ended, and the host goes on', { skip: inputSkipReason }, async () => {
    const window = host.openWindow(200, 200, 300, 200);
    let closed = false;
    try {
      log = [];
      onBegan = () => {
        host.closeWindow(window);
        closed = true;
      };
      assert.equal(addon.setWindow(window), true);
      addon.setEnabled(true);
      // No drag to wait for: it ends while the button is still down.
      await pointInto(host, window);
      await input(['move-to', ...inside(host, window), 'press'], 150, ['move-by', 100, 50]);
      await waitFor(() => log.length >= 2, 'drag-ended');
      await input(['release']);
      await sleep(100);
      assert.deepEqual(log.map(({ callback }) => callback), ['began', 'ended']);
      assert.equal(addon.setWindow(window), false);
    } finally {
      onBegan = () => {};
      addon.setEnabled(false);
      if (!closed) host.closeWindow(window);
    }
  });

  test('Control held, dragging disabled, a press in another window or with no window set: nothing moves, no callback, the window gets the click', { skip: inputSkipReason }, async () => {
    const window = host.openWindow(200, 200, 300, 200);
    const other = host.openWindow(700, 500, 300, 200);
    try {
      const cases = {
        'Control held': () => {
          addon.setEnabled(true);
          return [['key-down', 'Control_L'], window, ['key-up', 'Control_L']];
        },
        'dragging disabled': () => {
          addon.setEnabled(false);
          return [[], window, []];
        },
        'a press in another window': () => {
          addon.setEnabled(true);
          return [[], other, []];
        },
        'no window set': () => {
          addon.setEnabled(true);
          assert.equal(addon.setWindow(), false);
          return [[], window, []];
        },
      };
      for (const [name, setUp] of Object.entries(cases)) {
        log = [];
        assert.equal(addon.setWindow(window), true);
        const [before, pressed, afterwards] = setUp();
        const received = clicks(host.received(pressed)).length;
        await pointInto(host, pressed);
        await input([...before, 'move-to', ...inside(host, pressed), 'press'], 150, ['move-by', 60, 40], 150, ['release', ...afterwards]);
        await sleep(200);
        assert.deepEqual(log, [], name);
        assert.deepEqual(host.origin(window), [200, 200], name);
        assert.deepEqual(host.origin(other), [700, 500], name);
        assert.deepEqual(clicks(host.received(pressed)).slice(received), ['down', 'up'], name);
      }
    } finally {
      addon.setEnabled(false);
      host.closeWindow(window);
      host.closeWindow(other);
    }
  });

  // A window of another node.exe, which keeps it until its standard input closes.
  async function windowOfAnotherProcess() {
    const child = spawn(process.execPath, ['-e', scriptFor(`
      console.log(host.openWindow(100, 700, 200, 100).toString('hex'));
      const timer = setInterval(() => host.pump(), 5);
      process.stdin.on('data', () => {});
      process.stdin.on('end', () => clearInterval(timer));`)], { stdio: ['pipe', 'pipe', 'inherit'] });
    const line = await new Promise((resolve, reject) => {
      let text = '';
      child.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('\n')) resolve(text.trim());
      });
      child.once('exit', (code) => reject(new Error(`the other host exited with ${code}`)));
    });
    return { handle: Buffer.from(line, 'hex'), close: () => child.stdin.end() };
  }

  test('handles: the 8 bytes of one of the process top-level windows name it; anything else is no window', async () => {
    const window = host.openWindow(200, 200, 300, 200);
    const child = host.openWindow(10, 10, 50, 50, window);
    const closed = host.openWindow(600, 200, 100, 100);
    host.closeWindow(closed);
    const foreign = await windowOfAnotherProcess();
    const highHalfSet = Buffer.from(window);
    highHalfSet[7] = 0x80;
    try {
      const cases = [
        ['its 8 bytes', window, true],
        ['12 bytes that begin with them', Buffer.concat([window, Buffer.alloc(4, 0xff)]), true],
        ['its first 4 bytes', window.subarray(0, 4), false],
        ['its first 7 bytes', window.subarray(0, 7), false],
        ['its bytes with the high half set', highHalfSet, false],
        ['a child window', child, false],
        ['a window that was closed', closed, false],
        ['a window of another process', foreign.handle, false],
        ['zero', Buffer.alloc(8), false],
        ['the handle as a number', window.readUInt32LE(), false],
      ];
      for (const [name, handle, valid] of cases) {
        assert.equal(addon.setWindow(handle), valid, name);
      }
    } finally {
      foreign.close();
      host.closeWindow(window);
    }
  });

  test('canDrag: usable on the main thread with a window; no-window before there is one; off-main-thread in a worker, where install and setWindow change nothing', async () => {
    const window = host.openWindow(200, 200, 300, 200);
    try {
      assert.deepEqual(addon.canDrag(), { usable: true, backend: 'win32', reason: null, problem: null });

      const fresh = spawnSync(process.execPath, ['-e', scriptFor('console.log(JSON.stringify(addon.canDrag()));')], {
        encoding: 'utf8',
        timeout: childTimeoutMs,
      });
      assert.equal(fresh.status, 0, fresh.stderr);
      const noWindow = JSON.parse(fresh.stdout);
      assert.equal(noWindow.reason, 'no-window');
      assert.equal(noWindow.usable, false);
      assert.match(noWindow.problem, /no window/);

      assert.equal(addon.setWindow(window), true);
      const worker = new Worker(`
        const { parentPort, workerData } = require('node:worker_threads');
        const addon = require(workerData.module);
        parentPort.postMessage({
          canDrag: addon.canDrag(),
          install: addon.install(() => {}, () => {}),
          setWindow: addon.setWindow(Buffer.from(workerData.handle)),
        });`, { eval: true, workerData: { module: builtFile('drag-addon.node'), handle: window } });
      const [answer] = await Promise.all([
        new Promise((resolve) => worker.once('message', resolve)),
        new Promise((resolve) => worker.once('exit', resolve)),
      ]);
      assert.equal(answer.canDrag.reason, 'off-main-thread');
      assert.match(answer.canDrag.problem, /main thread/);
      assert.equal(answer.install, false);
      assert.equal(answer.setWindow, false);
    } finally {
      host.closeWindow(window);
    }
  });

  test('the module loads in a host executable of another name, as in Electron, and binds Node-API there', () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drag-addon-host-'));
    try {
      const executable = path.join(folder, 'companion-host.exe');
      fs.copyFileSync(process.execPath, executable);
      const result = spawnSync(executable, ['-e', scriptFor(`
        const window = host.openWindow(100, 100, 200, 100);
        console.log(JSON.stringify({
          host: require('node:path').basename(process.execPath),
          install: addon.install(() => {}, () => {}),
          setWindow: addon.setWindow(window),
          canDrag: addon.canDrag().usable,
        }));`)], { encoding: 'utf8', cwd: folder, timeout: childTimeoutMs });
      assert.equal(result.status, 0, result.stderr);
      assert.deepEqual(JSON.parse(result.stdout), { host: 'companion-host.exe', install: true, setWindow: true, canDrag: true });
    } finally {
      // The debugger of a host that crashed may hold the folder a while; the prefix, and the
      // folder in it, go when the run ends.
      try {
        fs.rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
      } catch {}
    }
  });
});
