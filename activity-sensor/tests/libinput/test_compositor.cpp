#include "test_compositor.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "xdg-output-unstable-v1-server-protocol.h"

namespace activity_sensor::testing {
namespace {

void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

const struct wl_keyboard_interface kKeyboardImplementation{destroyResource};

void getPointer(wl_client* client, wl_resource* seat, std::uint32_t id) {
  wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
}

void getTouch(wl_client* client, wl_resource* seat, std::uint32_t id) {
  wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
}

void getKeyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
  auto* compositor = static_cast<TestCompositor*>(wl_resource_get_user_data(seat));
  wl_resource* keyboard =
      wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
  wl_resource_set_implementation(keyboard, &kKeyboardImplementation, nullptr, nullptr);
  const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
  wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, none, 0);
  close(none);
  if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
    wl_keyboard_send_repeat_info(keyboard, compositor->repeatRate(), compositor->repeatDelayMs());
  }
  ++compositor->keyboardCount();
}

const struct wl_seat_interface kSeatImplementation{getPointer, getKeyboard, getTouch,
                                                   destroyResource};

void bindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(seat, &kSeatImplementation, data, nullptr);
  wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
  if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(seat, "seat0");
}

const struct wl_output_interface kOutputImplementation{destroyResource};

void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  const auto* output = static_cast<const TestOutput*>(data);
  wl_resource* resource =
      wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kOutputImplementation, data, nullptr);
  // Physical pixels at scale 2: the logical size is half of the mode, as xdg-output says.
  wl_output_send_geometry(resource, output->x, output->y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN,
                          "Test", "Output", WL_OUTPUT_TRANSFORM_NORMAL);
  wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT, output->width * 2, output->height * 2,
                      60000);
  if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, 2);
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
}

const struct zxdg_output_v1_interface kLogicalOutputImplementation{destroyResource};

void getLogicalOutput(wl_client* client, wl_resource* manager, std::uint32_t id,
                      wl_resource* outputResource) {
  const auto* output = static_cast<const TestOutput*>(wl_resource_get_user_data(outputResource));
  wl_resource* logical = wl_resource_create(client, &zxdg_output_v1_interface,
                                            wl_resource_get_version(manager), id);
  wl_resource_set_implementation(logical, &kLogicalOutputImplementation, nullptr, nullptr);
  zxdg_output_v1_send_logical_position(logical, output->x, output->y);
  zxdg_output_v1_send_logical_size(logical, output->width, output->height);
  zxdg_output_v1_send_done(logical);
  if (wl_resource_get_version(outputResource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
    wl_output_send_done(outputResource);
  }
}

const struct zxdg_output_manager_v1_interface kOutputManagerImplementation{destroyResource,
                                                                           getLogicalOutput};

void bindOutputManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* manager = wl_resource_create(client, &zxdg_output_manager_v1_interface,
                                            static_cast<int>(version), id);
  wl_resource_set_implementation(manager, &kOutputManagerImplementation, nullptr, nullptr);
}

int onStop(int, std::uint32_t, void* data) {
  wl_display_terminate(static_cast<wl_display*>(data));
  return 0;
}

}  // namespace

TestCompositor::TestCompositor(int repeatRate, int repeatDelayMs, std::vector<TestOutput> outputs)
    : repeatRate_(repeatRate), repeatDelayMs_(repeatDelayMs), outputs_(std::move(outputs)) {
  char pattern[] = "/tmp/sensor-wayland-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  runtimeDir_ = pattern;
  socketPath_ = runtimeDir_ + "/wayland-test";

  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
  if (listening < 0 ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 8) != 0) {
    if (listening >= 0) close(listening);
    return;
  }
  wl_display* display = wl_display_create();
  if (wl_display_add_socket_fd(display, listening) != 0) {
    close(listening);
    wl_display_destroy(display);
    return;
  }
  wl_global_create(display, &wl_seat_interface, 5, this, bindSeat);
  for (TestOutput& output : outputs_) {
    wl_global_create(display, &wl_output_interface, 3, &output, bindOutput);
  }
  wl_global_create(display, &zxdg_output_manager_v1_interface, 2, nullptr, bindOutputManager);
  stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stopSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display), stopFd_,
                                     WL_EVENT_READABLE, onStop, display);
  display_ = display;
  thread_ = std::thread([display] { wl_display_run(display); });
}

TestCompositor::~TestCompositor() {
  if (display_ != nullptr) {
    const std::uint64_t one = 1;
    if (write(stopFd_, &one, sizeof one) < 0) {
      // The loop then runs on; the thread below would not end.
      std::abort();
    }
    thread_.join();
    wl_event_source_remove(stopSource_);
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    close(stopFd_);
  }
  if (!runtimeDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
  }
}

std::vector<std::string> TestCompositor::clientEnvironment() const {
  return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=wayland-test"};
}

}  // namespace activity_sensor::testing
