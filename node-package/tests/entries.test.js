'use strict';
// The package's entries as a host loads them by name: the root and companion-native/calendar,
// /sensor and /drag, from CommonJS and from an ES module, with a drag module that cannot load.

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { temporaryFolder } = require('./fakes');

// A project with the package in its node_modules, and a build folder whose drag module is
// not a shared object at all.
function project(t) {
  const folder = temporaryFolder(t);
  fs.mkdirSync(path.join(folder, 'node_modules'));
  fs.symlinkSync(path.join(__dirname, '..'), path.join(folder, 'node_modules', 'companion-native'));
  fs.mkdirSync(path.join(folder, 'build', 'drag-addon'), { recursive: true });
  fs.writeFileSync(path.join(folder, 'build', 'drag-addon', 'drag-addon.node'), 'not a module');
  return folder;
}

function host(folder, script, type) {
  const env = { ...process.env, COMPANION_NATIVE_BUILD_DIR: path.join(folder, 'build') };
  const file = path.join(folder, `host.${type}`);
  fs.writeFileSync(file, script);
  return spawnSync(process.execPath, [file], { cwd: folder, env, encoding: 'utf8' });
}

function run(folder, script, type) {
  const result = host(folder, script, type);
  assert.equal(result.status, 0, result.stderr);
  return JSON.parse(result.stdout);
}

test('the calendar and the sensor load without the drag module; drag fails only when used', (t) => {
  const folder = project(t);
  const required = run(
    folder,
    `
    const native = require('companion-native');
    const calendar = require('companion-native/calendar');
    const sensor = require('companion-native/sensor');
    const failure = (f) => { try { f(); return null; } catch (error) { return [error.code, error.cause && error.cause.code]; } };
    console.log(JSON.stringify({
      names: Object.keys(native),
      same: native.calendar === calendar && native.sensor === sensor,
      errors: native.CalendarError === calendar.CalendarError && native.SensorError === sensor.SensorError,
      calendar: Object.keys(calendar),
      sensor: Object.keys(sensor),
      drag: Object.keys(native.drag),
      install: failure(() => native.drag.install()),
      subpath: failure(() => require('companion-native/drag')),
    }));`,
    'cjs',
  );
  assert.deepEqual(required, {
    names: ['calendar', 'sensor', 'drag', 'diagnose', 'CalendarError', 'SensorError'],
    same: true,
    errors: true,
    calendar: ['importEvents', 'exportEvent', 'CalendarError'],
    sensor: ['start', 'ActivitySensor', 'SensorError'],
    drag: ['install', 'setEnabled', 'setWindow', 'canDrag'],
    install: ['load-failed', 'ERR_DLOPEN_FAILED'],
    subpath: ['load-failed', 'ERR_DLOPEN_FAILED'],
  });

  const imported = run(
    folder,
    `
    import native, { calendar, sensor, drag, CalendarError } from 'companion-native';
    import { importEvents, CalendarError as SameError } from 'companion-native/calendar';
    import { start } from 'companion-native/sensor';
    console.log(JSON.stringify({
      same: native.calendar === calendar && calendar.importEvents === importEvents && sensor.start === start,
      error: CalendarError === SameError && new CalendarError('store', 'x') instanceof Error,
      drag: typeof drag.install,
    }));`,
    'mjs',
  );
  assert.deepEqual(imported, { same: true, error: true, drag: 'function' });
  // Asked for by name, the module is opened on import. (Statically: Node.js 20 reports a
  // failed dynamic import of it twice, as a rejection and as an uncaught error.)
  const dragOnly = host(folder, "import { install } from 'companion-native/drag';", 'mjs');
  assert.notEqual(dragOnly.status, 0);
  assert.match(dragOnly.stderr, /the drag module could not be loaded/);
  assert.match(dragOnly.stderr, /ERR_DLOPEN_FAILED/);
});
