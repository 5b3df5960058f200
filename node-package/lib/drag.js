'use strict';
// The drag module itself. From npm, node-gyp-build picks prebuilds/<platform>-<arch>/ (and,
// in a packaged Electron application, the copy unpacked beside app.asar). An install
// prefix carries no npm dependencies, so there the same file is named directly.

const path = require('node:path');
const { buildDir, builtPaths, packageRoot, platformTag } = require('./programs');

function loadWithoutNodeGypBuild() {
  return require(path.join(packageRoot, 'prebuilds', platformTag, 'drag-addon.node'));
}

function load() {
  const folder = buildDir();
  if (folder) return require(path.join(folder, ...builtPaths['drag-addon.node']));
  let nodeGypBuild;
  try {
    nodeGypBuild = require('node-gyp-build');
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    return loadWithoutNodeGypBuild();
  }
  return nodeGypBuild(packageRoot);
}

module.exports = load();
