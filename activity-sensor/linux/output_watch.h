// Standard output, watched in the same wait as the input. A pipe whose reader has gone
// reports an error there, and a socket (what Node.js hands its children) or a terminal a
// hang-up: nobody will read another record, so the sensor ends as a failed write ends it,
// at once rather than at the next input, which on an idle machine may be hours away.
#pragma once

#include <poll.h>
#include <unistd.h>

namespace activity_sensor {

// Asks for nothing: a wait reports errors and hang-ups whatever it was asked, so a reader
// that is there but slow never wakes the sensor.
inline pollfd outputWatch() { return pollfd{STDOUT_FILENO, 0, 0}; }

// After the wait: ends the process when the reader has gone. A standard output that is not
// open is no longer watched.
void followOutputWatch(pollfd& watch);

}  // namespace activity_sensor
