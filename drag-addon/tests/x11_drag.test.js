'use strict';
// The shipped module on X11: real windows under a real window manager (Xvfb and openbox),
// input injected with XTest.

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const { builtFile, freshModule } = require('./built_modules');
const { TestDisplay, handleOf, skipReason, sleep, waitFor } = require('./x11_display');

// Time for the window manager to act on what the module asked, where nothing can be awaited.
const settleMs = 200;

describe('drag-addon.node on X11', { skip: skipReason }, () => {
  const display = new TestDisplay();
  const addons = [];

  before(async () => {
    await display.start();
    process.env.DISPLAY = display.name;
  });

  after(() => {
    // Earlier instances stay loaded; leave them nothing to drag.
    for (const addon of addons) {
      addon.setEnabled(false);
      addon.setWindow();
    }
    display.stop();
  });

  function loadWithLog() {
    const addon = freshModule('drag-addon.node');
    addons.push(addon);
    const log = [];
    addon.install(() => log.push('began'), () => log.push('ended'));
    return { addon, log };
  }

  function pointInside(xid) {
    const { x, y } = display.origin(xid);
    return [x + 150, y + 100];
  }

  for (const grab of [false, true]) {
    test(`a drag moves the window by the pointer's delta (its owner ${grab ? 'holds' : 'does not hold'} the grab)`, async () => {
      const window = await display.openWindow({ grab });
      try {
        const { addon, log } = loadWithLog();
        assert.equal(addon.setWindow(handleOf(window.xid)), true);
        addon.setEnabled(true);
        const start = display.origin(window.xid);

        display.input('move-to', ...pointInside(window.xid), 'press');
        await waitFor(() => log.length > 0, 'drag-began');
        assert.deepEqual(log, ['began']);
        // In two steps: both movers place the window from the pointer's absolute position,
        // so a first step made before the window manager took the pointer is not lost.
        for (let step = 0; step < 2; ++step) {
          await sleep(settleMs);
          display.input('move-by', 100, 50);
        }
        await sleep(settleMs);
        display.input('release');
        await waitFor(() => log.length > 1, 'drag-ended');
        await waitFor(() => display.origin(window.xid).x !== start.x, 'the window to move');
        await sleep(settleMs);

        const end = display.origin(window.xid);
        assert.ok(Math.abs(end.x - start.x - 200) <= 2, `moved by x ${end.x - start.x}`);
        assert.ok(Math.abs(end.y - start.y - 100) <= 2, `moved by y ${end.y - start.y}`);
        assert.deepEqual(log, ['began', 'ended']);
        addon.setEnabled(false);
      } finally {
        await window.close();
      }
    });
  }

  test('a window that vanishes as the drag starts: began, then ended, and the host goes on', async () => {
    const window = await display.openWindow();
    try {
      const addon = freshModule('drag-addon.node');
      addons.push(addon);
      const log = [];
      addon.install(
        () => {
          log.push('began');
          display.input('destroy', window.xid);
        },
        () => log.push('ended'),
      );
      assert.equal(addon.setWindow(handleOf(window.xid)), true);
      addon.setEnabled(true);
      display.input('move-to', ...pointInside(window.xid), 'press');
      await waitFor(() => log.length > 1, 'drag-ended');
      display.input('release');
      await sleep(settleMs);
      assert.deepEqual(log, ['began', 'ended']);
      assert.equal(addon.setWindow(handleOf(window.xid)), false);
    } finally {
      await window.close();
    }
  });

  test('Control held, dragging disabled, a press in another window, no window set: nothing moves, no callback', async () => {
    const window = await display.openWindow({ at: [100, 100] });
    const other = await display.openWindow({ at: [700, 600] });
    try {
      const { addon, log } = loadWithLog();
      const start = display.origin(window.xid);
      const otherStart = display.origin(other.xid);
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
          assert.equal(addon.setWindow(), false);
          return [[], window, []];
        },
      };
      for (const [name, setUp] of Object.entries(cases)) {
        assert.equal(addon.setWindow(handleOf(window.xid)), true);
        const [before, target, afterwards] = setUp();
        display.input(...before, 'move-to', ...pointInside(target.xid), 'press');
        await sleep(settleMs);
        display.input('move-by', 200, 100, 'release', ...afterwards);
        await sleep(settleMs);
        assert.deepEqual(log, [], name);
        assert.deepEqual(display.origin(window.xid), start, name);
        assert.deepEqual(display.origin(other.xid), otherStart, name);
      }
    } finally {
      await window.close();
      await other.close();
    }
  });

  test('handles: 4 and 8 bytes name the window; anything else is no window, and nothing throws', async () => {
    const window = await display.openWindow();
    const foreign = await display.openWindow({ pid: 1, at: [500, 100] });
    const gone = await display.openWindow({ at: [900, 100] });
    await gone.close();
    try {
      const { addon } = loadWithLog();
      const cases = [
        ['4 bytes', handleOf(window.xid, 4), true],
        ['8 bytes', handleOf(window.xid, 8), true],
        ['3 bytes', handleOf(window.xid, 4).subarray(0, 3), false],
        ['the XID as a number', window.xid, false],
        ['an XID that does not exist', handleOf(gone.xid), false],
        ['a window of another process', handleOf(foreign.xid), false],
        ['the root window', handleOf(Number(display.input('root'))), false],
        ['zero', handleOf(0), false],
      ];
      for (const [name, handle, valid] of cases) {
        assert.equal(addon.setWindow(handle), valid, name);
      }
    } finally {
      await window.close();
      await foreign.close();
    }
  });

  // A host of its own, in a child process: the window carries that process's pid.
  function runHost(script, env = display.env) {
    const child = spawn(process.execPath, ['-e', script], {
      env: { ...env, DRAG_ADDON_MODULE: builtFile('drag-addon.node'), DRAG_TEST_WINDOW: builtFile('drag-test-window') },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let output = '';
    let errors = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (errors += chunk));
    const exited = new Promise((resolve) => {
      const timer = setTimeout(() => child.kill('SIGKILL'), 15000);
      child.once('exit', (code, signal) => {
        clearTimeout(timer);
        resolve({ code, signal, output, errors });
      });
    });
    return { child, exited, output: () => output };
  }

  // Opens a window of the host's own (its pid) and resolves with its XID.
  const openOwnWindow = `
    const { spawn } = require('node:child_process');
    function openOwnWindow() {
      const window = spawn(process.env.DRAG_TEST_WINDOW, [String(process.pid)], { stdio: ['pipe', 'pipe', 'inherit'] });
      return new Promise((resolve) => window.stdout.once('data', (chunk) => resolve({ xid: Number(chunk), close: () => window.stdin.end() })));
    }
    function handleOf(xid) { const buffer = Buffer.alloc(4); buffer.writeUInt32LE(xid); return buffer; }
  `;

  test('the module loaded and unloaded in worker threads: no crash, no hang, the process exits on its own', async () => {
    const host = runHost(`${openOwnWindow}
      const { Worker } = require('node:worker_threads');
      const workerScript = \`
        const { workerData, parentPort } = require('node:worker_threads');
        const addon = require(workerData.module);
        addon.install(() => {}, () => {});
        const set = addon.setWindow(Buffer.from(workerData.handle));
        addon.setEnabled(true);
        parentPort.postMessage(set);
        if (workerData.hold) setInterval(() => {}, 1000);
      \`;
      function runWorker(handle, hold) {
        const worker = new Worker(workerScript, { eval: true, workerData: { module: process.env.DRAG_ADDON_MODULE, handle, hold } });
        return new Promise((resolve) => {
          worker.once('message', (set) => {
            console.log('worker setWindow', set);
            if (hold) worker.terminate();
          });
          worker.once('exit', resolve);
        });
      }
      (async () => {
        const window = await openOwnWindow();
        const handle = handleOf(window.xid);
        await runWorker(handle, false);
        await runWorker(handle, true);
        const addon = require(process.env.DRAG_ADDON_MODULE);
        addon.install(() => {}, () => {});
        console.log('main setWindow', addon.setWindow(handle));
        await runWorker(handle, false);
        window.close();
      })();
    `);
    const result = await host.exited;
    assert.equal(result.signal, null, result.errors);
    assert.equal(result.code, 0, result.errors);
    // The thread whose connection is open owns the display; the others find no window.
    assert.deepEqual(result.output.trim().split('\n'), [
      'worker setWindow true',
      'worker setWindow true',
      'main setWindow true',
      'worker setWindow false',
    ]);
  });

  test('a host that ends while a drag is awaited exits on its own', async () => {
    const host = runHost(`${openOwnWindow}
      (async () => {
        const window = await openOwnWindow();
        const addon = require(process.env.DRAG_ADDON_MODULE);
        addon.install(() => { console.log('began'); window.close(); }, () => console.log('ended'));
        addon.setWindow(handleOf(window.xid));
        addon.setEnabled(true);
        console.log(window.xid);
      })();
    `);
    await waitFor(() => host.output().includes('\n'), 'the host window');
    const xid = Number(host.output().trim());
    display.input('move-to', ...pointInside(xid), 'press');
    const result = await host.exited;
    display.input('release');
    assert.equal(result.signal, null, result.errors);
    assert.equal(result.code, 0, result.errors);
    assert.deepEqual(result.output.trim().split('\n').slice(1), ['began']);
  });

  test('a display that goes away leaves the host running', async () => {
    const doomedDisplay = new TestDisplay();
    await doomedDisplay.start({ windowManager: false });
    const host = runHost(
      `${openOwnWindow}
      (async () => {
        const addon = require(process.env.DRAG_ADDON_MODULE);
        addon.install(() => {}, () => {});
        const window = await openOwnWindow();
        console.log(addon.setWindow(handleOf(window.xid)));
        process.stdin.once('data', () => {
          console.log(addon.setWindow(handleOf(window.xid)));
          process.stdin.destroy();
        });
      })();
    `,
      doomedDisplay.env,
    );
    await waitFor(() => host.output().includes('\n'), 'the host window');
    doomedDisplay.stop();
    await sleep(settleMs);
    host.child.stdin.write('go\n');
    const result = await host.exited;
    assert.equal(result.signal, null, result.errors);
    assert.equal(result.code, 0, result.errors);
    assert.deepEqual(result.output.trim().split('\n'), ['true', 'false']);
  });

  test('without a display the module loads and finds no window', async () => {
    const script = `
      const addon = require(process.env.DRAG_ADDON_MODULE);
      console.log(addon.install(() => {}, () => {}), addon.setWindow(Buffer.from([1, 0, 0, 0])), addon.setEnabled(true));
    `;
    const { DISPLAY, ...withoutDisplay } = display.env;
    for (const env of [withoutDisplay, { ...withoutDisplay, DISPLAY: ':4242' }]) {
      const result = await runHost(script, env).exited;
      assert.equal(result.code, 0, result.errors);
      assert.equal(result.output.trim(), 'true false true');
    }
  });
});
