'use strict';
// The drag module, opened the first time one of its functions is called (or when the host
// asks for companion-native/drag), so that a host that never drags never loads it. From
// npm, node-gyp-build picks prebuilds/<platform>-<arch>/ (and, in a packaged Electron
// application, the copy unpacked beside app.asar). An install prefix carries no npm
// dependencies, so there the same file is named directly.

const fs = require('node:fs');
const path = require('node:path');
const { buildDir, builtPaths, carriedPlatforms, missingBuildHint, packageRoot, platformTag } = require('./programs');

// Every failure to open the module carries a code: 'unsupported-platform' (the package
// carries builds for other platforms only), 'not-built' (a folder without a built module) or
// 'load-failed' (the module is there and did not load; `cause` says why).
function loadError(code, message, cause) {
  const error = new Error(`companion-native: ${message}`, cause ? { cause } : undefined);
  error.code = code;
  return error;
}

function loaded(load) {
  try {
    return load();
  } catch (error) {
    throw loadError('load-failed', `the drag module could not be loaded: ${error.message.split('\n')[0]}`, error);
  }
}

function loadWithoutNodeGypBuild() {
  return loaded(() => require(path.join(packageRoot, 'prebuilds', platformTag, 'drag-addon.node')));
}

function open() {
  const folder = buildDir();
  if (folder) return loaded(() => require(path.join(folder, ...builtPaths['drag-addon.node'])));
  const carried = carriedPlatforms('prebuilds');
  if (carried.length && !carried.includes(platformTag)) {
    throw loadError('unsupported-platform', missingBuildHint('prebuilds'));
  }
  let nodeGypBuild;
  try {
    nodeGypBuild = require('node-gyp-build');
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    return loadWithoutNodeGypBuild();
  }
  // The source folder of the package carries no module until scripts/package has made one;
  // nor does the output folder of a bundler that took the package in.
  if (!fs.existsSync(path.join(packageRoot, 'prebuilds'))) {
    throw loadError(
      'not-built',
      `${packageRoot} holds no built module; make the package with scripts/package, ` +
        'or set COMPANION_NATIVE_BUILD_DIR to a CMake build folder (such as build/ci). ' +
        'When the main process is bundled (esbuild, webpack, Vite), keep companion-native external.',
    );
  }
  return loaded(() => nodeGypBuild(packageRoot));
}

let addon = null;

// Opens the module once; a failure is thrown again at each later call.
function loadDrag() {
  addon = addon ?? open();
  return addon;
}

const drag = {
  install: (...args) => loadDrag().install(...args),
  setEnabled: (...args) => loadDrag().setEnabled(...args),
  setWindow: (...args) => loadDrag().setWindow(...args),
  canDrag: (...args) => loadDrag().canDrag(...args),
};

module.exports = { drag, loadDrag };
