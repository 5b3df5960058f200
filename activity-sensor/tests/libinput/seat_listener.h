// What the test's plain libinput listeners share: seat0 opened read-only with libinput's log
// discarded, and a stop asked for by SIGTERM.
#pragma once

#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>

namespace seat_listener {

inline volatile sig_atomic_t stopRequested = 0;

inline void stopOnSigterm() {
  struct sigaction action {};
  action.sa_handler = [](int) { stopRequested = 1; };
  sigaction(SIGTERM, &action, nullptr);
}

inline int openReadOnly(const char* path, int flags, void*) {
  const int fd = open(path, (flags & ~O_ACCMODE) | O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

inline void closeDevice(int fd, void*) { close(fd); }

inline constexpr libinput_interface kAccess{openReadOnly, closeDevice};

inline void discardLog(libinput*, libinput_log_priority, const char*, va_list) {}

// The context of seat0 on `devices`, or null.
inline libinput* openSeat0(udev* devices) {
  libinput* context = libinput_udev_create_context(&kAccess, nullptr, devices);
  if (context == nullptr) return nullptr;
  libinput_log_set_handler(context, discardLog);
  if (libinput_udev_assign_seat(context, "seat0") != 0) {
    libinput_unref(context);
    return nullptr;
  }
  return context;
}

}  // namespace seat_listener
