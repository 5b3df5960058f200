#include "device_link.h"

#include <libudev.h>

#include <cstdio>
#include <cstring>

namespace activity_sensor {
namespace {

bool isPointer(libinput_device* device) {
  return libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_POINTER) ||
         libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_TOUCH) ||
         libinput_device_has_capability(device, LIBINPUT_DEVICE_CAP_TABLET_TOOL);
}

bool is(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

// The USB interface above a device's event node and that interface's IN endpoints (ep_81 to
// ep_8f: an address with bit 7 set reads from the device), or another bus. A Bluetooth
// device's parents include the adapter's USB interface, whose interval is the adapter's, not
// the device's: it counts as off USB.
DeviceLink linkOf(libinput_device* device) {
  DeviceLink link;
  udev_device* node = libinput_device_get_udev_device(device);
  if (node == nullptr) return link;
  for (udev_device* parent = udev_device_get_parent(node); parent != nullptr;
       parent = udev_device_get_parent(parent)) {
    const char* subsystem = udev_device_get_subsystem(parent);
    if (is(subsystem, "bluetooth")) break;
    if (!is(subsystem, "usb") || !is(udev_device_get_devtype(parent), "usb_interface")) continue;
    link.onUsb = true;
    for (int endpoint = 0x81; endpoint <= 0x8f; ++endpoint) {
      char name[32];
      std::snprintf(name, sizeof name, "ep_%02x/interval", endpoint);
      if (const char* interval = udev_device_get_sysattr_value(parent, name)) {
        link.inIntervals.emplace_back(interval);
      }
    }
    break;
  }
  udev_device_unref(node);
  return link;
}

void followDevices(BatchPace& pace, libinput_event* event) {
  libinput_device* device = libinput_event_get_device(event);
  switch (libinput_event_get_type(event)) {
    case LIBINPUT_EVENT_DEVICE_ADDED:
      if (isPointer(device)) notePointerAdded(pace, device, reportsPerSecondOf(linkOf(device)));
      break;
    case LIBINPUT_EVENT_DEVICE_REMOVED:
      noteDeviceRemoved(pace, device);
      break;
    default:
      break;
  }
}

}  // namespace activity_sensor
