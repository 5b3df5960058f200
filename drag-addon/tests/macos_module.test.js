'use strict';
// The shipped module on macOS, in real Node.js (which runs no AppKit application and owns no
// window): it loads, install() switches the monitor on, and setWindow finds no window behind
// bytes that are not a view of the process, without sending a message to them (one sent to
// any of these addresses would crash the process).

const assert = require('node:assert/strict');
const { once } = require('node:events');
const test = require('node:test');
const { Worker } = require('node:worker_threads');
const { builtFile } = require('./built_modules');

const skip = process.platform !== 'darwin' && 'the AppKit backend is built on macOS only';

test('drag-addon.node on macOS: install is true, setWindow without a view of ours is false, canDrag says no-application', { skip }, () => {
  const addon = require(builtFile('drag-addon.node'));
  assert.equal(addon.install(() => {}, () => {}), true);
  assert.equal(addon.setWindow(Buffer.alloc(8)), false, '8 zero bytes');
  for (const hex of ['0100000000000000', 'efbeadde00000000', 'f0ffffffffff0000', 'ffffffffffffffff']) {
    assert.equal(addon.setWindow(Buffer.from(hex, 'hex')), false, hex);
  }
  assert.equal(addon.setEnabled(true), true);
  // No application object here, so no window can be dragged, whatever install said.
  const support = addon.canDrag();
  assert.equal(support.usable, false);
  assert.equal(support.backend, 'appkit');
  assert.equal(support.reason, 'no-application');
  assert.match(support.problem, /no AppKit application/);
});

// AppKit's windows and views belong to the main thread: a worker gets false, and no AppKit
// call is made for it.
test('drag-addon.node on macOS: in a worker, install and setWindow are false, canDrag says off-main-thread', { skip }, async () => {
  const worker = new Worker(
    `const { parentPort, workerData } = require('node:worker_threads');
     const addon = require(workerData);
     parentPort.postMessage({
       install: addon.install(() => {}, () => {}),
       setWindow: addon.setWindow(Buffer.alloc(8)),
       setEnabled: addon.setEnabled(false),
       reason: addon.canDrag().reason,
     });`,
    { eval: true, workerData: builtFile('drag-addon.node') });
  // Both listeners at once: the exit may be emitted in the same turn as the message.
  const [[answers]] = await Promise.all([once(worker, 'message'), once(worker, 'exit')]);
  assert.deepEqual(answers, { install: false, setWindow: false, setEnabled: true, reason: 'off-main-thread' });
});
