'use strict';
// One run of calendar-agent: the request on its standard input, which is then closed, and the
// response read from its standard output. Settles only once the program has ended.

const { spawn } = require('node:child_process');
const { endChild, firstLine, realClock, spawnOptions } = require('./child');
const { isPackaged, missingBuildHint, programPath } = require('./programs');

// Above the agent's own 90-second wait for the user's answer to the access question.
const defaultTimeoutMs = 120_000;
const longestTimeoutMs = 2 ** 31 - 1;
const stderrLimit = 64 * 1024;
// Far above any response (40 events with their titles cut to 80 characters).
const stdoutLimit = 16 * 1024 * 1024;

// The agent's error texts that have a code of their own; any other text is the store's.
const agentErrorCodes = {
  calendar_permission_disabled: ['permission-disabled', 'calendar access is not granted'],
  'invalid export request': ['invalid-request', 'the event to export needs a title and a start'],
  'invalid input': ['invalid-input', 'calendar-agent could not read the request'],
};
// The agent could not put the access question to the user (no graphical session, no dialog
// program); its own words say why and what to do.
const accessRequestFailure = 'Calendar access could not be asked for';
// The shell's statuses for a program that could not be executed, or not found (a missing
// shared library included, as the loader reports it).
const notRunnableStatuses = [126, 127];

class CalendarError extends Error {
  constructor(code, message, details = {}) {
    super(message, details.cause ? { cause: details.cause } : undefined);
    this.name = 'CalendarError';
    this.code = code;
    this.exitCode = details.exitCode ?? null;
    this.signal = details.signal ?? null;
    this.agentError = details.agentError;
    // The request's field that the client found wrong, for an 'invalid-request' it raised.
    this.field = details.field;
    this.stderr = details.stderr ?? '';
    this.timedOut = code === 'timeout';
  }
}

// A message and, when the program said anything on standard error, its first line.
function withStderr(message, stderr) {
  const line = firstLine(stderr);
  return line ? `${message}: ${line}` : message;
}

function abortError(signal, what = 'the calendar operation') {
  const error = new Error(`${what} was aborted`, { cause: signal.reason });
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

// A number that JSON cannot carry would turn into null, which the agent reads as absent;
// as text it makes the agent refuse the request instead.
function requestText(request) {
  return JSON.stringify(request, (key, value) =>
    typeof value === 'number' && !Number.isFinite(value) ? String(value) : value,
  );
}

function isResponse(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value) && typeof value.ok === 'boolean';
}

function isEvent(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.id === 'string' &&
    typeof value.title === 'string' &&
    typeof value.startMs === 'number' &&
    typeof value.isAllDay === 'boolean'
  );
}

// The outcome of a run that ended by itself: the response, or the error it stands for.
function outcome(action, stdout, exitCode, signal, stderr) {
  const result = answer(action, stdout, exitCode, signal, stderr);
  if (result instanceof CalendarError && result.code === 'agent-failed' && notRunnableStatuses.includes(exitCode)) {
    const message = withStderr(`calendar-agent could not be run (exit status ${exitCode})`, stderr);
    return new CalendarError('agent-not-runnable', message, { exitCode, signal, stderr });
  }
  return result;
}

function answer(action, stdout, exitCode, signal, stderr) {
  const details = { exitCode, signal, stderr };
  if (signal) return new CalendarError('agent-failed', withStderr(`calendar-agent was ended by ${signal}`, stderr), details);
  const text = stdout.toString('utf8');
  if (text.trim() === '') {
    return new CalendarError('agent-failed', withStderr(`calendar-agent answered nothing (exit status ${exitCode})`, stderr), details);
  }
  let response;
  try {
    response = JSON.parse(text);
  } catch {
    return new CalendarError('agent-failed', 'calendar-agent answered no JSON', details);
  }
  if (!isResponse(response)) return new CalendarError('agent-failed', 'calendar-agent answered no response', details);
  if (response.ok) {
    if (action !== 'import' || (Array.isArray(response.events) && response.events.every(isEvent))) return response;
    return new CalendarError('agent-failed', 'calendar-agent answered an import without a valid event list', details);
  }
  if (typeof response.error !== 'string') {
    return new CalendarError('agent-failed', 'calendar-agent failed without saying why', details);
  }
  if (response.error.startsWith(accessRequestFailure)) {
    return new CalendarError('permission-unavailable', response.error, { ...details, agentError: response.error });
  }
  const [code, message] = agentErrorCodes[response.error] ?? ['store', response.error];
  return new CalendarError(code, message, { ...details, agentError: response.error });
}

// Why the program could not be started, when the package's own copy is missing with the
// platforms that the package carries, or a word on bundling: a bundled main process looks
// for it beside the bundle.
function notStartedError(file, error, packaged) {
  let message = `calendar-agent could not be started (${file}): ${error.message}`;
  if (packaged && error.code === 'ENOENT') message += `; ${missingBuildHint('programs')}`;
  return new CalendarError('agent-not-runnable', message, { cause: error });
}

// The host's name reaches the agent beside the request, which stays as every agent reads it.
const appNameVariable = 'CALENDAR_AGENT_APP_NAME';

function agentEnv(env, appName) {
  return appName === undefined ? env : { ...env, [appNameVariable]: appName };
}

function runAgent(request, options = {}, clock = realClock) {
  const { executable, env, extendEnv, timeoutMs = defaultTimeoutMs, signal, appName } = options;
  return new Promise((resolve, reject) => {
    // A timer longer than this fires at once in Node.js; Infinity would end every call.
    if (typeof timeoutMs !== 'number' || !(timeoutMs > 0 && timeoutMs <= longestTimeoutMs)) {
      return reject(new RangeError(`timeoutMs must be a number of milliseconds from 1 to ${longestTimeoutMs}`));
    }
    if (appName !== undefined && typeof appName !== 'string') {
      return reject(new TypeError('appName must be a string'));
    }
    if (signal && signal.aborted) return reject(abortError(signal));
    const file = programPath('calendar-agent', executable);
    const packaged = isPackaged(executable);
    let child;
    try {
      child = spawn(file, [], spawnOptions(agentEnv(env, appName), extendEnv, ['pipe', 'pipe', 'pipe']));
    } catch (error) {
      return reject(notStartedError(file, error, packaged));
    }
    const stdout = [];
    let stderr = '';
    let startError = null;
    let cut = null; // why the package ended the child itself: 'timeout', 'abort' or 'overflow'
    let stdoutBytes = 0;
    child.stdout.on('data', (chunk) => {
      stdoutBytes += chunk.length;
      if (stdoutBytes > stdoutLimit) cutShort('overflow');
      else stdout.push(chunk);
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      if (stderr.length < stderrLimit) stderr += chunk.slice(0, stderrLimit - stderr.length);
    });
    child.on('error', (error) => {
      startError = startError ?? error;
    });
    // An agent that ends without reading its input must not turn into an unhandled EPIPE.
    child.stdin.on('error', () => {});
    child.stdin.end(requestText(request));

    const cutShort = (why) => {
      if (cut) return;
      cut = why;
      endChild(child, clock);
    };
    const timer = clock.setTimeout(() => cutShort('timeout'), timeoutMs);
    const onAbort = () => cutShort('abort');
    if (signal) signal.addEventListener('abort', onAbort, { once: true });

    child.on('close', (exitCode, exitSignal) => {
      clock.clearTimeout(timer);
      if (signal) signal.removeEventListener('abort', onAbort);
      const details = { exitCode, signal: exitSignal, stderr };
      if (cut === 'abort') return reject(abortError(signal));
      if (cut === 'timeout') {
        return reject(new CalendarError('timeout', `calendar-agent did not answer within ${timeoutMs} ms`, details));
      }
      if (cut === 'overflow') {
        return reject(new CalendarError('agent-failed', `calendar-agent answered more than ${stdoutLimit} bytes`, details));
      }
      if (startError && child.pid === undefined) return reject(notStartedError(file, startError, packaged));
      const result = outcome(request.action, Buffer.concat(stdout), exitCode, exitSignal, stderr);
      if (result instanceof CalendarError) reject(result);
      else resolve(result);
    });
  });
}

module.exports = {
  CalendarError,
  abortError,
  agentErrorCodes,
  appNameVariable,
  defaultTimeoutMs,
  outcome,
  requestText,
  runAgent,
};
