'use strict';
// Where the package's two programs and its module are: in the package's own folder (from npm
// or an install prefix), beside app.asar in a packaged Electron application, or in a CMake
// build folder named by COMPANION_NATIVE_BUILD_DIR while developing.

const fs = require('node:fs');
const path = require('node:path');

const packageRoot = path.join(__dirname, '..');
const platformTag = `${process.platform}-${process.arch}`;
const buildDirVariable = 'COMPANION_NATIVE_BUILD_DIR';

// Where each target lands in a CMake build folder.
const builtPaths = {
  'calendar-agent': ['calendar-agent', process.platform === 'darwin' ? 'macos' : 'linux', 'calendar-agent'],
  'activity-sensor': ['activity-sensor', 'activity-sensor'],
  'drag-addon.node': ['drag-addon', 'drag-addon.node'],
};

// A program cannot be spawned from inside an asar archive; packagers unpack it into the
// folder of the same name with ".unpacked" added, beside the archive.
function outsideArchive(file) {
  const parts = file.split(path.sep);
  const archive = parts.findIndex((part, i) => part.endsWith('.asar') && i < parts.length - 1);
  if (archive < 0) return file;
  parts[archive] += '.unpacked';
  return parts.join(path.sep);
}

function buildDir(env = process.env) {
  const folder = env[buildDirVariable];
  return folder ? path.resolve(folder) : null;
}

// A program's file name on `platform`: Windows's programs end in .exe.
function programFile(name, platform = process.platform) {
  return platform === 'win32' ? `${name}.exe` : name;
}

// The path of `name` ('calendar-agent' or 'activity-sensor'): the caller's own `executable`
// first, then the development build folder, then the package's copy.
function programPath(name, executable, env = process.env) {
  if (executable) return path.resolve(executable);
  const folder = buildDir(env);
  if (folder) return programFile(path.join(folder, ...builtPaths[name]));
  return outsideArchive(path.join(packageRoot, 'programs', platformTag, programFile(name)));
}

// --- unsupported calendar: no calendar store on Windows can be read without package
// identity, so the package carries no agent there.
function calendarUnsupportedReason(platform = process.platform) {
  if (platform !== 'win32') return null;
  return 'the calendar is not available on Windows: its calendar store cannot be read without package identity, so companion-native carries no calendar agent for it';
}
// --- end unsupported calendar

// Added to a failure to start the package's own copy of a program: a bundled main process
// looks for it beside the bundle.
const bundlingHint =
  'when the main process is bundled (esbuild, webpack, Vite), keep companion-native external so that it finds its programs';

// The platforms whose builds the package carries in `folder` ('programs' or 'prebuilds'):
// none where it carries no builds at all (its source folder, or a bundle's output folder).
function carriedPlatforms(folder, root = packageRoot) {
  try {
    return fs.readdirSync(outsideArchive(path.join(root, folder))).sort();
  } catch {
    return [];
  }
}

// Added to a failure to find the package's own copy in `folder`: the platforms that it
// carries when this one is not among them, else the word on bundling.
function missingBuildHint(folder, root = packageRoot) {
  const carried = carriedPlatforms(folder, root);
  if (carried.length && !carried.includes(platformTag)) {
    return `companion-native carries no build for ${platformTag}, only for ${carried.join(', ')}`;
  }
  return bundlingHint;
}

// Whether `programPath` gives the package's own copy.
function isPackaged(executable, env = process.env) {
  return !executable && !buildDir(env);
}

module.exports = {
  buildDir,
  builtPaths,
  bundlingHint,
  calendarUnsupportedReason,
  carriedPlatforms,
  isPackaged,
  missingBuildHint,
  outsideArchive,
  packageRoot,
  platformTag,
  programFile,
  programPath,
};
