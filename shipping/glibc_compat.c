// Linked into every shipped binary, which carries libstdc++ statically. Debian 12's
// libstdc++.a names arc4random (std::random_device), which glibc has only since 2.36, and the
// library's string code pulls that object in whatever the program uses: this definition
// satisfies it, so that the binary loads on glibc 2.34. Hidden: it never stands in for the C
// library's own arc4random in anything else.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/random.h>

__attribute__((visibility("hidden"))) uint32_t arc4random(void) {
  uint32_t value;
  size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = getrandom((char*)&value + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += (size_t)got;
    } else if (got < 0 && errno != EINTR) {
      // As the C library's own: arc4random cannot fail, so a failure ends the process.
      __builtin_trap();
    }
  }
  return value;
}
