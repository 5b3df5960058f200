/* Preloaded in front of umockdev's own preload library when the sensor runs on emulated
 * devices. Debian 12's umockdev (0.17) leaves two things out that libinput needs:
 *  - udev's database under /run/udev/data is not moved into the testbed, so libinput finds
 *    every device uninitialised and skips it. Here a device node that the testbed has gets an
 *    empty database entry (/dev/null), unless the testbed holds a real one.
 *  - fstat() of an emulated node tells the number of the pseudo-terminal behind it, which
 *    libinput compares with the device's own number and then refuses the device. Here the
 *    number is mapped back through the testbed's record of which terminal stands for which
 *    device (dev/.ptymap). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

static const char kDatabase[] = "/run/udev/data/";

/* The path to open instead of `path`, written to `buffer` when it differs. */
static const char *databasePath(const char *path, char *buffer, size_t size) {
  const char *testbed = getenv("UMOCKDEV_DIR");
  if (testbed == NULL || path == NULL || strncmp(path, kDatabase, sizeof kDatabase - 1) != 0)
    return path;
  snprintf(buffer, size, "%s%s", testbed, path);
  if (access(buffer, F_OK) == 0) return buffer;
  /* Entries are named c<major>:<minor> for character devices. */
  const char *entry = path + sizeof kDatabase - 1;
  if (entry[0] == 'c' && strchr(entry, ':') != NULL) {
    char node[PATH_MAX];
    snprintf(node, sizeof node, "%s/sys/dev/char/%s", testbed, entry + 1);
    if (access(node, F_OK) == 0) return "/dev/null";
  }
  /* Missing in the testbed: the device is not known to udev. */
  return buffer;
}

#define NEXT(function)                                                   \
  static __typeof__(function) *next = NULL;                              \
  if (next == NULL) next = (__typeof__(function) *)dlsym(RTLD_NEXT, #function)

static mode_t modeArgument(int flags, va_list arguments) {
  return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

FILE *fopen(const char *path, const char *mode) {
  char buffer[PATH_MAX];
  NEXT(fopen);
  return next(databasePath(path, buffer, sizeof buffer), mode);
}

FILE *fopen64(const char *path, const char *mode) {
  char buffer[PATH_MAX];
  NEXT(fopen64);
  return next(databasePath(path, buffer, sizeof buffer), mode);
}

int open(const char *path, int flags, ...) {
  char buffer[PATH_MAX];
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  NEXT(open);
  return next(databasePath(path, buffer, sizeof buffer), flags, mode);
}

int open64(const char *path, int flags, ...) {
  char buffer[PATH_MAX];
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  NEXT(open64);
  return next(databasePath(path, buffer, sizeof buffer), flags, mode);
}

int openat(int directory, const char *path, int flags, ...) {
  char buffer[PATH_MAX];
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  NEXT(openat);
  return next(directory, databasePath(path, buffer, sizeof buffer), flags, mode);
}

int openat64(int directory, const char *path, int flags, ...) {
  char buffer[PATH_MAX];
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeArgument(flags, arguments);
  va_end(arguments);
  NEXT(openat64);
  return next(directory, databasePath(path, buffer, sizeof buffer), flags, mode);
}

/* Unix 98 pseudo-terminal slaves have majors 136 to 143. */
static void deviceNumberOfNode(int fd, mode_t mode, dev_t *deviceNumber) {
  const char *testbed = getenv("UMOCKDEV_DIR");
  const unsigned terminalMajor = major(*deviceNumber);
  if (testbed == NULL || !S_ISCHR(mode) || terminalMajor < 136 || terminalMajor > 143)
    return;
  char link[64];
  char terminal[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, terminal, sizeof terminal - 1);
  if (length <= 0) return;
  terminal[length] = '\0';
  for (char *c = terminal; *c != '\0'; ++c) {
    if (*c == '/') *c = '_';
  }
  char map[2 * PATH_MAX];
  char number[64];
  snprintf(map, sizeof map, "%s/dev/.ptymap/%s", testbed, terminal);
  length = readlink(map, number, sizeof number - 1);
  if (length <= 0) return;
  number[length] = '\0';
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  if (sscanf(number, "%u:%u", &deviceMajor, &deviceMinor) == 2)
    *deviceNumber = makedev(deviceMajor, deviceMinor);
}

int fstat(int fd, struct stat *status) {
  NEXT(fstat);
  const int result = next(fd, status);
  if (result == 0) deviceNumberOfNode(fd, status->st_mode, &status->st_rdev);
  return result;
}

int fstat64(int fd, struct stat64 *status) {
  NEXT(fstat64);
  const int result = next(fd, status);
  if (result == 0) deviceNumberOfNode(fd, status->st_mode, &status->st_rdev);
  return result;
}
