// Where libinput's devices sit (batch_pace.h's DeviceLink, read from sysfs through udev),
// and the batch pace kept up to date as they come and go.
#pragma once

#include <libinput.h>

#include "batch_pace.h"

namespace activity_sensor {

DeviceLink linkOf(libinput_device* device);

// Takes note of a device that libinput added or removed; other events change nothing.
void followDevices(BatchPace& pace, libinput_event* event);

}  // namespace activity_sensor
