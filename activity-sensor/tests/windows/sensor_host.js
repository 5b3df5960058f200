'use strict';
// A Windows host of the sensor, run by node.exe under Wine: it starts activity-sensor.exe
// as a host application does and tells the test, through files in a folder they share,
// what it read. The test's side plays the input from outside Wine.
//   node sensor_host.js record SENSOR DIR        records.jsonl as read; DIR/stop ends the
//                                                sensor; ended.json with its status
//   node sensor_host.js close-reader SENSOR DIR  closes its end of the sensor's output at
//                                                once; ended.json when the sensor has ended
//   node sensor_host.js host-gone SENSOR DIR     a middle host starts the sensor and is ended
//                                                with no input: ended.json says whether the
//                                                sensor ended with it
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const [mode, sensor, dir] = process.argv.slice(2);
const file = (name) => path.join(dir, name);

function writeAtomically(name, value) {
  fs.writeFileSync(file(`${name}.partial`), JSON.stringify(value));
  fs.renameSync(file(`${name}.partial`), file(name));
}

// Node.js puts the programs it starts in a job that ends them with it, unless detached: a
// detached sensor has only its own watch of its host.
function startSensor({ detached = false } = {}) {
  const child = spawn(sensor, [], { stdio: ['ignore', 'pipe', 'pipe'], windowsHide: true, detached });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const ended = new Promise((resolve) => child.once('exit', (exitCode, signal) => resolve({ exitCode, signal, stderr })));
  return { child, ended };
}

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function record() {
  const { child, ended } = startSensor();
  let pending = '';
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    const lines = pending.split('\n');
    pending = lines.pop();
    if (lines.length) fs.appendFileSync(file('records.jsonl'), lines.map((line) => `${line}\n`).join(''));
  });
  writeAtomically('started.json', { pid: child.pid });
  const poll = setInterval(() => {
    if (fs.existsSync(file('stop'))) child.kill();
  }, 20);
  const end = await ended;
  clearInterval(poll);
  writeAtomically('ended.json', { ...end, unterminatedLine: pending });
}

async function closeReader() {
  const { child, ended } = startSensor();
  child.stdout.destroy();
  writeAtomically('started.json', { pid: child.pid });
  writeAtomically('ended.json', await ended);
}

async function hostGone() {
  const middle = spawn(process.execPath, [__filename, 'middle', sensor, dir], { stdio: 'ignore' });
  const { pid } = await new Promise((resolve) => {
    const poll = setInterval(() => {
      if (!fs.existsSync(file('sensor.json'))) return;
      clearInterval(poll);
      resolve(JSON.parse(fs.readFileSync(file('sensor.json'), 'utf8')));
    }, 20);
  });
  const runningBefore = isRunning(pid);
  middle.kill();
  const killedAt = Date.now();
  let gone = false;
  while (Date.now() - killedAt < 3000) {
    if (!isRunning(pid)) {
      gone = true;
      break;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const goneAfterMs = Date.now() - killedAt;
  if (!gone) process.kill(pid);
  writeAtomically('ended.json', { runningBefore, gone, goneAfterMs });
}

// The host that goes: it keeps the sensor's output open and never reads it.
function middle() {
  const { child } = startSensor({ detached: true });
  writeAtomically('sensor.json', { pid: child.pid });
  setInterval(() => {}, 1000);
}

const modes = { record, 'close-reader': closeReader, 'host-gone': hostGone, middle };
if (!modes[mode]) {
  console.error(`sensor_host.js: unknown mode ${mode}`);
  process.exit(64);
}
modes[mode]();
