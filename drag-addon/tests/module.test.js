'use strict';
// Both builds load in real Node.js and their three functions answer bad arguments with
// booleans, never an exception.

const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const { buildDir, builtFile, freshModule } = require('./built_modules');

const builds = ['drag-addon.node', 'drag-addon-fake.node'];

for (const build of builds) {
  test(`${build} loads with require and with process.dlopen`, () => {
    const required = require(builtFile(build));
    const opened = { exports: {} };
    process.dlopen(opened, builtFile(build));
    for (const exports of [required, opened.exports]) {
      assert.deepEqual(
        Object.keys(exports).filter((name) => name !== 'testing'),
        ['install', 'setEnabled', 'setWindow', 'canDrag'],
      );
      for (const name of ['install', 'setEnabled', 'setWindow', 'canDrag']) {
        assert.equal(typeof exports[name], 'function');
        assert.equal(exports[name].name, name);
      }
    }
    assert.equal('testing' in required, build === 'drag-addon-fake.node');
  });

  test(`${build}: install and setEnabled return true whatever they are given`, () => {
    const addon = freshModule(build);
    const noop = () => {};
    for (const args of [[], [noop], [noop, noop], [noop, noop, noop], ['a', 1], [undefined, null]]) {
      assert.equal(addon.install(...args), true, `install(${args.length} arguments)`);
    }
    for (const args of [[], [true], [false], [true, true], ['true'], [1], [{}]]) {
      assert.equal(addon.setEnabled(...args), true, `setEnabled(${JSON.stringify(args)})`);
    }
  });

  test(`${build}: setWindow answers false for what is no window handle`, () => {
    const addon = freshModule(build);
    const cases = {
      'no argument': [],
      'two arguments': [Buffer.alloc(8), Buffer.alloc(8)],
      'a string': ['12345678'],
      'a number': [42],
      'null': [null],
      'an object': [{ length: 8 }],
      'a buffer of 7 bytes': [Buffer.alloc(7, 0x11)],
      'an empty buffer': [Buffer.alloc(0)],
      'a typed array that is no buffer': [new Uint8Array(8)],
      'bytes that name no window': [Buffer.from('ffffffffffffffff', 'hex')],
    };
    for (const [name, args] of Object.entries(cases)) {
      assert.equal(addon.setWindow(...args), false, name);
    }
  });
}

test('index.js loads the shipped module', () => {
  const addon = require('..');
  assert.deepEqual(Object.keys(addon), ['install', 'setEnabled', 'setWindow', 'canDrag']);
  const output = execFileSync(process.execPath, ['-e', "require('./drag-addon'); console.log('ok')"], {
    cwd: path.join(__dirname, '..', '..'),
    env: { ...process.env, DRAG_ADDON_BUILD_DIR: buildDir },
  });
  assert.equal(output.toString().trim(), 'ok');
});

test('index.js names the missing file when the module is not built, and guesses no build folder', () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'drag-addon-unbuilt-'));
  try {
    const copy = path.join(folder, 'module', 'index.js');
    fs.mkdirSync(path.dirname(copy));
    fs.copyFileSync(path.join(__dirname, '..', 'index.js'), copy);
    const result = spawnSync(process.execPath, ['-e', `require(${JSON.stringify(copy)})`], {
      env: { ...process.env, DRAG_ADDON_BUILD_DIR: path.join(folder, 'nothing') },
    });
    assert.notEqual(result.status, 0);
    const message = result.stderr.toString();
    assert.match(message, /drag-addon\.node is not built/);
    // The folder as written: its separators (backslashes on Windows) and dots taken literally.
    assert.match(message, new RegExp(path.join(folder, 'nothing').replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')));

    // Without the variable nothing is searched, even with built modules in the usual places.
    const unset = { ...process.env };
    delete unset.DRAG_ADDON_BUILD_DIR;
    const guessed = spawnSync(process.execPath, ['-e', "require('./drag-addon')"], {
      cwd: path.join(__dirname, '..', '..'),
      env: unset,
    });
    assert.notEqual(guessed.status, 0);
    assert.match(guessed.stderr.toString(), /set DRAG_ADDON_BUILD_DIR/);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
