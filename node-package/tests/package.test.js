'use strict';
// The packed tarball as a host meets it: installed with npm into an empty project, install
// scripts off, and used there with the real programs and the real module. The tarball is
// the one scripts/package made (COMPANION_PACKAGE_TARBALL, default dist/<name>-<version>.tgz).

const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const { createRequire } = require('node:module');
const os = require('node:os');
const path = require('node:path');
const test = require('node:test');
const { isRunning, packedTarball, privateDisplay, sleep, xtestInjectProgram } = require('./fakes');
const { tsc, typeCheck } = require('./typecheck');

const repository = path.join(__dirname, '..', '..');
const manifest = require('../package.json');
const tarball = packedTarball();
// XTest input for the sensor's record; scripts/package builds it beside the programs.
const inject = xtestInjectProgram();
const tag = `${process.platform}-${process.arch}`;

// Without the variable a missing tarball means "not packed yet"; with it, a failure.
// On macOS the real agent would reach the user's own calendars: the private store is Linux's.
const skip =
  (process.platform !== 'linux' && 'the private calendar store and X display are Linux only') ||
  (!process.env.COMPANION_PACKAGE_TARBALL && !fs.existsSync(tarball) && `no ${path.relative(repository, tarball)}: run scripts/package`);

function onPath(program) {
  return (process.env.PATH || '').split(path.delimiter).some((folder) => fs.existsSync(path.join(folder, program)));
}

// A private calendar store with the given access decision.
function privateStore(root, access) {
  // The client adds these to its own environment; undefined leaves a variable out.
  const env = {
    HOME: root,
    XDG_DATA_HOME: path.join(root, 'data'),
    XDG_STATE_HOME: path.join(root, 'state'),
    TZ: 'UTC',
    // The local store, never a calendar service of the session running the test.
    CALENDAR_AGENT_STORE: 'vdir',
    DISPLAY: undefined,
    WAYLAND_DISPLAY: undefined,
  };
  fs.mkdirSync(path.join(env.XDG_STATE_HOME, 'calendar-agent'), { recursive: true });
  fs.writeFileSync(path.join(env.XDG_STATE_HOME, 'calendar-agent', 'calendar-access'), `${access}\n`);
  return env;
}

test('the packed package, installed into an empty project', { skip }, async (t) => {
  delete process.env.COMPANION_NATIVE_BUILD_DIR;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'companion-native-package-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));
  const project = path.join(work, 'host');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"host","version":"1.0.0","private":true}');
  execFileSync('npm', ['install', tarball, '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline'], {
    cwd: project,
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  const installed = path.join(project, 'node_modules', manifest.name);
  const { calendar, sensor, drag } = createRequire(path.join(project, 'index.js'))(manifest.name);

  await t.test('it holds the module and the programs for this platform, and no test build', () => {
    const listing = execFileSync('tar', ['-tzvf', tarball], { encoding: 'utf8' });
    assert.match(listing, new RegExp(`^-rw\\S* .* package/prebuilds/${tag}/drag-addon\\.node$`, 'm'));
    for (const program of ['calendar-agent', 'activity-sensor']) {
      assert.match(listing, new RegExp(`^-rwx\\S* .* package/programs/${tag}/${program}$`, 'm'));
    }
    assert.doesNotMatch(listing, /fake|test|\.map$/);
    const shipped = require(path.join(installed, 'package.json'));
    // Its manifest names every architecture it carries programs and a module for (linux-arm64
    // too, where scripts/package could cross-build it), and only those.
    const carried = (folder) =>
      [...listing.matchAll(new RegExp(`package/${folder}/${process.platform}-([^/]+)/`, 'g'))].map((m) => m[1]);
    const architectures = [...new Set(carried('programs'))].sort();
    assert.deepEqual([...new Set(carried('prebuilds'))].sort(), architectures);
    // And every system: win32 too, where scripts/package could cross-build win32-x64.
    const systems = [...new Set([...listing.matchAll(/package\/programs\/([a-z0-9]+)-[^/]+\//g)].map((m) => m[1]))];
    assert.deepEqual([[...shipped.os].sort(), [...shipped.cpu].sort()], [systems.sort(), architectures]);
    assert.ok(architectures.includes(process.arch));
    assert.deepEqual(shipped.binary, { napi_versions: [8] });
    for (const entry of ['.', './calendar', './sensor', './drag']) {
      assert.ok(shipped.exports[entry].require && shipped.exports[entry].import, entry);
    }
    for (const key of ['files', 'engines', 'main', 'types']) assert.ok(shipped[key], key);
    for (const file of fs.readdirSync(path.join(installed, 'programs', tag))) {
      const needed = execFileSync('readelf', ['-d', path.join(installed, 'programs', tag, file)], { encoding: 'utf8' });
      assert.doesNotMatch(needed, /lib(asan|ubsan)/, file);
    }
  });

  await t.test('it licenses and documents itself without the repository', () => {
    const read = (file) => fs.readFileSync(path.join(installed, file), 'utf8');
    assert.equal(require(path.join(installed, 'package.json')).license, 'MIT');
    assert.match(read('LICENSE'), /^MIT License\n\nCopyright \(c\) .*\n\nPermission is hereby granted, free of charge/);
    // The licences of what is built in, as their packages give them.
    const notices = read('THIRD-PARTY-NOTICES');
    for (const name of ['utf8proc', 'nlohmann-json', 'libstdc++']) assert.match(notices, new RegExp(`^==== .*${name.replace(/\+/g, '\\+')}.*====$`, 'm'), name);
    assert.match(notices, /GCC RUNTIME LIBRARY EXCEPTION/i);
    assert.ok((notices.match(/Permission is hereby granted/g) ?? []).length >= 2, 'the MIT texts of utf8proc and nlohmann-json');
    assert.match(read('CHANGELOG.md'), /^## 0\.1\.0$/m);
    // Everything the README and the types point to ships with them.
    const readme = read('README.md');
    assert.doesNotMatch(readme, /repository's README|In this repository|scripts\/|tests\//);
    const documents = [readme, ...['index.d.ts', 'calendar/index.d.ts', 'sensor/index.d.ts', 'drag/index.d.ts'].map(read)];
    for (const text of documents) {
      for (const [, target] of text.matchAll(/\]\(([^)#\s]+)[^)]*\)/g)) {
        if (/^[a-z]+:/.test(target)) continue;
        assert.ok(fs.existsSync(path.join(installed, target)), `a link to ${target}, which does not ship`);
      }
    }
    for (const section of ['CALENDAR_AGENT_STORE', 'calendar-access', '--device=input', 'snap connect', 'Wayland', 'Versions']) {
      assert.ok(readme.includes(section), `the README says nothing of ${section}`);
    }
  });

  await t.test('require and import give the same named exports, one instance', () => {
    const script = `
      import { calendar, sensor, drag } from '${manifest.name}';
      import { createRequire } from 'node:module';
      const required = createRequire(import.meta.url)('${manifest.name}');
      console.log(JSON.stringify({
        names: Object.keys(required),
        same: calendar === required.calendar && sensor === required.sensor && drag === required.drag,
        functions: [calendar.importEvents, calendar.exportEvent, sensor.start, drag.install, drag.setEnabled, drag.setWindow]
          .map((f) => typeof f),
      }));`;
    const output = execFileSync(process.execPath, ['--input-type=module', '-e', script], { cwd: project, encoding: 'utf8' });
    assert.deepEqual(JSON.parse(output), {
      names: ['calendar', 'sensor', 'drag', 'diagnose', 'CalendarError', 'SensorError'],
      same: true,
      functions: Array(6).fill('function'),
    });
  });

  await t.test('a weekly event exported into a private store reads back with importEvents', async () => {
    const env = privateStore(path.join(work, 'granted'), 'full');
    const day = 86_400_000;
    const startDateMs = Math.ceil(Date.now() / 3_600_000) * 3_600_000 + day;
    await calendar.exportEvent({ title: 'Weekly review', startDateMs, recurrence: 'weekly', weeklyDays: [1, 3] }, { env });
    const events = await calendar.importEvents({ daysAhead: 15 }, { env });
    assert.ok(events.length >= 4, JSON.stringify(events));
    assert.equal(events[0].startMs, startDateMs);
    for (const event of events) {
      assert.equal(event.title, 'Weekly review');
      assert.equal(event.id, events[0].id);
      assert.equal(event.isAllDay, false);
      assert.equal(event.start.getTime(), event.startMs);
    }
    for (const event of events.slice(1)) assert.ok([1, 3].includes(event.start.getUTCDay()), event.start.toISOString());
  });

  await t.test("the real agent's refusals and failures arrive as error codes", async () => {
    const denied = privateStore(path.join(work, 'denied'), 'denied');
    await assert.rejects(calendar.importEvents({}, { env: denied }), {
      code: 'permission-disabled',
      exitCode: 1,
      agentError: 'calendar_permission_disabled',
    });
    const granted = privateStore(path.join(work, 'untitled'), 'full');
    await assert.rejects(calendar.exportEvent({ startDateMs: Date.now() }, { env: granted }), {
      code: 'invalid-request',
      exitCode: 0,
      agentError: 'invalid export request',
    });
    await assert.rejects(calendar.importEvents({}, { env: granted, executable: path.join(work, 'no-such-agent') }), {
      code: 'agent-not-runnable',
    });
    // Not yet decided, and no graphical session to ask in.
    const undecided = privateStore(path.join(work, 'undecided'), 'not-yet');
    await assert.rejects(calendar.importEvents({}, { env: undecided }), (error) => {
      assert.equal(error.code, 'permission-unavailable');
      assert.match(error.message, /^Calendar access could not be asked for: there is no graphical session/);
      return true;
    });
  });

  await t.test('the sensor ends with no-display without a display, and says why on this platform', async () => {
    const env = { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, XDG_SESSION_TYPE: undefined, ACTIVITY_SENSOR_INPUT: 'x11' };
    const running = sensor.start({ env });
    const end = await new Promise((resolve) => running.once('end', resolve));
    assert.equal(end.reason, 'no-display');
    assert.equal(end.exitCode, 2);
    assert.match(end.stderr, /^Unable to create macOS event tap/);
    assert.deepEqual(end.probe, { backend: 'x11', reason: 'there is no X display (DISPLAY is not set)' });
    await assert.rejects(running[Symbol.asyncIterator]().next(), (error) => {
      assert.equal(error.reason, 'there is no X display (DISPLAY is not set)');
      assert.equal(error.message, 'activity-sensor cannot observe input (it exited with status 2): there is no X display (DISPLAY is not set)');
      assert.doesNotMatch(error.message, /macOS/);
      return true;
    });
  });

  await t.test('on a private display the sensor reports injected motion, then stops', { skip: !onPath('Xvfb') && 'Xvfb is not installed (scripts/deps)' }, async (t) => {
    assert.ok(fs.existsSync(inject), `${inject} is not built`);
    const display = await privateDisplay(t);
    const env = { ...process.env, DISPLAY: display };
    const running = sensor.start({ env });
    let ended = null;
    running.once('end', (end) => (ended = end));
    let record = null;
    running.once('record', (first) => (record = first));
    // The sensor may not listen yet when the first moves arrive: move until it reports one.
    for (let i = 0; i < 50 && !record && !ended; ++i) {
      execFileSync(inject, ['rel', '7', '5', 'sleep', '20', 'rel', '-7', '-5'], { env });
      await sleep(100);
    }
    assert.equal(ended, null, `the sensor ended: ${JSON.stringify(ended)}`);
    assert.equal(record && record.type, 'mouse');
    assert.equal(typeof record.mouseSpeed, 'number');
    const end = await running.stop();
    assert.equal(end.reason, 'stopped');
    assert.throws(() => process.kill(running.pid, 0), { code: 'ESRCH' });
  });

  await t.test('a host killed while its sensor is idle leaves no sensor running', { skip: !onPath('Xvfb') && 'Xvfb is not installed (scripts/deps)' }, async (t) => {
    assert.ok(fs.existsSync(inject), `${inject} is not built`);
    const display = await privateDisplay(t);
    const env = { ...process.env, DISPLAY: display };
    // The host prints the sensor's process id at its first record, then waits.
    const script = `
      const { sensor } = require('${manifest.name}');
      const running = sensor.start();
      running.once('record', () => console.log(running.pid));
      running.once('end', (end) => { console.error(JSON.stringify(end)); process.exit(1); });`;
    const host = spawn(process.execPath, ['-e', script], { cwd: project, env, stdio: ['ignore', 'pipe', 'inherit'] });
    t.after(() => host.kill('SIGKILL'));
    let printed = '';
    host.stdout.on('data', (chunk) => (printed += chunk));
    for (let i = 0; i < 50 && !printed.includes('\n') && host.exitCode === null; ++i) {
      execFileSync(inject, ['rel', '7', '5', 'sleep', '20', 'rel', '-7', '-5'], { env });
      await sleep(100);
    }
    const pid = Number(printed.trim());
    assert.ok(pid > 0, `the host's sensor reported nothing (${host.exitCode})`);
    // Idle: nothing injected from here on.
    await sleep(300);
    assert.ok(isRunning(pid), 'the sensor ended before its host');
    host.kill('SIGKILL');
    await new Promise((resolve) => host.once('exit', resolve));
    const killedAt = Date.now();
    while (isRunning(pid) && Date.now() - killedAt < 1000) await sleep(10);
    assert.equal(isRunning(pid), false, 'the sensor still runs a second after its host was killed');
    t.diagnostic(`the sensor ended within ${Date.now() - killedAt} ms of its host's death`);
  });

  await t.test('the drag module loads and install() answers true', () => {
    assert.deepEqual(Object.keys(drag), ['install', 'setEnabled', 'setWindow', 'canDrag']);
    assert.equal(createRequire(path.join(project, 'index.js'))(`${manifest.name}/drag`), drag);
    assert.equal(drag.install(() => {}, () => {}), true);
    assert.equal(drag.setWindow(Buffer.alloc(4)), false);
  });

  await t.test('npx companion-native doctor answers with the packaged programs', () => {
    const env = { ...process.env, ...privateStore(path.join(work, 'doctor'), 'full') };
    for (const name of Object.keys(env)) if (env[name] === undefined) delete env[name];
    const run = spawnSync('npx', ['--no-install', 'companion-native', 'doctor', '--json'], { cwd: project, env, encoding: 'utf8' });
    assert.equal(run.status, 1, run.stderr);
    const report = JSON.parse(run.stdout);
    assert.deepEqual(
      [report.calendar.usable, report.calendar.backend, report.calendar.access, report.sensor.backend, report.drag.backend],
      [true, 'vdir', 'granted', 'x11', 'x11'],
    );
    assert.match(report.sensor.problem, /DISPLAY is not set/);
  });

  await t.test('tsc --strict accepts the consumers against the installed types', { skip: !fs.existsSync(tsc) && 'TypeScript is not installed (scripts/deps)' }, () => {
    const { status, output } = typeCheck(project);
    assert.equal(status, 0, output);
  });
});
