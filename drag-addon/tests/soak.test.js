'use strict';
// Hostile and random use of the module: thousands of random handle buffers (and things that
// are not buffers) into setWindow, on the fake build and on the shipped one under Xvfb and
// under Wine; and
// long random interleavings of install, setEnabled, setWindow and synthetic mouse events on
// the fake build, callbacks that throw or call back into the module included. Nothing may
// throw into JavaScript, and every answer must match a reference model of the drag state
// machine, which can only be idle, dragging, or awaiting the mouse-up: the fourth
// combination of the two flags (no drag in progress, yet a mouse-up awaited) would show as
// a drag that begins twice, or ends without having begun.

const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const { freshModule } = require('./built_modules');
const { TestDisplay, handleOf, skipReason } = require('./x11_display');
const { loadHost, skipReason: windowsSkipReason } = require('./windows_host');

// A small seeded generator. The seed is fixed so that every run checks the same sequences,
// nested calls from inside callbacks included (they are rare, and some seeds have none);
// DRAG_SOAK_SEED=<number> replays another seed, DRAG_SOAK_SEED=random picks a new one.
function randomSource(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const below = (n) => Math.floor(next() * n);
  return { next, below, pick: (list) => list[below(list.length)], chance: (p) => next() < p };
}

const seed =
  process.env.DRAG_SOAK_SEED === 'random'
    ? Date.now() % 1000000
    : Number(process.env.DRAG_SOAK_SEED || 1218);

function randomBytes(random, length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; i += 1) bytes[i] = random.below(256);
  return bytes;
}

// The first eight bytes of a view, little-endian, as the fake backend reads a handle.
function fakeIdOf(value) {
  if (!ArrayBuffer.isView(value) || value.byteLength < 8) return null;
  const bytes = new Uint8Array(value.buffer, value.byteOffset, 8);
  let id = 0n;
  for (let i = 7; i >= 0; i -= 1) id = (id << 8n) | BigInt(bytes[i]);
  return id;
}

function idOfHandle(handle) {
  return fakeIdOf(handle);
}

// Values that are handle buffers by their bytes only, or not buffers at all. Each comes with
// the bytes a backend would read from it, or null when it is not a buffer to the module.
function hostileValue(random, handles) {
  const valid = handles.length ? random.pick(handles) : Buffer.alloc(8);
  const kinds = [
    () => randomBytes(random, random.below(65)),
    () => Buffer.concat([valid, randomBytes(random, random.below(33))]),
    () => valid.subarray(0, random.below(8)),
    () => new Float64Array(new Uint8Array(Buffer.concat([valid, Buffer.alloc(8)])).buffer, 0, 1 + random.below(2)),
    () => new DataView(new Uint8Array(Buffer.concat([Buffer.alloc(8), valid])).buffer, 8),
    () => new Uint16Array(randomBytes(random, 2 * random.below(20)).buffer.slice(0)),
    () => new BigInt64Array([BigInt.asIntN(64, idOfHandle(valid) ?? 0n)]),
    () => {
      const buffer = new ArrayBuffer(8);
      new Uint8Array(buffer).set(valid.subarray(0, 8));
      const view = new Uint8Array(buffer);
      structuredClone(buffer, { transfer: [buffer] });  // detached: no bytes left
      return view;
    },
    () => new Uint8Array(new SharedArrayBuffer(16)).fill(random.below(256)),
    () => valid.buffer.slice(valid.byteOffset, valid.byteOffset + 8),  // an ArrayBuffer is no view
    () => Array.from(valid),
    () => new Proxy(valid, {}),
    () => random.pick([undefined, null, 0, 1, -1, 2 ** 53, NaN, 1n, 'handle', '', true, false]),
    () => random.pick([{}, [], Symbol('handle'), () => valid, new Map(), Object.create(null)]),
  ];
  return random.pick(kinds)();
}

describe('setWindow with random and hostile values', () => {
  test(`fake build: 10,000 values, each answered by whether it names a live window (seed ${seed})`, () => {
    const random = randomSource(seed);
    const addon = freshModule('drag-addon-fake.node');
    const handles = [1, 2, 3].map(() => addon.testing.createWindow());
    const gone = addon.testing.createWindow();
    addon.testing.destroyWindow(gone);
    handles.push(gone);
    const live = new Set(handles.slice(0, 3).map(idOfHandle));
    for (let i = 0; i < 10000; i += 1) {
      const value = hostileValue(random, handles);
      const extra = random.chance(0.05);
      const expected = !extra && live.has(fakeIdOf(value));
      let answer;
      assert.doesNotThrow(() => {
        answer = extra ? addon.setWindow(value, value) : addon.setWindow(value);
      }, `value ${i}`);
      assert.equal(answer, expected, `value ${i}: ${String(value?.constructor?.name ?? typeof value)}`);
    }
    assert.equal(addon.setWindow(), false);
  });

  describe('shipped build on X11', { skip: skipReason }, () => {
    const display = new TestDisplay();
    let addon;
    let window;

    before(async () => {
      await display.start({ windowManager: false });
      process.env.DISPLAY = display.name;
      addon = freshModule('drag-addon.node');
      window = await display.openWindow();
    });

    after(async () => {
      if (addon) addon.setWindow();
      if (window) await window.close();
      display.stop();
    });

    test(`10,000 random buffers name no window; the own window's handles still do (seed ${seed})`, () => {
      const random = randomSource(seed + 1);
      const own = [handleOf(window.xid, 4), handleOf(window.xid, 8)];
      for (let i = 0; i < 10000; i += 1) {
        if (i % 1000 === 999) {
          assert.equal(addon.setWindow(random.pick(own)), true, `own handle after ${i} values`);
          continue;
        }
        const value = random.chance(0.8) ? randomBytes(random, random.below(65)) : hostileValue(random, []);
        // A random XID that happens to be the own window is the one case that names it.
        const bytes = ArrayBuffer.isView(value) && value.byteLength >= 4
          ? new Uint8Array(value.buffer, value.byteOffset, 4) : null;
        if (bytes && Buffer.from(bytes).readUInt32LE() === window.xid) continue;
        let answer;
        assert.doesNotThrow(() => {
          answer = addon.setWindow(value);
        }, `value ${i}`);
        assert.equal(answer, false, `value ${i}`);
      }
    });
  });

  describe('shipped build on Windows', { skip: windowsSkipReason }, () => {
    let addon;
    let host;
    let window;
    let child;

    before(() => {
      addon = freshModule('drag-addon.node');
      host = loadHost();
      window = host.openWindow(200, 200, 300, 200);
      child = host.openWindow(10, 10, 50, 50, window);
    });

    after(() => {
      if (addon) addon.setWindow();
      if (window) host.closeWindow(window);
    });

    test(`10,000 random buffers, many of them live windows of this and other processes, name a window only when it is one of the process's top-level windows (seed ${seed})`, () => {
      const random = randomSource(seed + 3);
      const own = new Set(host.ownTopLevelWindows().map((handle) => handle.toString('hex')));
      assert.ok(own.has(window.toString('hex')));
      // Handles as the system hands them out: a small index and a small generation count, so
      // that many name real windows (the child window, the desktop's, other processes').
      const plausibleHandle = () => {
        const bytes = Buffer.alloc(8);
        bytes.writeUInt32LE((random.below(8) << 16) | random.below(0x400));
        return bytes;
      };
      let otherWindows = 0;
      for (let i = 0; i < 10000; i += 1) {
        const value = random.chance(0.4)
          ? plausibleHandle()
          : random.chance(0.8) ? randomBytes(random, random.below(65)) : hostileValue(random, [window, child]);
        const bytes = ArrayBuffer.isView(value) && value.byteLength >= 8
          ? Buffer.from(value.buffer, value.byteOffset, 8) : null;
        const named = bytes !== null && own.has(bytes.toString('hex'));
        let answer;
        assert.doesNotThrow(() => {
          answer = addon.setWindow(value);
        }, `value ${i}`);
        assert.equal(answer, named, `value ${i}: ${bytes ? bytes.toString('hex') : typeof value}`);
        if (!named && bytes && host.isWindow(bytes)) otherWindows += 1;
      }
      // Many buffers named windows that are not top-level ones of this process: the check
      // was tried, not only the look-up.
      assert.ok(otherWindows > 10, `${otherWindows} buffers named another window`);
      assert.equal(addon.setWindow(window), true);
    });
  });
});

// The drag state machine as the module must keep it, driven alongside the real one.
class ModelModule {
  constructor(behaviourOf) {
    this.behaviourOf = behaviourOf;  // callback function -> { name, nested }
    this.installed = false;
    this.slots = [undefined, undefined];
    this.enabled = false;
    this.target = null;
    this.live = new Set();
    this.dragInProgress = false;
    this.awaitMouseUp = false;
    this.drags = 0;
    this.nextId = 1n;
  }

  referencable(value) {
    return typeof value === 'function' || typeof value === 'symbol' || (typeof value === 'object' && value !== null);
  }

  install(args) {
    this.installed = true;
    for (const slot of [0, 1]) {
      if (args.length > slot && this.slots[slot] === undefined && this.referencable(args[slot])) {
        this.slots[slot] = args[slot];
      }
    }
    return true;
  }

  setEnabled(args) {
    this.enabled = args.length === 1 && args[0] === true;
    return true;
  }

  setWindow(args) {
    const id = args.length === 1 ? fakeIdOf(args[0]) : null;
    this.target = id !== null && this.live.has(id) ? id : null;
    return this.target !== null;
  }

  call(slot, trace, plan, actOn) {
    const behaviour = this.behaviourOf(this.slots[slot]);
    if (!behaviour) return;
    trace.push(behaviour.name);
    const nested = plan[behaviour.name];
    plan[behaviour.name] = null;
    if (nested) trace.push(`nested ${actOn(this, nested)}`);
  }

  endDrag(trace, plan, actOn) {
    this.dragInProgress = false;
    this.awaitMouseUp = false;
    this.call(1, trace, plan, actOn);
  }

  deliver(event, trace, plan, actOn) {
    const windowOf = () => (event.window !== undefined && this.live.has(idOfHandle(event.window)) ? idOfHandle(event.window) : null);
    if (!this.installed) return 'dispatched';
    const window = windowOf();
    if (window === null || window !== this.target) return 'dispatched';
    if (event.type === 'up' && this.awaitMouseUp) {
      this.endDrag(trace, plan, actOn);
      return 'dispatched';
    }
    if (event.type !== 'down' || !this.enabled || this.dragInProgress || event.control) return 'dispatched';
    this.dragInProgress = true;
    this.call(0, trace, plan, actOn);
    if (windowOf() === null || event.dragRaises) {
      this.endDrag(trace, plan, actOn);
      return 'dispatched';
    }
    this.drags += 1;
    if ((event.buttonsAfterDrag & 1) !== 0) {
      this.awaitMouseUp = true;
      return 'swallowed';
    }
    this.endDrag(trace, plan, actOn);
    return 'swallowed';
  }

  releaseLeftButton(trace, plan, actOn) {
    if (this.awaitMouseUp) this.endDrag(trace, plan, actOn);
  }
}

test(`random interleavings on the fake build follow the three-state machine (seed ${seed})`, () => {
  const random = randomSource(seed + 2);
  const sessions = 40;
  const stepsPerSession = 500;
  let calls = 0;

  for (let session = 0; session < sessions; session += 1) {
    const addon = freshModule('drag-addon-fake.node');
    const model = new ModelModule((value) => behaviours.get(value));
    const handles = [];  // every handle ever made, live or not
    let trace = [];
    let plan = {};
    const history = [];

    // Callbacks record themselves, may act on the module from inside, and may throw.
    const behaviours = new Map();
    const makeCallback = (name, throws) => {
      const callback = () => {
        trace.push(name);
        const nested = plan[name];
        plan[name] = null;
        if (nested) trace.push(`nested ${actOnReal(nested)}`);
        if (throws) throw new Error(`${name} throws`);
      };
      behaviours.set(callback, { name });
      return callback;
    };
    const callbacks = [
      makeCallback('began', false), makeCallback('ended', false),
      makeCallback('began', true), makeCallback('ended', true),
    ];
    const garbage = [undefined, null, 7, 'callback', {}, Symbol('callback'), []];

    const randomHandle = () => {
      if (handles.length && random.chance(0.85)) return random.pick(handles);
      return random.chance(0.5) ? randomBytes(random, random.below(12)) : undefined;
    };
    const randomEvent = () => ({
      window: random.chance(0.9) ? randomHandle() : undefined,
      type: random.chance(0.55) ? 'down' : 'up',
      control: random.chance(0.1),
      buttonsAfterDrag: random.pick([0, 1, 1, 3, 2]),
      dragRaises: random.chance(0.1),
    });
    const randomAction = (nestedDepth) => {
      const roll = random.below(100);
      if (roll < 40) return { op: 'deliver', event: randomEvent() };
      if (roll < 52) {
        const args = random.pick([[true], [true], [false], [], [true, true], [1], ['true'], [{}]]);
        return { op: 'setEnabled', args };
      }
      if (roll < 64) return { op: 'setWindow', args: random.chance(0.05) ? [] : [randomHandle()] };
      if (roll < 72) return { op: 'createWindow' };
      if (roll < 78) return { op: 'destroyWindow' };
      if (roll < 85) return { op: 'releaseLeftButton' };
      if (roll < 87 && nestedDepth === 0) return { op: 'reset' };
      const pool = random.chance(0.7) ? callbacks : garbage;
      const args = Array.from({ length: random.below(4) }, () => random.pick(pool));
      return { op: 'install', args };
    };
    const randomPlan = () => ({
      began: random.chance(0.2) ? randomAction(1) : null,
      ended: random.chance(0.2) ? randomAction(1) : null,
    });

    // Actions on the real module and on the model; both answer with a comparable text.
    function actOnReal(action) {
      calls += 1;
      switch (action.op) {
        case 'deliver': {
          const { window, ...rest } = action.event;
          return addon.testing.deliver(window === undefined ? rest : { window, ...rest });
        }
        case 'setEnabled': return addon.setEnabled(...action.args);
        case 'setWindow': return addon.setWindow(...action.args);
        case 'install': return addon.install(...action.args);
        case 'createWindow': {
          const handle = addon.testing.createWindow();
          handles.push(handle);
          return `window ${idOfHandle(handle)}`;
        }
        case 'destroyWindow': {
          const handle = handles.length ? handles[action.index ?? 0] : undefined;
          addon.testing.destroyWindow(handle ?? Buffer.alloc(8));
          return 'destroyed';
        }
        case 'releaseLeftButton': addon.testing.releaseLeftButton(); return 'released';
        case 'reset': addon.testing.reset(); return 'reset';
        default: throw new Error(action.op);
      }
    }
    function actOnModel(m, action) {
      switch (action.op) {
        case 'deliver': return m.deliver(action.event, modelTrace, modelPlan, actOnModel);
        case 'setEnabled': return m.setEnabled(action.args);
        case 'setWindow': return m.setWindow(action.args);
        case 'install': return m.install(action.args);
        case 'createWindow': {
          const id = m.nextId;
          m.nextId += 1n;
          m.live.add(id);
          return `window ${id}`;
        }
        case 'destroyWindow': {
          const handle = handles.length ? handles[action.index ?? 0] : undefined;
          if (handle) m.live.delete(idOfHandle(handle));
          return 'destroyed';
        }
        case 'releaseLeftButton': m.releaseLeftButton(modelTrace, modelPlan, actOnModel); return 'released';
        case 'reset': m.live.clear(); m.drags = 0; return 'reset';
        default: throw new Error(action.op);
      }
    }
    let modelTrace = [];
    let modelPlan = {};

    for (let step = 0; step < stepsPerSession; step += 1) {
      const action = randomAction(0);
      if (action.op === 'destroyWindow') action.index = random.below(Math.max(handles.length, 1));
      // Nested actions pick their window when the plan is made, so both sides agree.
      const planned = randomPlan();
      for (const nested of [planned.began, planned.ended]) {
        if (nested && nested.op === 'destroyWindow') nested.index = random.below(Math.max(handles.length, 1));
      }
      history.push(action);
      // The model acts first: a window the real side creates is named by the count so far.
      modelTrace = [];
      modelPlan = { ...planned };
      const handlesBefore = handles.length;
      const expected = actOnModel(model, action);
      trace = [];
      plan = { ...planned };
      let answer;
      try {
        answer = actOnReal(action);
      } catch (error) {
        assert.fail(`an exception reached JavaScript at session ${session}, step ${step}: ${error}`);
      }
      // The model does not keep handles; the real side pushed any new one.
      if (action.op === 'createWindow') assert.equal(handles.length, handlesBefore + 1);
      const context = () => `session ${session}, step ${step}, seed ${seed}: ${JSON.stringify(history.slice(-6), (k, v) => (typeof v === 'bigint' || typeof v === 'symbol' ? String(v) : v))}`;
      assert.deepEqual({ answer, trace }, { answer: expected, trace: modelTrace }, context());
      assert.ok(model.dragInProgress || !model.awaitMouseUp);
      const seen = addon.testing.seen();
      assert.equal(seen.monitorsAdded, model.installed ? 1 : 0, context());
      assert.equal(seen.dragsStarted, model.drags, context());
    }
    // Leave nothing for a later session's events to start.
    addon.setEnabled(false);
    addon.setWindow();
  }
  assert.ok(calls > sessions * stepsPerSession);
});
