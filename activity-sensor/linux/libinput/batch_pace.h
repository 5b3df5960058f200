// How long the libinput backend lets input gather between two reads of the devices while it
// flows, from the fastest the open pointers can report. What costs is waking up for each
// frame, not the frame itself; what limits the wait is the kernel's queue for each reader of
// a device (drivers/input/evdev.c): roundup_pow_of_two(max(8 * events per packet, 64))
// events, the events per packet estimated from the device's axes: 1 + one per EV_REL and
// EV_ABS axis (MT axes once per slot) + 7 for keys and MSC. A mouse with X, Y and two wheels
// at both resolutions has 1 + 6 + 7 = 14, so 128 events, of which 127 can wait; any relative
// mouse has at least 128. A motion frame is 3 events (REL_X, REL_Y, SYN_REPORT), so the queue
// holds 42 frames: 5.3 ms of a mouse reporting 8,000 times a second, the fastest sold, 42 ms
// at the usual 1,000 and 336 ms at 125. Touchpads and tablets (256 to 512 events and more,
// at 100 to 250 frames a second) hold more of their frames.
//
// The rate is not waited for but known from the device: a USB device reports at most once
// per polling interval of its interrupt IN endpoint (sysfs "interval": "125us" at 8,000 a
// second, "1ms" at 1,000), which it reports at from its very first frame, however slowly it
// moved before. Devices on other buses (Bluetooth, PS/2, I2C and SMBus touchpads) report at
// most about 1,000 times a second: Bluetooth HID's shortest sniff and polling slots are
// 1.25 ms, PS/2 mice top out at 200 reports a second, I2C touchpads at 250; so do virtual
// devices, which forward a real one that is open beside them. A USB interface whose interval
// cannot be read counts as the fastest.
//
// The wait lets at most kSafeFrames (three quarters of a mouse's queue) gather at the
// fastest open pointer's rate: 4 ms at 8,000 frames a second, 8 ms at 4,000, and
// kLongBatchMs, which keeps a record's "at" far within the 80 ms between mouse records, from
// 2,000 down; the usual mouse at 1,000 then fills 16 of its 42 places. Keyboards do not set
// it: a key change is one frame of 3 events and their queue of 64 holds 21, more key changes
// than typing (or a scanner that types, one report a millisecond) makes in 16 ms. Should a
// queue overflow anyway (libinput reports SYN_DROPPED) the wait falls back to the short one,
// and halves with each further overflow, down to reading at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace activity_sensor {

inline constexpr double kSafeFrames = 32;
inline constexpr double kShortBatchMs = 4;
inline constexpr double kLongBatchMs = 16;
inline constexpr double kFastestReportsPerSecond = 8000;
inline constexpr double kNonUsbReportsPerSecond = 1000;

// Reports a second of a USB endpoint from its sysfs polling interval ("125us", "1ms");
// none for a text that gives no positive interval.
std::optional<double> reportsPerSecondOfInterval(std::string_view interval);

// Where a device sits: on a USB interface or not, and the interval texts of that interface's
// IN endpoints (none readable: empty).
struct DeviceLink {
  bool onUsb = false;
  std::vector<std::string> inIntervals;
};

// The most reports a second a device so linked can make.
double reportsPerSecondOf(const DeviceLink& link);

struct BatchPace {
  // The most reports a second of each open pointer, by libinput's device.
  std::vector<std::pair<const void*, double>> pointers;
  // The most the wait may be: lowered by each overflow.
  double ceilingMs = kLongBatchMs;
};

void notePointerAdded(BatchPace& pace, const void* device, double reportsPerSecond);
void noteDeviceRemoved(BatchPace& pace, const void* device);

// A device queue overflowed.
void noteOverflow(BatchPace& pace);

// The wait for pointers that report at most at these rates.
double batchMsFor(const std::vector<double>& reportsPerSecond);

// How long after a read that found events the next one waits.
double batchMs(const BatchPace& pace);

}  // namespace activity_sensor
