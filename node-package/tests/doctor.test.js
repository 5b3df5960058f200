'use strict';
// diagnose() and `companion-native doctor` with the real programs and module of a CMake build
// (COMPANION_NATIVE_BUILD_DIR, default build/ci), each session in a Node.js of its own, as a
// host or a user runs them; and the doctor's reading of answers that only stand-in programs
// can give here (devices refused to a user, a crash, a hang).

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');
const { diagnose } = require('..');
const { allUsable, formatReport } = require('../lib/doctor');
const { fakeProgram, isRunning, privateDisplay, sleep, temporaryFolder } = require('./fakes');

const repository = path.join(__dirname, '..', '..');
const buildDir = path.resolve(process.env.COMPANION_NATIVE_BUILD_DIR || path.join(repository, 'build', 'ci'));
const agent = path.join(buildDir, 'calendar-agent', 'linux', 'calendar-agent');
const cli = path.join(__dirname, '..', 'bin', 'companion-native.js');

function onPath(program) {
  return (process.env.PATH || '').split(path.delimiter).some((folder) => fs.existsSync(path.join(folder, program)));
}

const skipBuilt =
  (process.platform !== 'linux' && 'the private calendar store and X display are Linux only') ||
  (!fs.existsSync(agent) && `no build in ${buildDir}: cmake --preset ci && cmake --build --preset ci`);
const skipDisplay = skipBuilt || (!onPath('Xvfb') && 'Xvfb is not installed (scripts/deps)');

// A private home with the given access decision (none: not asked), and a folder of programs
// that is the whole PATH: a stand-in zenity there (unless `zenity` is false) records that it
// ran, which no status request may make it do.
function session(t, { access, zenity = true } = {}) {
  const home = temporaryFolder(t, 'companion-native-doctor-');
  const bin = path.join(home, 'bin');
  fs.mkdirSync(bin);
  if (zenity) fakeProgram(bin, 'zenity', 'touch "$WORK/zenity-ran"; exit 0');
  const env = {
    PATH: bin,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    CALENDAR_AGENT_STORE: 'vdir',
    COMPANION_NATIVE_BUILD_DIR: buildDir,
    LANG: 'C.UTF-8',
  };
  if (access) {
    fs.mkdirSync(path.join(env.XDG_STATE_HOME, 'calendar-agent'), { recursive: true });
    fs.writeFileSync(path.join(env.XDG_STATE_HOME, 'calendar-agent', 'calendar-access'), `${access}\n`);
  }
  return { env, home, zenityRan: () => fs.existsSync(path.join(bin, 'zenity-ran')) };
}

// The doctor in a Node.js of its own with exactly this environment.
function doctor(env, ...args) {
  const run = spawnSync(process.execPath, [cli, 'doctor', ...args], { env, encoding: 'utf8', timeout: 20_000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

// What diagnose() gives in such a Node.js, for comparison with the command's --json.
function diagnoseIn(env) {
  const script = `require(${JSON.stringify(path.join(__dirname, '..'))}).diagnose().then((r) => console.log(JSON.stringify(r)))`;
  const run = spawnSync(process.execPath, ['-e', script], { env, encoding: 'utf8', timeout: 20_000 });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout);
}

// Compares only the keys the expectation names; a RegExp matches a string.
function assertPart(actual, expected, what) {
  for (const [key, value] of Object.entries(expected)) {
    if (value instanceof RegExp) assert.match(String(actual[key]), value, `${what}.${key}`);
    else assert.equal(actual[key], value, `${what}.${key}`);
  }
}

test('the doctor on this machine: no display, Xvfb with each access decision, a native-Wayland host', { skip: skipDisplay }, async (t) => {
  const display = await privateDisplay(t);
  const cases = [
    {
      name: 'no display, access granted',
      access: 'full',
      calendar: { usable: true, backend: 'vdir', access: 'granted', problem: null },
      sensor: { usable: false, backend: 'x11', problem: /no X display \(DISPLAY is not set\)/, fix: /graphical session/ },
      drag: { usable: false, backend: 'x11', problem: /DISPLAY is not set/, fix: /graphical session/ },
    },
    {
      name: 'Xvfb, access granted',
      access: 'full',
      env: { DISPLAY: display },
      calendar: { usable: true, access: 'granted', fix: null },
      sensor: { usable: true, backend: 'x11', problem: null, fix: null },
      drag: { usable: true, backend: 'x11', problem: null },
    },
    {
      name: 'Xvfb, access refused',
      access: 'denied',
      env: { DISPLAY: display },
      calendar: { usable: false, access: 'denied', problem: 'Calendar access was refused.', fix: /calendar-agent\/calendar-access to be asked again/ },
      sensor: { usable: true },
      drag: { usable: true },
    },
    {
      name: 'Xvfb, not asked, a dialog at hand',
      env: { DISPLAY: display },
      calendar: { usable: true, access: 'not-asked', problem: null },
      sensor: { usable: true },
      drag: { usable: true },
    },
    {
      name: 'Xvfb, not asked, no dialog program',
      zenity: false,
      env: { DISPLAY: display },
      calendar: { usable: false, access: 'not-asked', problem: /cannot be asked for: neither zenity nor kdialog is installed\.$/, fix: /echo full > ".*calendar-access"/ },
      sensor: { usable: true },
      drag: { usable: true },
    },
    {
      name: 'a native-Wayland host beside XWayland',
      access: 'full',
      env: { DISPLAY: display, WAYLAND_DISPLAY: 'wayland-doctor', ELECTRON_OZONE_PLATFORM_HINT: 'wayland', ACTIVITY_SENSOR_INPUT: 'x11' },
      calendar: { usable: true },
      sensor: { usable: true },
      drag: { usable: false, backend: 'x11', problem: /native Wayland surfaces/, fix: /app-region: drag/ },
    },
  ];
  for (const c of cases) {
    const { env, zenityRan } = session(t, c);
    const run = doctor({ ...env, ...c.env }, '--json');
    const report = JSON.parse(run.stdout);
    assert.equal(report.platform, `${process.platform}-${process.arch}`);
    assert.equal(report.sandbox, null, c.name);
    for (const part of ['calendar', 'sensor', 'drag']) assertPart(report[part], c[part], `${c.name}: ${part}`);
    const healthy = report.calendar.usable && report.sensor.usable && report.drag.usable;
    assert.equal(run.status, healthy ? 0 : 1, `${c.name}: exit status`);
    assert.equal(zenityRan(), false, `${c.name}: the status request ran the dialog`);
  }
});

test('the command prints readable blocks, and --json what diagnose() gives', { skip: skipBuilt }, (t) => {
  const { env } = session(t, { access: 'full' });
  const json = doctor(env, '--json');
  assert.deepEqual(JSON.parse(json.stdout), diagnoseIn(env));
  const readable = doctor(env);
  assert.equal(readable.status, 1);
  assert.match(readable.stdout, /^companion-native doctor on linux-\w+\n\n/);
  assert.match(readable.stdout, /\n\[ok\] calendar: usable \(vdir store, access granted\)\n/);
  assert.match(readable.stdout, /\n\[!!\] sensor: not usable \(x11 input\)\n {5}problem: The sensor cannot observe input: .*\n {5}fix: {5}\S/);
  assert.match(readable.stdout, /\n1 of 3 parts usable\.\n$/);
});

test('in a Flatpak-like sandbox each part says which permission it lacks', { skip: skipBuilt }, (t) => {
  const cases = [
    {
      name: 'a Wayland session with the Wayland socket alone, no dialog, not asked',
      zenity: false,
      info: '[Application]\nname=org.example.Host\n\n[Context]\nshared=ipc;\nsockets=wayland;\ndevices=dri;\n',
      env: { WAYLAND_DISPLAY: 'wayland-0', XDG_SESSION_TYPE: 'wayland' },
      calendar: { usable: false, access: 'not-asked', problem: /the Flatpak sandbox has neither zenity nor kdialog\.$/, fix: /echo full/ },
      sensor: { usable: false, backend: 'libinput', fix: /--device=input/ },
      drag: { usable: false, problem: /native Wayland/, fix: /app-region: drag/ },
    },
    {
      name: 'an X11 session without the X socket, access granted, the bus filtered',
      access: 'full',
      info: '[Application]\nname=org.example.Host\n\n[Context]\nsockets=pulseaudio;\n\n[Session Bus Policy]\norg.freedesktop.Notifications=talk\n',
      calendar: { usable: false, backend: 'vdir', problem: /sandbox's own folder/, fix: /--talk-name=org\.gnome\.evolution\.dataserver\.Sources5 --talk-name=org\.gnome\.evolution\.dataserver\.Calendar8/ },
      sensor: { usable: false, backend: 'x11', fix: /--socket=x11/ },
      drag: { usable: false, fix: /--socket=x11/ },
    },
    {
      name: 'access granted, the calendar service allowed',
      access: 'full',
      info: '[Application]\nname=org.example.Host\n\n[Session Bus Policy]\norg.gnome.evolution.dataserver.*=talk\n',
      calendar: { usable: true, problem: null },
    },
    {
      name: 'access granted, the calendars folder shared',
      access: 'full',
      info: '[Application]\nname=org.example.Host\n\n[Context]\nfilesystems=xdg-data/calendars;\n',
      calendar: { usable: true, problem: null },
    },
  ];
  for (const c of cases) {
    const { env, home } = session(t, c);
    fs.writeFileSync(path.join(home, '.flatpak-info'), c.info);
    const report = JSON.parse(doctor({ ...env, ...c.env, FLATPAK_ID: 'org.example.Host', COMPANION_NATIVE_SANDBOX_ROOT: home }, '--json').stdout);
    assert.equal(report.sandbox, 'flatpak', c.name);
    for (const part of ['calendar', 'sensor', 'drag']) if (c[part]) assertPart(report[part], c[part], `${c.name}: ${part}`);
  }
});

// Answers of the programs that this machine cannot bring about for real: the same lines the
// programs' own tests check, replayed by stand-ins.
test('the doctor reads what the programs answer, and what it does when they do not', { skip: process.platform !== 'linux' && 'stand-in programs are shell scripts' }, async (t) => {
  const folder = temporaryFolder(t);
  const status = (answer) => fakeProgram(folder, `agent-${Math.random().toString(36).slice(2)}`, `cat >/dev/null; echo '${answer}'`);
  const probe = (line, exit) => fakeProgram(folder, `sensor-${Math.random().toString(36).slice(2)}`, `echo '${line}' >&2; exit ${exit}`);
  const cases = [
    {
      name: 'a Wayland session, no device readable',
      sensor: probe('{"backend":"libinput","reason":"no input device of seat0 may be read (permission denied on 2 of /dev/input/event*)"}', 2),
      expected: { sensor: { usable: false, backend: 'libinput', problem: /permission denied on 2/, fix: /sudo usermod -aG input "\$USER"`, then log out and in again/ } },
    },
    {
      name: 'a seat without devices',
      sensor: probe('{"backend":"libinput","reason":"seat seat0 has no keyboard or pointer that could be opened"}', 2),
      expected: { sensor: { usable: false, fix: /Plug in a keyboard/ } },
    },
    {
      name: 'a Mac without Input Monitoring, where the probe asks nobody',
      sensor: probe('{"backend":"cgeventtap","reason":"the Input Monitoring permission is missing (System Settings, Privacy & Security)"}', 2),
      expected: { sensor: { usable: false, backend: 'cgeventtap', problem: /Input Monitoring permission is missing/, fix: /Privacy & Security, Input Monitoring; where it is not listed, .*start the sensor once/ } },
    },
    {
      name: 'a Mac process without an application',
      drag: { usable: false, backend: 'appkit', reason: 'no-application', problem: 'This process runs no AppKit application (plain Node.js or a utility process), so it has no windows to drag.' },
      expected: { drag: { usable: false, backend: 'appkit', problem: /runs no AppKit application/, fix: /main process/ } },
    },
    {
      name: 'a sensor that crashes',
      sensor: fakeProgram(folder, 'sensor-crash', 'echo "Segmentation fault" >&2; kill -SEGV $$'),
      expected: { sensor: { usable: false, backend: null, problem: /was ended by SIGSEGV/ } },
    },
    {
      name: 'EDS that cannot be reached, akonadi accepted',
      calendar: status('{"ok":true,"store":"akonadi","access":"granted","storeError":"Akonadi is not running"}'),
      expected: { calendar: { usable: false, backend: 'akonadi', problem: 'Akonadi is not running.', fix: /akonadictl start.*CALENDAR_AGENT_STORE=vdir/ } },
    },
    {
      name: 'EDS with the agent\'s own hint',
      calendar: status('{"ok":true,"store":"eds","access":"granted","storeError":"The calendar service (Evolution Data Server) is not available: the source registry did not answer in time. To use the agent\'"\'"\'s local calendar store instead, set CALENDAR_AGENT_STORE=vdir"}'),
      expected: { calendar: { problem: 'The calendar service (Evolution Data Server) is not available: the source registry did not answer in time.', fix: /CALENDAR_AGENT_STORE=vdir/ } },
    },
    {
      name: 'an agent that answers no status',
      calendar: status('{"ok":false,"error":"invalid input"}'),
      expected: { calendar: { usable: false, backend: null, access: null, accessFile: null, problem: 'The calendar agent answered no status (invalid input): it is older than this package.' } },
    },
    {
      name: 'an agent that answers nothing',
      calendar: fakeProgram(folder, 'agent-silent', 'cat >/dev/null; echo "libical.so.3: not found" >&2; exit 127'),
      expected: { calendar: { usable: false, problem: 'The calendar agent exited with status 127: libical.so.3: not found.', fix: /libraries/ } },
    },
    {
      name: 'the access file, and the hint that makes its folder',
      calendar: status('{"ok":true,"store":"vdir","access":"not-asked","askError":"Calendar access could not be asked for: no dialog","accessFile":"/home/me/st ate/calendar-access"}'),
      expected: { calendar: { usable: false, accessFile: '/home/me/st ate/calendar-access', fix: 'Grant access by hand with `mkdir -p "/home/me/st ate" && echo full > "/home/me/st ate/calendar-access"`.' } },
    },
    {
      name: 'no agent at all',
      calendar: path.join(folder, 'missing-agent'),
      expected: { calendar: { usable: false, problem: /could not be started \(spawn .*ENOENT\)/, fix: /exists and may be executed/ } },
    },
  ];
  const broken = () => ({ canDrag: () => ({ usable: false, backend: 'x11', reason: 'native-wayland', problem: 'Wayland.' }) });
  for (const c of cases) {
    const report = await diagnose(
      { calendarExecutable: c.calendar ?? status('{"ok":true,"store":"vdir","access":"granted"}'), sensorExecutable: c.sensor ?? probe('{"backend":"x11"}', 0) },
      c.drag ? () => ({ canDrag: () => c.drag }) : broken,
    );
    for (const [part, expected] of Object.entries(c.expected)) assertPart(report[part], expected, `${c.name}: ${part}`);
  }
  const unloadable = await diagnose({ calendarExecutable: status('{}'), sensorExecutable: probe('', 0) }, () => {
    throw new Error('libXi.so.6: cannot open shared object file');
  });
  assertPart(unloadable.drag, { usable: false, backend: null, problem: /could not be loaded: libXi/, fix: /X11 libraries/ }, 'drag');
  await assert.rejects(diagnose({ timeoutMs: 0 }), RangeError);
  for (const parts of [[], ['calendar', 'windows'], 'sensor']) await assert.rejects(diagnose({ parts }), RangeError, String(parts));
});

test('parts asks only the parts named; an abort ends the probes and rejects', { skip: process.platform !== 'linux' && 'stand-in programs are shell scripts' }, async (t) => {
  const folder = temporaryFolder(t);
  const counted = (name, body) => fakeProgram(folder, name, `echo $$ >>"$WORK/${name}.runs"\n${body}`);
  const agent = counted('agent', `cat >/dev/null; echo '{"ok":true,"store":"vdir","access":"granted","accessFile":"/s/calendar-access"}'`);
  const sensor = counted('sensor', `echo '{"backend":"x11"}' >&2`);
  let loads = 0;
  const load = () => {
    ++loads;
    return { canDrag: () => ({ usable: true, backend: 'x11', reason: null, problem: null }) };
  };
  const runs = (name) => (fs.existsSync(path.join(folder, `${name}.runs`)) ? fs.readFileSync(path.join(folder, `${name}.runs`), 'utf8').trim().split('\n') : []);
  const only = await diagnose({ parts: ['calendar'], calendarExecutable: agent, sensorExecutable: sensor }, load);
  assert.deepEqual(Object.keys(only), ['platform', 'sandbox', 'calendar']);
  assert.equal(only.calendar.accessFile, '/s/calendar-access');
  assert.deepEqual([runs('agent').length, runs('sensor').length, loads], [1, 0, 0]);
  const two = await diagnose({ parts: ['drag', 'sensor'], calendarExecutable: agent, sensorExecutable: sensor }, load);
  assert.deepEqual(Object.keys(two), ['platform', 'sandbox', 'sensor', 'drag']);
  assert.deepEqual([runs('agent').length, runs('sensor').length, loads], [1, 1, 1]);
  assert.match(formatReport(two), /\n2 of 2 parts usable\.\n$/);
  assert.equal(allUsable(two), true);

  // Programs that would hang until the limit are ended at the abort, with what they started.
  const hang = (name) => counted(name, 'sleep 60 & echo $! >"$WORK/' + name + '.child"; wait');
  const controller = new AbortController();
  const call = diagnose({ calendarExecutable: hang('slow-agent'), sensorExecutable: hang('slow-sensor'), timeoutMs: 60_000, signal: controller.signal }, load);
  for (let i = 0; i < 250 && !['slow-agent', 'slow-sensor'].every((name) => fs.existsSync(path.join(folder, `${name}.child`))); i++) await sleep(20);
  controller.abort(new Error('window closed'));
  await assert.rejects(call, (error) => error.name === 'AbortError' && error.code === 'ABORT_ERR' && error.cause.message === 'window closed');
  for (const name of ['slow-agent', 'slow-sensor']) {
    for (const pid of [...runs(name), fs.readFileSync(path.join(folder, `${name}.child`), 'utf8').trim()].map(Number)) {
      for (let i = 0; i < 100 && isRunning(pid); i++) await sleep(20);
      assert.equal(isRunning(pid), false, `${name}: ${pid} still runs`);
    }
  }
  // An aborted signal starts nothing.
  await assert.rejects(diagnose({ calendarExecutable: agent, sensorExecutable: sensor, signal: AbortSignal.abort() }, load), { name: 'AbortError' });
  assert.deepEqual([runs('agent').length, runs('sensor').length, loads], [1, 1, 2]);
});

test('--help and --version answer with status 0; anything else is a usage error', () => {
  const help = spawnSync(process.execPath, [cli, '--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0);
  assert.match(help.stdout, /^usage: companion-native doctor \[--json\]\n/);
  const version = spawnSync(process.execPath, [cli, '--version'], { encoding: 'utf8' });
  assert.deepEqual([version.status, version.stdout], [0, `${require('../package.json').version}\n`]);
  for (const args of [[], ['--yaml'], ['doctor', '--json', 'more'], ['--version', 'doctor']]) {
    const run = spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8' });
    assert.equal(run.status, 2, args.join(' '));
    assert.match(run.stderr, /^usage: companion-native doctor \[--json\]/);
  }
});

// The one test that waits for real: programs that never answer are ended, with what they
// started, once the limit has passed.
test('programs that hang are ended at the limit, with everything they started', { skip: process.platform !== 'linux' && 'stand-in programs are shell scripts' }, async (t) => {
  const folder = temporaryFolder(t);
  const hang = (name) => fakeProgram(folder, name, `sleep 60 & echo $! > "$WORK/${name}.child"; echo $$ > "$WORK/${name}.pid"; wait`);
  const report = await diagnose(
    { calendarExecutable: hang('agent'), sensorExecutable: hang('sensor'), timeoutMs: 300 },
    () => ({ canDrag: () => ({ usable: true, backend: 'x11', reason: null, problem: null }) }),
  );
  assertPart(report.calendar, { usable: false, problem: 'The calendar agent did not answer within 0.3 s.', fix: /session bus/ }, 'calendar');
  assertPart(report.sensor, { usable: false, problem: 'The activity sensor did not answer within 0.3 s.' }, 'sensor');
  for (const name of ['agent', 'sensor']) {
    // A program ended before it wrote its ids started nothing that could be left.
    for (const file of [`${name}.pid`, `${name}.child`].map((f) => path.join(folder, f)).filter(fs.existsSync)) {
      const pid = Number(fs.readFileSync(file, 'utf8'));
      // SIGKILL has been sent; the kernel ends the process a moment later.
      for (let i = 0; i < 100 && isRunning(pid); i++) await sleep(20);
      assert.equal(isRunning(pid), false, `${path.basename(file)} still runs`);
    }
  }
});
