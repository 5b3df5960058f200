'use strict';
// The host's side of activity-sensor: the program's records as events and as an async
// iterable, and why it ended.

const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const { endChild, endGroupNow, firstLine, spawnOptions } = require('./child');
const { recordReader } = require('./lines');
const { isPackaged, missingBuildHint, programPath } = require('./programs');

const stderrLimit = 64 * 1024;
const noDisplayStatus = 2;
const defaultHighWaterMark = 1000;
// As the doctor's own: the probe opens the display or the input devices once and exits.
const probeTimeoutMs = 2500;

// Sensors, and probes asked why one ended, still running when the host exits are ended with
// it rather than left behind.
const running = new Set();
const probing = new Set();
process.on('exit', () => {
  for (const child of running) endGroupNow(child);
  for (const controller of probing) controller.abort();
});

function endReason({ stopped, startFailed, exitCode }) {
  if (startFailed) return 'failed';
  if (stopped) return 'stopped';
  if (exitCode === noDisplayStatus) return 'no-display';
  if (exitCode === 0) return 'display-lost';
  return 'failed';
}

// The ends that a for-await loop reports by throwing; the others simply end it.
const failureReasons = new Set(['failed', 'no-display']);

function endMessage(end) {
  if (end.error) return `activity-sensor could not be started: ${end.error.message}`;
  const how = end.signal ? `was ended by ${end.signal}` : `exited with status ${end.exitCode}`;
  const what = end.reason === 'no-display' ? 'cannot observe input' : 'failed';
  // The program's own line is one fixed text for every platform; the probe says what is wrong here.
  const line = end.probe ? end.probe.reason : firstLine(end.stderr);
  return `activity-sensor ${what} (it ${how})${line ? `: ${line}` : ''}`;
}

// Why the sensor cannot observe input, from one run of its probe: { backend, reason }, or
// null when the probe gave no reason (an older program, or one that did not answer in time).
async function probeWhy(file, options) {
  // Loaded here: a host that never meets this ending never loads the doctor.
  const { parseProbe, runProbe } = require('./doctor');
  const controller = new AbortController();
  probing.add(controller);
  const run = await runProbe(file, ['--probe'], '', {
    env: options.env,
    extendEnv: options.extendEnv,
    timeoutMs: probeTimeoutMs,
    signal: controller.signal,
  }).finally(() => probing.delete(controller));
  const answer = !run.error && !run.timedOut && !run.aborted ? parseProbe(run.stderr) : null;
  return answer && typeof answer.reason === 'string' && answer.reason.trim() !== ''
    ? { backend: answer.backend, reason: answer.reason.trim() }
    : null;
}

class SensorError extends Error {
  constructor(end) {
    super(endMessage(end), end.error ? { cause: end.error } : undefined);
    this.name = 'SensorError';
    this.code = end.reason;
    this.end = end;
    this.exitCode = end.exitCode;
    this.signal = end.signal;
    this.stderr = end.stderr;
    // What the probe said is wrong, for 'no-display'; null when it could not say.
    this.reason = end.probe ? end.probe.reason : null;
  }
}

function checkedHighWaterMark(value = defaultHighWaterMark) {
  if (!Number.isSafeInteger(value) || value < 1) {
    throw new RangeError('highWaterMark must be a whole number of records, 1 or more');
  }
  return value;
}

class ActivitySensor extends EventEmitter {
  #child;
  #stopped = false;
  #exited = false;
  #end = null;
  #ended;
  #highWaterMark;
  // The iterators whose consumers are a high-water mark behind: while there is one, the
  // program's output is paused, and the pipe and the program's own blocking write hold the
  // rest.
  #behind = new Set();

  constructor(options = {}) {
    super();
    this.#highWaterMark = checkedHighWaterMark(options.highWaterMark);
    const abortSignal = options.signal;
    const onAbort = () => this.stop();
    let settle;
    this.#ended = new Promise((resolve) => (settle = resolve));
    let stderr = '';
    let startError = null;
    let file = null;
    const settleWith = (end) => {
      this.#end = end;
      settle(end);
      this.emit('end', end);
    };
    const finish = (exitCode, signal) => {
      running.delete(this.#child);
      this.#exited = true;
      if (abortSignal) abortSignal.removeEventListener('abort', onAbort);
      const startFailed = startError !== null && (!this.#child || this.#child.pid === undefined);
      const end = {
        reason: endReason({ stopped: this.#stopped, startFailed, exitCode }),
        exitCode: startFailed ? null : exitCode,
        signal,
        stderr,
      };
      if (startFailed) end.error = startError;
      if (end.reason !== 'no-display') return settleWith(end);
      // The end waits for one run of the probe, so that it says what really happened.
      probeWhy(file, options).then(
        (probe) => settleWith(probe ? { ...end, probe } : end),
        () => settleWith(end),
      );
    };

    // Aborted before it began: nothing is started, and it ends as stopped.
    if (abortSignal && abortSignal.aborted) {
      this.#stopped = true;
      process.nextTick(() => finish(null, null));
      return;
    }

    file = programPath('activity-sensor', options.executable);
    try {
      this.#child = spawn(file, [], spawnOptions(options.env, options.extendEnv, ['ignore', 'pipe', 'pipe']));
    } catch (error) {
      startError = error;
      process.nextTick(() => finish(null, null));
      return;
    }
    const packaged = isPackaged(options.executable);
    running.add(this.#child);
    if (abortSignal) abortSignal.addEventListener('abort', onAbort, { once: true });
    this.#child.stdout.on('data', recordReader((record) => this.emit('record', record)));
    this.#child.stderr.setEncoding('utf8');
    this.#child.stderr.on('data', (chunk) => {
      if (stderr.length < stderrLimit) stderr += chunk.slice(0, stderrLimit - stderr.length);
    });
    this.#child.on('error', (error) => {
      if (packaged && error.code === 'ENOENT') error.message += `; ${missingBuildHint('programs')}`;
      startError = startError ?? error;
    });
    this.#child.on('close', finish);
  }

  get pid() {
    return this.#child ? this.#child.pid : undefined;
  }

  // Lets the host's event loop end while the sensor runs (it is still ended at the host's
  // exit), or, after ref(), keeps it alive again as it does from the start.
  unref() {
    this.#setRef(false);
    return this;
  }

  ref() {
    this.#setRef(true);
    return this;
  }

  #setRef(held) {
    const child = this.#child;
    if (!child || child.pid === undefined) return;
    for (const handle of [child, child.stdout, child.stderr]) {
      if (handle && !handle.destroyed) (held ? handle.ref : handle.unref).call(handle);
    }
  }

  // Ends the program (when it still runs) and resolves with how it ended.
  stop() {
    const child = this.#child;
    if (!this.#end && !this.#exited && child && child.pid !== undefined) {
      this.#stopped = true;
      endChild(child);
    }
    return this.#ended;
  }

  #holdBack(iterator, behind) {
    const stdout = this.#child && this.#child.stdout;
    if (behind) this.#behind.add(iterator);
    else this.#behind.delete(iterator);
    if (!stdout || stdout.destroyed) return;
    if (this.#behind.size) stdout.pause();
    else stdout.resume();
  }

  // Records from the moment the iterator is made. Leaving a for-await loop early stops the
  // program; the loop ends by itself when the program stops or the display goes away, and
  // throws a SensorError when it fails or cannot observe input.
  [Symbol.asyncIterator]() {
    const queue = [];
    const waiting = [];
    const self = {};
    let end = this.#end;
    let finished = false; // returned early, or the end has been handed out
    const highWaterMark = this.#highWaterMark;
    // What next() gives once the queue is empty and the program has ended: a failure is
    // thrown once, and after it the iterator is done.
    const last = () => {
      if (!finished && end && failureReasons.has(end.reason)) {
        finished = true;
        return Promise.reject(new SensorError(end));
      }
      finished = true;
      return Promise.resolve({ value: undefined, done: true });
    };
    const onRecord = (record) => {
      if (waiting.length) return waiting.shift().resolve({ value: record, done: false });
      queue.push(record);
      if (queue.length >= highWaterMark) this.#holdBack(self, true);
    };
    const detach = () => {
      this.off('record', onRecord);
      this.off('end', onEnd);
      this.#holdBack(self, false);
    };
    const onEnd = (ended) => {
      end = ended;
      detach();
      while (waiting.length) {
        const { resolve, reject } = waiting.shift();
        last().then(resolve, reject);
      }
    };
    if (!end) {
      this.on('record', onRecord);
      this.on('end', onEnd);
    }
    return Object.assign(self, {
      next: () => {
        if (queue.length) {
          const value = queue.shift();
          if (queue.length === 0) this.#holdBack(self, false);
          return Promise.resolve({ value, done: false });
        }
        if (end || finished) return last();
        return new Promise((resolve, reject) => waiting.push({ resolve, reject }));
      },
      return: async () => {
        queue.length = 0;
        finished = true;
        detach();
        while (waiting.length) waiting.shift().resolve({ value: undefined, done: true });
        await this.stop();
        return { value: undefined, done: true };
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    });
  }
}

function start(options = {}) {
  return new ActivitySensor(options);
}

module.exports = { ActivitySensor, SensorError, defaultHighWaterMark, endReason, probeTimeoutMs, start };
