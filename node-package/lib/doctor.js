'use strict';
// diagnose(): whether each part works in this process's session, and what to do when not.
// The answers come from the parts themselves: the agent's status request, the sensor's probe
// and the drag module's canDrag(), run at once; this file only turns them into sentences and
// adds what a sandbox withholds.

const { spawn } = require('node:child_process');
const { abortError } = require('./agent');
const { childEnv } = require('./child');
const { loadDrag } = require('./drag');
const { bundlingHint, carriedPlatforms, isPackaged, platformTag, programPath } = require('./programs');
const { detectSandbox, talksTo } = require('./sandbox');

// Each probe's own limit; all three run at once, so that the whole takes no longer.
const defaultTimeoutMs = 2500;
const outputLimit = 64 * 1024;

const edsBusNames = ['org.gnome.evolution.dataserver.Sources5', 'org.gnome.evolution.dataserver.Calendar8'];
const inputGroupFix =
  'Add the user to the input group with `sudo usermod -aG input "$USER"`, then log out and in again (groups apply at a new login).';
const waylandDragFix =
  'Give the title area the CSS `app-region: drag` (`-webkit-app-region: drag`), which Chromium supports on Wayland, or start the host on XWayland with `--ozone-platform=x11`.';

// One run of a program with the group it starts: the whole group is killed at the limit or
// at an abort of `signal`, and again once the program has ended, so that nothing of it is
// left behind.
function runProbe(file, args, input, { env, extendEnv, timeoutMs, signal }) {
  return new Promise((resolve) => {
    let child;
    try {
      child = spawn(file, args, {
        env: childEnv(env, extendEnv),
        stdio: ['pipe', 'pipe', 'pipe'],
        detached: true,
        windowsHide: true,
      });
    } catch (error) {
      resolve({ error });
      return;
    }
    const output = { stdout: '', stderr: '' };
    for (const name of ['stdout', 'stderr']) {
      child[name].setEncoding('utf8');
      child[name].on('data', (chunk) => {
        if (output[name].length < outputLimit) output[name] += chunk.slice(0, outputLimit - output[name].length);
      });
    }
    let error = null;
    let timedOut = false;
    let aborted = false;
    const killGroup = () => {
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // the group is empty
      }
    };
    child.on('error', (cause) => {
      error = error ?? cause;
    });
    child.stdin.on('error', () => {});
    child.stdin.end(input);
    const cut = () => {
      killGroup();
      for (const stream of [child.stdin, child.stdout, child.stderr]) stream.destroy();
    };
    const timer = setTimeout(() => {
      timedOut = true;
      cut();
    }, timeoutMs);
    const onAbort = () => {
      aborted = true;
      if (child.pid !== undefined) cut();
    };
    if (signal) signal.addEventListener('abort', onAbort, { once: true });
    child.on('close', (exitCode, exitSignal) => {
      clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', onAbort);
      if (child.pid !== undefined) killGroup();
      resolve({ error: child.pid === undefined ? error : null, exitCode, signal: exitSignal, timedOut, aborted, ...output });
    });
  });
}

function seconds(ms) {
  return `${Math.round(ms / 100) / 10} s`;
}

// Where the package carries builds for other platforms only: no fix but another platform.
function noBuildHere(name, folder) {
  const carried = carriedPlatforms(folder);
  if (!carried.length || carried.includes(platformTag)) return null;
  return {
    problem: `companion-native carries no build of ${name} for ${platformTag}.`,
    fix: `Run the host on a platform that the package carries a build for: ${carried.join(', ')}.`,
  };
}

// Why a probe's program gave no answer at all, as a problem and a fix.
function notAnswered(name, run, file, packaged, timeoutMs) {
  if (run.timedOut) return { problem: `${name} did not answer within ${seconds(timeoutMs)}.` };
  if (run.error && packaged && run.error.code === 'ENOENT') {
    const elsewhere = noBuildHere(name.replace(/^The /, 'the '), 'programs');
    if (elsewhere) return elsewhere;
  }
  if (run.error) {
    const fix = packaged && run.error.code === 'ENOENT'
      ? `Reinstall companion-native; ${bundlingHint}.`
      : `Check that ${file} exists and may be executed.`;
    return { problem: `${name} could not be started (${run.error.message}).`, fix };
  }
  const how = run.signal ? `was ended by ${run.signal}` : `exited with status ${run.exitCode}`;
  const line = run.stderr.split('\n').find((text) => text.trim() !== '')?.trim();
  return {
    problem: `${name} ${how}${line ? `: ${line}` : ''}.`,
    fix: 'Check that the libraries it needs are installed (the X11 libraries, libdbus, libical).',
  };
}

function sentence(text) {
  const trimmed = text.trim();
  return /[.!?]$/.test(trimmed) ? trimmed : `${trimmed}.`;
}

// --- calendar

function parseStatus(stdout) {
  try {
    const answer = JSON.parse(stdout);
    if (answer && answer.ok === true && typeof answer.store === 'string' && typeof answer.access === 'string') {
      return answer;
    }
  } catch {
    // not an answer
  }
  return null;
}

// The error of a response that is no status: an agent that does not know the request.
function refusalOf(stdout) {
  try {
    const answer = JSON.parse(stdout);
    if (answer && answer.ok === false && typeof answer.error === 'string') return answer.error;
  } catch {
    // not a response
  }
  return null;
}

// The agent's store error without its own hint, which the fix repeats.
function storeProblem(text) {
  return sentence(text.split(/\.\s+To use the agent's local calendar store instead/)[0]);
}

function storeFix(store) {
  if (store === 'eds') {
    return 'Start or repair Evolution Data Server (its source registry and calendar factory on the session bus), or set CALENDAR_AGENT_STORE=vdir to use the local calendar store instead.';
  }
  if (store === 'akonadi') {
    return 'Start Akonadi (`akonadictl start`), or set CALENDAR_AGENT_STORE=vdir to use the local calendar store instead.';
  }
  return 'Set CALENDAR_AGENT_STORE=vdir to use the local calendar store instead.';
}

function grantByHand(file) {
  return file ? `Grant access by hand with \`mkdir -p "${file.replace(/\/[^/]*$/, '')}" && echo full > "${file}"\`.` : null;
}

// A sandbox hides the desktop's calendar service; the local store is then the sandbox's own.
function sandboxCalendar(sandbox, status) {
  if (!sandbox || status.store !== 'vdir') return null;
  if (sandbox.kind === 'flatpak') {
    const missing = edsBusNames.filter((name) => !talksTo(sandbox, name));
    const calendars = sandbox.filesystems.some((entry) => /^(host|home|xdg-data\/calendars)(:|$)/.test(entry));
    if (missing.length === 0 || calendars) return null;
    return {
      problem: 'In the Flatpak sandbox the agent cannot reach the desktop\'s calendar service and keeps events in the sandbox\'s own folder, which no calendar application of the desktop shows.',
      fix: `Add the finish-args ${missing.map((name) => `--talk-name=${name}`).join(' ')} (GNOME calendars), or --filesystem=xdg-data/calendars and XDG_DATA_HOME set to the host's for the agent (khal, vdirsyncer).`,
    };
  }
  const name = sandbox.name ?? '<snap>';
  return {
    problem: 'In the Snap the agent cannot reach the desktop\'s calendar service and keeps events in the snap\'s own folder.',
    fix: `Connect the calendar service with \`snap connect ${name}:calendar-service\`.`,
  };
}

async function diagnoseCalendar(options, sandbox) {
  const file = programPath('calendar-agent', options.calendarExecutable);
  const packaged = isPackaged(options.calendarExecutable);
  const run = await runProbe(file, [], '{"action":"status"}', options);
  const status = !run.error && !run.timedOut ? parseStatus(run.stdout) : null;
  const refusal = !status && !run.error && !run.timedOut ? refusalOf(run.stdout) : null;
  if (refusal !== null) {
    return {
      usable: false,
      backend: null,
      access: null,
      accessFile: null,
      problem: `The calendar agent answered no status (${refusal}): it is older than this package.`,
      fix: 'Use the calendar agent that comes with this package (leave out `calendarExecutable`, or reinstall).',
    };
  }
  if (!status) {
    const { problem, fix } = notAnswered('The calendar agent', run, file, packaged, options.timeoutMs);
    return {
      usable: false,
      backend: null,
      access: null,
      accessFile: null,
      problem,
      fix: run.timedOut
        ? 'The session bus or the calendar service does not answer: restart the session, or set CALENDAR_AGENT_STORE=vdir to use the local calendar store.'
        : (fix ?? 'Reinstall companion-native.'),
    };
  }
  const result = {
    usable: true,
    backend: status.store,
    access: status.access,
    accessFile: typeof status.accessFile === 'string' ? status.accessFile : null,
    problem: null,
    fix: null,
  };
  const fail = (problem, fix) => Object.assign(result, { usable: false, problem, fix });
  const inSandbox = sandboxCalendar(sandbox, status);
  if (typeof status.storeError === 'string') {
    fail(storeProblem(status.storeError), storeFix(status.store));
  } else if (status.access === 'denied') {
    fail(
      'Calendar access was refused.',
      status.accessFile
        ? `Delete ${status.accessFile} to be asked again, or write \`full\` into it to allow access.`
        : 'Allow the host application in System Settings, Privacy & Security, Calendars.',
    );
  } else if (status.access === 'not-asked' && typeof status.askError === 'string') {
    const why = status.askError.replace(/^Calendar access could not be asked for: /, '').split(/\.\s+To allow it without a dialog/)[0];
    fail(`Calendar access has not been granted and cannot be asked for: ${sentence(why)}`, grantByHand(status.accessFile));
  } else if (inSandbox) {
    fail(inSandbox.problem, inSandbox.fix);
  }
  return result;
}

// --- sensor

function parseProbe(stderr) {
  for (const line of stderr.split('\n')) {
    try {
      const answer = JSON.parse(line);
      if (answer && typeof answer.backend === 'string') return answer;
    } catch {
      // another line
    }
  }
  return null;
}

function sensorFix(backend, reason, sandbox) {
  if (sandbox?.kind === 'flatpak') {
    if (backend === 'x11' && !sandbox.sockets.some((s) => s === 'x11' || s === 'fallback-x11')) {
      return 'Add the finish-arg --socket=x11 (or --socket=fallback-x11), so that the sensor reaches the X display.';
    }
    if (backend === 'libinput' && !sandbox.devices.some((d) => d === 'all' || d === 'input')) {
      return 'Add the finish-arg --device=input (Flatpak 1.15.6 or later; --device=all before), so that the sensor can read the input devices.';
    }
  }
  if (sandbox?.kind === 'snap') {
    const name = sandbox.name ?? '<snap>';
    return backend === 'libinput'
      ? `Connect the input devices with \`snap connect ${name}:raw-input\`.`
      : `Connect the X display with \`snap connect ${name}:x11\`.`;
  }
  if (backend === 'libinput') {
    return /permission denied/.test(reason)
      ? inputGroupFix
      : 'Plug in a keyboard or a mouse; in a container or virtual machine, pass /dev/input through.';
  }
  if (backend === 'cgeventtap') {
    return 'Allow the host application in System Settings, Privacy & Security, Input Monitoring; where it is not listed, add it with the + button, or start the sensor once from the host, which asks the system to list it.';
  }
  if (/lacks XInput/.test(reason)) return 'Use an X server with XInput 2.1 or later (any Xorg or XWayland of the last ten years).';
  if (/could not be opened/.test(reason)) {
    return 'Check that the X server named by DISPLAY runs and lets this user connect (XAUTHORITY, xhost).';
  }
  return 'Start the host inside the graphical session, where DISPLAY (or, on Wayland, WAYLAND_DISPLAY) is set.';
}

async function diagnoseSensor(options, sandbox) {
  const file = programPath('activity-sensor', options.sensorExecutable);
  const packaged = isPackaged(options.sensorExecutable);
  const run = await runProbe(file, ['--probe'], '', options);
  const answer = !run.error && !run.timedOut ? parseProbe(run.stderr) : null;
  if (answer && run.exitCode === 0) return { usable: true, backend: answer.backend, problem: null, fix: null };
  if (answer && run.exitCode === 2) {
    const reason = answer.reason ?? 'input may not be observed';
    return {
      usable: false,
      backend: answer.backend,
      problem: `The sensor cannot observe input: ${sentence(reason)}`,
      fix: sensorFix(answer.backend, reason, sandbox),
    };
  }
  const { problem, fix } = notAnswered('The activity sensor', run, file, packaged, options.timeoutMs);
  return {
    usable: false,
    backend: answer?.backend ?? null,
    problem,
    fix: run.timedOut ? 'Check that the X server named by DISPLAY answers; restart the session.' : (fix ?? 'Reinstall companion-native.'),
  };
}

// --- drag

function dragFix(reason, sandbox) {
  if (reason === 'native-wayland') return waylandDragFix;
  if (reason === 'off-main-thread') return 'Call the drag module from the main thread of the host.';
  if (reason === 'no-application') {
    return 'Use the drag module in the host application\'s main process (an Electron main process), which owns the windows; plain Node.js and utility processes have none to drag.';
  }
  if (reason === 'no-xinput') return 'Use an X server with XInput 2.1 or later.';
  if (sandbox?.kind === 'flatpak' && !sandbox.sockets.some((s) => s === 'x11' || s === 'fallback-x11')) {
    return 'Add the finish-arg --socket=x11 (or --socket=fallback-x11), so that the module reaches the X display.';
  }
  if (sandbox?.kind === 'snap') return `Connect the X display with \`snap connect ${sandbox.name ?? '<snap>'}:x11\`.`;
  return 'Start the host inside the graphical session, where DISPLAY is set.';
}

function diagnoseDrag(load, sandbox) {
  let support;
  try {
    support = load().canDrag();
  } catch (error) {
    if (error.code === 'unsupported-platform') {
      return { usable: false, backend: null, ...noBuildHere('the drag module', 'prebuilds') };
    }
    return {
      usable: false,
      backend: null,
      problem: sentence(`The drag module could not be loaded: ${(error.code === 'load-failed' ? error.cause : error).message.split('\n')[0]}`),
      fix: 'Install the X11 libraries (libX11, libXi), and keep companion-native external when the main process is bundled.',
    };
  }
  if (support.usable) return { usable: true, backend: support.backend, problem: null, fix: null };
  return {
    usable: false,
    backend: support.backend,
    problem: sentence(support.problem ?? 'This process cannot drag its windows'),
    fix: dragFix(support.reason, sandbox),
  };
}

// --- the whole

function checkedTimeout(value = defaultTimeoutMs) {
  if (typeof value !== 'number' || !(value > 0 && value <= 2 ** 31 - 1)) {
    throw new RangeError(`timeoutMs must be a number of milliseconds from 1 to ${2 ** 31 - 1}`);
  }
  return value;
}

const partNames = ['calendar', 'sensor', 'drag'];

function checkedParts(value = partNames) {
  if (!Array.isArray(value) || value.length === 0 || !value.every((name) => partNames.includes(name))) {
    throw new RangeError(`parts must list one or more of ${partNames.map((name) => `'${name}'`).join(', ')}`);
  }
  return partNames.filter((name) => value.includes(name));
}

// options: env and extendEnv (the programs' environment, as for the calendar and the
// sensor), timeoutMs (each probe's limit), calendarExecutable and sensorExecutable (paths in
// place of the packaged programs), parts (the parts to ask, all by default) and signal (an
// abort ends the probes and rejects). `load` opens the drag module (a parameter for tests).
async function diagnose(options = {}, load = loadDrag) {
  const settings = { ...options, timeoutMs: checkedTimeout(options.timeoutMs) };
  const parts = checkedParts(options.parts);
  const { signal } = options;
  if (signal && signal.aborted) throw abortError(signal, 'the diagnosis');
  const sandbox = detectSandbox(childEnv(options.env, options.extendEnv));
  const calendar = parts.includes('calendar') ? diagnoseCalendar(settings, sandbox) : null;
  const sensor = parts.includes('sensor') ? diagnoseSensor(settings, sandbox) : null;
  // In this process: whether it can drag is a question about this very process.
  const drag = parts.includes('drag') ? diagnoseDrag(load, sandbox) : null;
  const report = { platform: platformTag, sandbox: sandbox ? sandbox.kind : null };
  if (calendar) report.calendar = await calendar;
  if (sensor) report.sensor = await sensor;
  if (drag) report.drag = drag;
  if (signal && signal.aborted) throw abortError(signal, 'the diagnosis');
  return report;
}

// Whether every part that was asked about is usable.
function allUsable(report) {
  return partNames.every((name) => !report[name] || report[name].usable);
}

// The readable form: one block per part.
function formatReport(report) {
  const lines = [`companion-native doctor on ${report.platform}${report.sandbox ? ` (in a ${report.sandbox === 'flatpak' ? 'Flatpak' : 'Snap'} sandbox)` : ''}`, ''];
  const describe = {
    calendar: (part) => [part.backend ? `${part.backend} store` : null, part.access ? `access ${part.access}` : null],
    sensor: (part) => [part.backend ? `${part.backend} input` : null],
    drag: (part) => [part.backend ? `${part.backend} windows` : null],
  };
  const asked = partNames.filter((name) => report[name]);
  for (const name of asked) {
    const part = report[name];
    const facts = describe[name](part).filter(Boolean).join(', ');
    lines.push(`${part.usable ? '[ok]' : '[!!]'} ${name}: ${part.usable ? 'usable' : 'not usable'}${facts ? ` (${facts})` : ''}`);
    if (part.problem) lines.push(`     problem: ${part.problem}`);
    if (part.fix) lines.push(`     fix:     ${part.fix}`);
  }
  const usable = asked.filter((name) => report[name].usable).length;
  lines.push('', `${usable} of ${asked.length} parts usable.`);
  return `${lines.join('\n')}\n`;
}

module.exports = { allUsable, defaultTimeoutMs, diagnose, formatReport, parseProbe, runProbe };
