'use strict';
// A private Windows session for one test: an Xvfb screen, a Wine prefix of its own whose
// virtual desktop covers that screen (scripts/wine-prefix), booted with its standard streams
// closed, and ended with everything in it when the test ends. Windows programs run with
// their standard streams on files, since npm's node.exe cannot use a Unix pipe.
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '../../..');

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Why the session cannot be had here, or null.
function missing() {
  for (const program of ['wine', 'wineserver', 'Xvfb']) {
    if (spawnSync('sh', ['-c', `command -v ${program}`]).status !== 0) return `${program} is not installed`;
  }
  return null;
}

async function startXvfb(t, width, height) {
  const server = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', `${width}x${height}x24`, '-noreset', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  t.after(() => server.kill());
  const number = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) resolve(text.trim());
    });
    server.once('exit', (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return `:${number}`;
}

// Z: is the root of this machine in every prefix.
function windowsPath(file) {
  return `Z:${path.resolve(file).replaceAll('/', '\\')}`;
}

// The session, or null after t.skip(reason) when Wine or Xvfb is missing or the prefix
// cannot be made.
async function wineSession(t, { width = 1280, height = 800 } = {}) {
  const why = missing();
  if (why) {
    t.skip(why);
    return null;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'wine-session-'));
  const prefix = path.join(dir, 'prefix');
  const made = spawnSync(path.join(repository, 'scripts/wine-prefix'), [prefix, `${width}x${height}`], { encoding: 'utf8' });
  if (made.status === 77) {
    fs.rmSync(dir, { recursive: true, force: true });
    t.skip(made.stdout.trim());
    return null;
  }
  if (made.status !== 0) throw new Error(`scripts/wine-prefix failed: ${made.stdout}${made.stderr}`);
  const env = { ...process.env, WINEPREFIX: prefix, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  delete env.WAYLAND_DISPLAY;
  // Registered before the screen's, so that it runs first: Wine ends before its screen does.
  t.after(() => {
    spawnSync('wineserver', ['-k'], { env, stdio: 'ignore' });
    fs.rmSync(dir, { recursive: true, force: true });
  });
  const display = await startXvfb(t, width, height);
  env.DISPLAY = display;
  spawnSync('wine', ['wineboot'], { env, stdio: 'ignore' });

  let runs = 0;
  // Starts a Windows program; its standard output and error go to files of the session.
  // Resolves with its status and what it wrote.
  function run(args, { cwd = dir } = {}) {
    const name = `run-${++runs}`;
    const out = path.join(dir, `${name}.out`);
    const err = path.join(dir, `${name}.err`);
    const outFd = fs.openSync(out, 'w');
    const errFd = fs.openSync(err, 'w');
    const child = spawn('wine', args, { env, cwd, stdio: ['ignore', outFd, errFd] });
    fs.closeSync(outFd);
    fs.closeSync(errFd);
    const done = new Promise((resolve, reject) => {
      child.once('error', reject);
      child.once('exit', (exitCode) =>
        resolve({ exitCode, stdout: fs.readFileSync(out, 'utf8'), stderr: fs.readFileSync(err, 'utf8') }),
      );
    });
    return { child, done };
  }

  // Plays xtest-inject commands on the session's screen, from outside Wine.
  function inject(xtestInject, commands) {
    const played = spawnSync(xtestInject, commands, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
    if (played.status !== 0) throw new Error(`xtest-inject ${commands.join(' ')}: ${played.stderr}`);
  }

  return { dir, display, env, run, inject, windowsPath };
}

// Waits until `check` gives a truthy value, at most `attempts` times `everyMs`.
async function waitFor(check, { attempts = 100, everyMs = 50, what = 'the condition' } = {}) {
  for (let i = 0; i < attempts; ++i) {
    const value = check();
    if (value) return value;
    await sleep(everyMs);
  }
  throw new Error(`timed out waiting for ${what}`);
}

module.exports = { repository, sleep, waitFor, wineSession, windowsPath };
