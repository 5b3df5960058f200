'use strict';
// The real state machine driven through real Node.js: drag-addon-fake.node delivers
// synthetic mouse events to the monitor and reports what it did with them.

const assert = require('node:assert/strict');
const { once } = require('node:events');
const test = require('node:test');
const { Worker } = require('node:worker_threads');
const { builtFile, freshModule } = require('./built_modules');

const LEFT = 1;

// A fresh module with logging callbacks, a target window and dragging enabled.
function setUp({ began, ended } = {}) {
  const addon = freshModule('drag-addon-fake.node');
  const log = [];
  addon.install(
    began ?? (() => log.push('began')),
    ended ?? (() => log.push('ended')),
  );
  const window = addon.testing.createWindow();
  assert.equal(addon.setWindow(window), true);
  addon.setEnabled(true);
  const down = (options = {}) => addon.testing.deliver({ window, type: 'down', ...options });
  const up = (options = {}) => addon.testing.deliver({ window, type: 'up', ...options });
  return { addon, log, window, down, up };
}

test('a drag: began and ended around it, the mouse-down swallowed, the awaited mouse-up dispatched', () => {
  const { addon, log, down, up } = setUp();
  assert.equal(down({ buttonsAfterDrag: LEFT }), 'swallowed');
  assert.deepEqual(log, ['began']);
  assert.equal(down({ buttonsAfterDrag: LEFT }), 'dispatched');
  assert.equal(up(), 'dispatched');
  assert.deepEqual(log, ['began', 'ended']);
  assert.equal(addon.testing.seen().dragsStarted, 1);
});

test('before the first install no event is handled', () => {
  const addon = freshModule('drag-addon-fake.node');
  const window = addon.testing.createWindow();
  addon.setWindow(window);
  addon.setEnabled(true);
  assert.equal(addon.testing.deliver({ window, type: 'down' }), 'dispatched');
  assert.equal(addon.testing.seen().monitorsAdded, 0);
});

test('install without callbacks, then with two: the later call fills both slots', () => {
  const addon = freshModule('drag-addon-fake.node');
  const log = [];
  assert.equal(addon.install(), true);
  const window = addon.testing.createWindow();
  addon.setWindow(window);
  addon.setEnabled(true);
  assert.equal(addon.testing.deliver({ window, type: 'down' }), 'swallowed');
  assert.deepEqual(log, []);
  addon.install(() => log.push('began'), () => log.push('ended'));
  addon.testing.deliver({ window, type: 'down' });
  assert.deepEqual(log, ['began', 'ended']);
});

test('repeated install keeps the first callbacks and one monitor', () => {
  const log = [];
  const addon = freshModule('drag-addon-fake.node');
  addon.install(() => log.push('f'));
  addon.install(() => log.push('g'), () => log.push('h'));
  assert.equal(addon.install(() => log.push('x'), () => log.push('y')), true);
  const window = addon.testing.createWindow();
  addon.setWindow(window);
  addon.setEnabled(true);
  addon.testing.deliver({ window, type: 'down' });
  assert.deepEqual(log, ['f', 'h']);
  assert.equal(addon.testing.seen().monitorsAdded, 1);
  assert.equal(addon.testing.seen().dragsStarted, 1);
});

test('setEnabled: only exactly one true enables dragging', () => {
  const { addon, log, down } = setUp();
  const cases = [
    [[true], true],
    [[false], false],
    [[], false],
    [[true, true], false],
    [['true'], false],
    [[1], false],
  ];
  for (const [args, enabled] of cases) {
    addon.setEnabled(...args);
    log.length = 0;
    assert.equal(down(), enabled ? 'swallowed' : 'dispatched', JSON.stringify(args));
    assert.deepEqual(log, enabled ? ['began', 'ended'] : [], JSON.stringify(args));
  }
});

test('setWindow: a valid handle sets the target, anything else clears it', () => {
  const { addon, log, window, down } = setUp();
  const other = addon.testing.createWindow();
  assert.equal(addon.setWindow(other), true);
  assert.equal(down(), 'dispatched');
  assert.equal(addon.setWindow(window), true);
  assert.equal(down(), 'swallowed');
  for (const args of [[window.subarray(0, 7)], [window.toString('hex')], [], [window, window]]) {
    assert.equal(addon.setWindow(window), true);
    assert.equal(addon.setWindow(...args), false);
    assert.equal(down(), 'dispatched');
  }
  addon.testing.destroyWindow(other);
  assert.equal(addon.setWindow(other), false);
  assert.deepEqual(log, ['began', 'ended']);
});

test('Control held, dragging disabled, another window, no window: dispatched, no callback', () => {
  const { addon, log, down } = setUp();
  const other = addon.testing.createWindow();
  assert.equal(down({ control: true }), 'dispatched');
  assert.equal(addon.testing.deliver({ window: other, type: 'down' }), 'dispatched');
  assert.equal(addon.testing.deliver({ type: 'down' }), 'dispatched');
  addon.setEnabled(false);
  assert.equal(down(), 'dispatched');
  assert.deepEqual(log, []);
  assert.equal(addon.testing.seen().dragsStarted, 0);
});

test('a drag that raises: began, ended, and the mouse-down dispatched', () => {
  const { log, down } = setUp();
  assert.equal(down({ dragRaises: true, buttonsAfterDrag: LEFT }), 'dispatched');
  assert.deepEqual(log, ['began', 'ended']);
  assert.equal(down(), 'swallowed');
  assert.deepEqual(log, ['began', 'ended', 'began', 'ended']);
});

test('the button released over another window ends the awaited drag once', () => {
  const { addon, log, down } = setUp();
  const other = addon.testing.createWindow();
  down({ buttonsAfterDrag: LEFT });
  assert.equal(addon.testing.deliver({ window: other, type: 'up' }), 'dispatched');
  assert.deepEqual(log, ['began']);
  addon.testing.releaseLeftButton();
  addon.testing.releaseLeftButton();
  assert.deepEqual(log, ['began', 'ended']);
  assert.equal(down(), 'swallowed');
  assert.deepEqual(log, ['began', 'ended', 'began', 'ended']);
});

test('callbacks that throw reach nobody, and the next event is handled', async () => {
  const thrown = [];
  const onUncaught = (error) => thrown.push(error);
  process.on('uncaughtException', onUncaught);
  try {
    const log = [];
    const { down, up } = setUp({
      began: () => {
        log.push('began');
        throw new Error('began');
      },
      ended: () => {
        log.push('ended');
        throw new Error('ended');
      },
    });
    assert.equal(down({ buttonsAfterDrag: LEFT }), 'swallowed');
    assert.equal(up(), 'dispatched');
    assert.equal(down(), 'swallowed');
    assert.deepEqual(log, ['began', 'ended', 'began', 'ended']);
    await new Promise((resolve) => setImmediate(resolve));
    assert.deepEqual(thrown, []);
  } finally {
    process.off('uncaughtException', onUncaught);
  }
});

test('callbacks run synchronously inside the event delivery', () => {
  let delivering = false;
  const seenInside = [];
  const { addon, down } = setUp({
    began: () => seenInside.push(['began', delivering, addon.testing.seen().dragsStarted]),
    ended: () => seenInside.push(['ended', delivering, addon.testing.seen().dragsStarted]),
  });
  delivering = true;
  down();
  delivering = false;
  // drag-began runs before the native drag starts, drag-ended after it returned.
  assert.deepEqual(seenInside, [
    ['began', true, 0],
    ['ended', true, 1],
  ]);
});

test('a mouse-down delivered from inside drag-began starts no second drag', () => {
  const log = [];
  let inner;
  const { addon, down } = setUp({
    began: () => {
      log.push('began');
      inner = down({ buttonsAfterDrag: LEFT });
    },
    ended: () => log.push('ended'),
  });
  assert.equal(down({ buttonsAfterDrag: LEFT }), 'swallowed');
  assert.equal(inner, 'dispatched');
  assert.deepEqual(log, ['began']);
  assert.equal(addon.testing.seen().dragsStarted, 1);
});

// The switch is the one piece of state another thread may set: a worker's setEnabled is what
// the monitor on the main thread goes by. The module is loaded from its own path, so that the
// worker's load is the same instance.
test('setEnabled from a worker switches dragging for the monitor on the main thread', async () => {
  const file = builtFile('drag-addon-fake.node');
  const addon = require(file);
  const log = [];
  addon.install(() => log.push('began'), () => log.push('ended'));
  const window = addon.testing.createWindow();
  assert.equal(addon.setWindow(window), true);
  for (const enabled of [true, false]) {
    const worker = new Worker(
      `const { parentPort, workerData } = require('node:worker_threads');
       parentPort.postMessage(require(workerData.file).setEnabled(workerData.enabled));`,
      { eval: true, workerData: { file, enabled } });
    // Both listeners at once: the exit may be emitted in the same turn as the message.
    const [[answer]] = await Promise.all([once(worker, 'message'), once(worker, 'exit')]);
    assert.equal(answer, true);
    assert.equal(addon.testing.deliver({ window, type: 'down' }), enabled ? 'swallowed' : 'dispatched');
  }
  assert.deepEqual(log, ['began', 'ended']);
});
