'use strict';
// Starting and ending a child that the package runs. Each child leads a process group of its
// own, so that ending it also ends what it started (a dialog, or whatever a wrapper script
// left running): SIGTERM to the group, then SIGKILL after a grace period to whatever of the
// group is still there. Its pipes are destroyed at once, so that a descendant holding them
// cannot keep the caller waiting.

const killGraceMs = 2000;

const realClock = { setTimeout, clearTimeout };

// The child's environment: this process's, extended by `env`, unless `extendEnv` is false.
// A variable set to undefined is left out.
function childEnv(env, extendEnv = true) {
  if (extendEnv === false) return { ...env };
  return { ...process.env, ...env };
}

// detached: a new session and process group, led by the child.
function spawnOptions(env, extendEnv, stdio) {
  return { env: childEnv(env, extendEnv), stdio, detached: true, windowsHide: true };
}

function signalGroup(child, signal) {
  try {
    // Windows has no process groups: there the child alone (TerminateProcess for a signal).
    process.kill(process.platform === 'win32' ? child.pid : -child.pid, signal);
    return true;
  } catch {
    return false; // nothing left in the group
  }
}

const ending = new WeakSet();

// Called before the child's 'close', which it brings about however long the child's
// descendants would hold its pipes.
function endChild(child, clock = realClock) {
  if (child.pid === undefined || ending.has(child)) return;
  ending.add(child);
  signalGroup(child, 'SIGTERM');
  for (const stream of [child.stdin, child.stdout, child.stderr]) if (stream) stream.destroy();
  const timer = clock.setTimeout(() => signalGroup(child, 'SIGKILL'), killGraceMs);
  if (typeof timer === 'object' && timer && timer.unref) timer.unref();
  const onClose = () => {
    // A group that is empty by now needs no SIGKILL; one that is not gets it on time.
    if (!signalGroup(child, 0)) clock.clearTimeout(timer);
  };
  child.once('close', onClose);
}

// At the host's exit: SIGTERM to the group of each child that still runs.
function endGroupNow(child) {
  if (child.pid !== undefined) signalGroup(child, 'SIGTERM');
}

// The first line of what a child wrote on standard error that says anything: where a
// loader or a shell puts its reason.
function firstLine(text) {
  return text.split('\n').find((line) => line.trim() !== '')?.trim() ?? '';
}

module.exports = { childEnv, endChild, endGroupNow, firstLine, killGraceMs, realClock, spawnOptions };
