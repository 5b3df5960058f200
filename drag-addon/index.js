'use strict';
// Loads the built drag-addon.node. It is looked for, in this order, in the folder named by
// DRAG_ADDON_BUILD_DIR, then in build/release/drag-addon, build/macos/drag-addon,
// build/ci/drag-addon and build/dev/drag-addon under the repository root.

const fs = require('node:fs');
const path = require('node:path');

const moduleFile = 'drag-addon.node';
const repositoryRoot = path.resolve(__dirname, '..');

function searchedFolders() {
  const folders = [];
  if (process.env.DRAG_ADDON_BUILD_DIR) folders.push(path.resolve(process.env.DRAG_ADDON_BUILD_DIR));
  for (const preset of ['release', 'macos', 'ci', 'dev']) {
    folders.push(path.join(repositoryRoot, 'build', preset, 'drag-addon'));
  }
  return folders;
}

function locate() {
  const folders = searchedFolders();
  const found = folders.map((folder) => path.join(folder, moduleFile)).find((file) => fs.existsSync(file));
  if (found) return found;
  throw new Error(
    `drag-addon: ${moduleFile} is not built; looked in ${folders.join(', ')}. ` +
      'Build it with: cmake --preset release && cmake --build --preset release',
  );
}

module.exports = require(locate());
