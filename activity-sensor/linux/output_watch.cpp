#include "output_watch.h"

#include "record_output.h"

namespace activity_sensor {

void followOutputWatch(pollfd& watch) {
  if (watch.revents & POLLNVAL) {
    watch.fd = -1;
  } else if (watch.revents & (POLLERR | POLLHUP)) {
    endForClosedReader();
  }
  watch.revents = 0;
}

}  // namespace activity_sensor
