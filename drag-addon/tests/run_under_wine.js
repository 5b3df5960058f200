'use strict';
// Runs the Windows build's JavaScript tests in npm's node.exe under Wine, on a private Xvfb
// screen that a Wine virtual desktop of the same size covers, so that Windows's screen
// coordinates are the X screen's. Real input comes from outside Wine: an input server on the
// loopback interface performs, through XTest, the steps that a test sends it.
//   node drag-addon/tests/run_under_wine.js WINDOWS_BUILD_DIR TEST_FILE...
// WINDOWS_BUILD_DIR holds the Windows modules (build/windows-x64-ci/drag-addon); the Linux
// test programs (drag-test-input) come from $DRAG_ADDON_BUILD_DIR, as for the X11 tests;
// node.exe is $WINDOWS_NODE, else what scripts/windows-node prints.
// Exits with node.exe's status, or prints "skipped: <reason>" and exits 77 when Wine, Xvfb,
// node.exe or a build cannot be had.

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const repository = path.resolve(__dirname, '..', '..');
const screen = '1280x1024';

function skip(reason) {
  console.log(`run_under_wine: skipped: ${reason}`);
  process.exit(77);
}

// A path of this machine as Windows programs in the prefix name it (drive Z: is the root).
function windowsPath(file) {
  return `Z:${path.resolve(file).replaceAll('/', '\\')}`;
}

// A script of the repository that prints a path, or says why it cannot on its last line.
function scriptOutput(script, ...args) {
  const result = spawnSync(path.join(repository, 'scripts', script), args, { encoding: 'utf8' });
  const lines = (result.stdout || '').trim().split('\n');
  const last = lines[lines.length - 1] || `${script} failed: ${(result.stderr || '').trim()}`;
  if (result.status === 77) skip(last.replace(/^.*skipped: /, ''));
  if (result.status !== 0) throw new Error(`scripts/${script}: ${last}`);
  return last;
}

// Performs the steps of one request: an array is one drag-test-input run with those
// arguments, a number a pause of that many milliseconds.
function startInputServer(display) {
  // Half open: the request ends with the client's end of writing, the answer comes after it.
  const server = net.createServer({ allowHalfOpen: true }, (socket) => {
    let request = '';
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => (request += chunk));
    socket.on('end', async () => {
      let answer;
      try {
        const outputs = [];
        for (const step of JSON.parse(request)) {
          if (typeof step === 'number') await new Promise((resolve) => setTimeout(resolve, step));
          else outputs.push(display.input(...step));
        }
        answer = { outputs };
      } catch (error) {
        answer = { error: String(error.message || error) };
      }
      socket.end(JSON.stringify(answer));
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  const [buildDir, ...tests] = process.argv.slice(2);
  if (!buildDir || tests.length === 0) {
    console.error('usage: node drag-addon/tests/run_under_wine.js WINDOWS_BUILD_DIR TEST_FILE...');
    process.exit(2);
  }
  if (process.platform !== 'linux') skip('Wine runs the Windows build on Linux only');
  if (!fs.existsSync(path.join(buildDir, 'drag-addon.node'))) skip(`${buildDir} holds no Windows build of drag-addon.node`);
  const { TestDisplay, skipReason } = require('./x11_display');
  if (skipReason) skip(skipReason);
  const nodeExe = process.env.WINDOWS_NODE || scriptOutput('windows-node');

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'drag-addon-wine-'));
  const display = new TestDisplay();
  let server = null;
  const env = { ...process.env, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  let status = 1;
  try {
    await display.start({ windowManager: false });
    env.DISPLAY = display.name;
    env.WINEPREFIX = scriptOutput('wine-prefix', path.join(work, 'prefix'), screen);
    // A program that crashes ends with a status: Wine's crash dialog would wait for a click.
    fs.appendFileSync(path.join(env.WINEPREFIX, 'user.reg'),
      `\n[Software\\\\Wine\\\\WineDbg] ${Math.floor(Date.now() / 1000)}\n"ShowCrashDialog"=dword:00000000\n`);
    // Wine's services keep the streams they start with: booted with none, they hold no pipe.
    spawnSync('wine', ['wineboot'], { env, stdio: 'ignore' });
    server = await startInputServer(display);

    // node.exe's standard streams are files: under Wine it cannot use a Unix pipe.
    const output = path.join(work, 'output.txt');
    const outputFd = fs.openSync(output, 'w');
    // One test file at a time: they share one screen and one pointer, and a window that
    // another file opens over the press point would take the press.
    const child = spawn('wine', [nodeExe, '--test', '--test-concurrency=1', ...tests.map(windowsPath)], {
      cwd: repository,
      env: {
        ...env,
        DRAG_ADDON_BUILD_DIR: windowsPath(buildDir),
        DRAG_TEST_INPUT: `127.0.0.1:${server.address().port}`,
      },
      stdio: ['ignore', outputFd, outputFd],
    });
    fs.closeSync(outputFd);
    // A test that hangs inside Wine must not hang the whole run.
    const guard = setTimeout(() => child.kill('SIGKILL'), 10 * 60 * 1000);
    const [code, signal] = await new Promise((resolve) => child.once('exit', (...result) => resolve(result)));
    clearTimeout(guard);
    process.stdout.write(fs.readFileSync(output, 'utf8'));
    if (signal) console.log(`run_under_wine: node.exe ended by ${signal}`);
    status = code ?? 1;
  } finally {
    if (server) server.close();
    if (env.WINEPREFIX) spawnSync('wineserver', ['-k'], { env, stdio: 'ignore' });
    display.stop();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(status);
}

main().catch((error) => {
  console.error(`run_under_wine: ${error.stack || error}`);
  process.exit(1);
});
