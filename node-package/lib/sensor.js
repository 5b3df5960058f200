'use strict';
// The host's side of activity-sensor: the program's records as events and as an async
// iterable, and why it ended.

const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');
const { endChild } = require('./child');
const { recordReader } = require('./lines');
const { programPath } = require('./programs');

const stderrLimit = 64 * 1024;
const noDisplayStatus = 2;

// Sensors still running when the host exits are ended with it rather than left behind.
const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGTERM');
});

function endReason({ stopped, startFailed, exitCode }) {
  if (startFailed) return 'failed';
  if (stopped) return 'stopped';
  if (exitCode === noDisplayStatus) return 'no-display';
  if (exitCode === 0) return 'display-lost';
  return 'failed';
}

class ActivitySensor extends EventEmitter {
  #child;
  #stopped = false;
  #end = null;
  #ended;

  constructor(options = {}) {
    super();
    let settle;
    this.#ended = new Promise((resolve) => (settle = resolve));
    let stderr = '';
    let startError = null;
    const finish = (exitCode, signal) => {
      running.delete(this.#child);
      const startFailed = startError !== null && (!this.#child || this.#child.pid === undefined);
      this.#end = {
        reason: endReason({ stopped: this.#stopped, startFailed, exitCode }),
        exitCode: startFailed ? null : exitCode,
        signal,
        stderr,
      };
      if (startFailed) this.#end.error = startError;
      settle(this.#end);
      this.emit('end', this.#end);
    };

    const file = programPath('activity-sensor', options.executable);
    try {
      this.#child = spawn(file, [], { env: options.env ?? process.env, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (error) {
      startError = error;
      process.nextTick(() => finish(null, null));
      return;
    }
    running.add(this.#child);
    this.#child.stdout.on('data', recordReader((record) => this.emit('record', record)));
    this.#child.stderr.setEncoding('utf8');
    this.#child.stderr.on('data', (chunk) => {
      if (stderr.length < stderrLimit) stderr += chunk.slice(0, stderrLimit - stderr.length);
    });
    this.#child.on('error', (error) => {
      startError = startError ?? error;
    });
    this.#child.on('close', finish);
  }

  get pid() {
    return this.#child ? this.#child.pid : undefined;
  }

  // Ends the program (when it still runs) and resolves with how it ended.
  stop() {
    const child = this.#child;
    if (!this.#end && child && child.exitCode === null && child.signalCode === null) {
      this.#stopped = true;
      endChild(child);
    }
    return this.#ended;
  }

  // Records from the moment the iterator is made. Leaving a for-await loop early stops the
  // program; the loop ends by itself when the program ends.
  [Symbol.asyncIterator]() {
    const queue = [];
    const waiting = [];
    let done = this.#end !== null;
    const onRecord = (record) => {
      if (waiting.length) waiting.shift()({ value: record, done: false });
      else queue.push(record);
    };
    const onEnd = () => {
      done = true;
      detach();
      while (waiting.length) waiting.shift()({ value: undefined, done: true });
    };
    const detach = () => {
      this.off('record', onRecord);
      this.off('end', onEnd);
    };
    if (!done) {
      this.on('record', onRecord);
      this.on('end', onEnd);
    }
    return {
      next: () => {
        if (queue.length) return Promise.resolve({ value: queue.shift(), done: false });
        if (done) return Promise.resolve({ value: undefined, done: true });
        return new Promise((resolve) => waiting.push(resolve));
      },
      return: async () => {
        queue.length = 0;
        onEnd();
        await this.stop();
        return { value: undefined, done: true };
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    };
  }
}

function start(options = {}) {
  return new ActivitySensor(options);
}

module.exports = { ActivitySensor, endReason, start };
