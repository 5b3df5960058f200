'use strict';
// Where the JavaScript tests find the built modules, and fresh instances of them.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const buildDir = path.resolve(
  process.env.DRAG_ADDON_BUILD_DIR || path.join(__dirname, '..', '..', 'build', 'ci', 'drag-addon'),
);

function builtFile(name) {
  const file = path.join(buildDir, name);
  if (!fs.existsSync(file)) throw new Error(`${file} is not built (set DRAG_ADDON_BUILD_DIR)`);
  return file;
}

let copies = 0;

// A module instance with state of its own: a copy of the file under another name is a second
// shared object to the dynamic loader, so it starts from a freshly loaded state.
function freshModule(name) {
  const copy = path.join(os.tmpdir(), `drag-addon-test-${process.pid}-${++copies}-${name}`);
  fs.copyFileSync(builtFile(name), copy);
  try {
    const module = { exports: {} };
    process.dlopen(module, copy);
    return module.exports;
  } finally {
    // Windows keeps a loaded DLL's file: there the copy stays in the temporary folder.
    if (process.platform !== 'win32') fs.rmSync(copy, { force: true });
  }
}

module.exports = { buildDir, builtFile, freshModule };
