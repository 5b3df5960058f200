// The one wait of both Linux backends: their own descriptors, standard output and at most
// one timer. Standard output asks for nothing, so a reader that is there, even a slow one,
// never wakes the sensor; but a pipe whose reader has gone reports an error, and a socket
// (what Node.js hands its children) or a terminal a hang-up. Nobody will then read another
// record, so the sensor ends there as a failed write ends it, at once rather than at the
// next input, which on an idle machine may be hours away.
#pragma once

#include <poll.h>

#include <optional>
#include <span>

namespace activity_sensor {

// The clock of the backends' timers, which a change of the wall clock must not disturb.
double steadyClockMs();

// Waits until one of `watched` is ready, `waitMs` has passed or a signal arrives; without a
// timer when `waitMs` is empty. Ends the process when the reader of standard output has
// gone. False only when the wait itself failed.
bool waitForInput(std::span<pollfd> watched, std::optional<double> waitMs);

// Sleeps until the steady clock reads `ms`.
void sleepUntil(double ms);

}  // namespace activity_sensor
