'use strict';
// Loads a drag-addon.node built in this repository, from the folder named by
// DRAG_ADDON_BUILD_DIR (for example build/release/drag-addon). No build folder is guessed:
// a sanitizer build loaded into a plain Node.js ends the process. Hosts use the package
// made by scripts/package, which carries the module.

const fs = require('node:fs');
const path = require('node:path');

const moduleFile = 'drag-addon.node';

function locate() {
  const folder = process.env.DRAG_ADDON_BUILD_DIR;
  if (!folder) {
    throw new Error(
      `drag-addon: set DRAG_ADDON_BUILD_DIR to the folder that holds ${moduleFile}, for example ` +
        'build/release/drag-addon after: cmake --preset release && cmake --build --preset release',
    );
  }
  const file = path.join(path.resolve(folder), moduleFile);
  if (!fs.existsSync(file)) {
    throw new Error(`drag-addon: ${moduleFile} is not built; looked in ${path.resolve(folder)}`);
  }
  return file;
}

module.exports = require(locate());
