// How long the libinput backend lets input gather between two reads of the devices while it
// flows, from the rate it has arrived at. What costs is waking up for each frame, not the
// frame itself; what limits the wait is the kernel's queue for each reader of a device
// (drivers/input/evdev.c): roundup_pow_of_two(max(8 * events per packet, 64)) events, the
// events per packet estimated from the device's axes: 1 + one per EV_REL and EV_ABS axis (MT
// axes once per slot) + 7 for keys and MSC. A mouse with X, Y and two wheels at both
// resolutions has 1 + 6 + 7 = 14, so 128 events, of which 127 can wait; any relative mouse
// has at least 128. A motion frame is 3 events (REL_X, REL_Y, SYN_REPORT), so the queue holds
// 42 frames: 5.3 ms of a mouse reporting 8,000 times a second, the fastest sold, 42 ms at the
// usual 1,000 and 336 ms at 125. Keyboards (64 events, a key is 3), touchpads and tablets
// (256 to 512 events and more, at 100 to 250 frames a second) hold more of their frames.
//
// So the wait lets at most kSafeFrames (three quarters of a mouse's queue) gather at the
// fastest rate seen: 4 ms for a mouse at 8,000 frames a second, 8 ms at 4,000, and
// kLongBatchMs, which keeps a record's "at" far within the 80 ms between mouse records, from
// 2,000 down; the usual mouse at 1,000 then fills 16 of its 42 places. The rate is taken over
// whole batches (events read / time since the previous read), which smooths out the jitter
// of single frames, and the fastest is kept: a fast mouse that moves slowly for a while may
// speed up again at any moment. Until a batch has shown a rate the wait is the short one.
// What this cannot foresee is a fast mouse's first sprint after it has only crept (one
// reporting 8,000 times a second reports less often while it barely moves): that can
// overflow a queue once. Whenever a queue overflows (libinput reports SYN_DROPPED) the wait
// falls back to the short one, and halves with each further overflow, down to reading at
// once.
#pragma once

#include <optional>

namespace activity_sensor {

inline constexpr double kSafeFrames = 32;
inline constexpr double kShortBatchMs = 4;
inline constexpr double kLongBatchMs = 16;

struct BatchPace {
  // The most events a millisecond that one batch brought, once one has.
  std::optional<double> fastestPerMs;
  // The most the wait may be: lowered by each overflow.
  double ceilingMs = kLongBatchMs;
};

// A read that found `events` events, `lengthMs` after the read before it.
void noteBatch(BatchPace& pace, int events, double lengthMs);

// A device queue overflowed.
void noteOverflow(BatchPace& pace);

// How long after a read that found events the next one waits.
double batchMs(const BatchPace& pace);

}  // namespace activity_sensor
