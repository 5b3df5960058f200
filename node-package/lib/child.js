'use strict';
// Ending a child that the package started: SIGTERM, then SIGKILL when it is still there
// after a grace period. The caller settles only once the child has closed.

const killGraceMs = 2000;

const realClock = { setTimeout, clearTimeout };

function endChild(child, clock = realClock) {
  if (child.exitCode !== null || child.signalCode !== null || child.pid === undefined) return;
  child.kill('SIGTERM');
  const timer = clock.setTimeout(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  }, killGraceMs);
  if (typeof timer === 'object' && timer && timer.unref) timer.unref();
  child.once('close', () => clock.clearTimeout(timer));
}

module.exports = { endChild, killGraceMs, realClock };
