/*
 * Runs a small Wayland server on its own thread, with one seat, one output global per configured
 * output and an xdg-output manager. Bind handlers recover the compositor or its OutputGlobal from
 * the user data, record the new resource and send it the current state; destroy handlers take it
 * out of the lists again. Once the thread runs, the settings and resource lists are touched on
 * that thread, so the test's setters queue closures with post(), and an eventfd wakes the loop to
 * run them. The destructor stops the loop the same way and joins before tearing anything down.
 */
#include "test_compositor.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "xdg-output-unstable-v1-server-protocol.h"

namespace activity_sensor::testing {
namespace {

// Outputs are announced at scale 2: the logical size is half of the mode, as xdg-output
// tells it.
constexpr int kScale = 2;

void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// Runs when a keyboard resource is destroyed, by the client's release or by its disconnection.
// Without it setRepeat would later send to a freed resource.
void forgetResource(wl_resource* resource) {
  auto* compositor = static_cast<TestCompositor*>(wl_resource_get_user_data(resource));
  if (compositor != nullptr) compositor->forget(resource);
}

// Serves both wl_output and xdg-output resources, whose user data is the OutputGlobal and not the
// compositor; forget() searches both lists.
void forgetOutputResource(wl_resource* resource) {
  auto* global = static_cast<TestCompositor::OutputGlobal*>(wl_resource_get_user_data(resource));
  if (global != nullptr) global->compositor->forget(resource);
}

const struct wl_keyboard_interface kKeyboardImplementation { destroyResource };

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
  wl_resource_set_implementation(keyboard, &kKeyboardImplementation, compositor, forgetResource);
  // The keymap event must carry a descriptor even when the format says there is no keymap.
  // libwayland duplicates it while queuing the event, so it can be closed right after.
  const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
  wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, none, 0);
  close(none);
  compositor->keyboardBound(keyboard);
}

// The entries must follow the request order of the protocol: get_pointer, get_keyboard, get_touch,
// release.
const struct wl_seat_interface kSeatImplementation {
  getPointer, getKeyboard, getTouch, destroyResource
};

void bindSeat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* seat = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(seat, &kSeatImplementation, data, nullptr);
  // Sent on bind because clients wait for the capabilities before they ask for a keyboard.
  wl_seat_send_capabilities(seat, WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER);
  if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(seat, "seat0");
}

const struct wl_output_interface kOutputImplementation { destroyResource };

void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  auto* global = static_cast<TestCompositor::OutputGlobal*>(data);
  wl_resource* resource =
      wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &kOutputImplementation, global, forgetOutputResource);
  global->compositor->outputBound(*global, resource);
}

const struct zxdg_output_v1_interface kLogicalOutputImplementation { destroyResource };

void getLogicalOutput(wl_client* client, wl_resource* manager, std::uint32_t id,
                      wl_resource* outputResource) {
  // bindOutput stored the global on the wl_output resource, which ties the logical output to the
  // same entry of outputs_.
  auto* global =
      static_cast<TestCompositor::OutputGlobal*>(wl_resource_get_user_data(outputResource));
  wl_resource* logical =
      wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(manager), id);
  wl_resource_set_implementation(logical, &kLogicalOutputImplementation, global,
                                 forgetOutputResource);
  global->compositor->logicalOutputBound(*global, logical);
}

const struct zxdg_output_manager_v1_interface kOutputManagerImplementation {
  destroyResource, getLogicalOutput
};

void bindOutputManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
  wl_resource* manager =
      wl_resource_create(client, &zxdg_output_manager_v1_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(manager, &kOutputManagerImplementation, nullptr, nullptr);
}

// Reading resets the eventfd's counter, so several posts may collapse into one wake-up; runPosted
// then takes the whole queue. The read comes first: a change queued after the swap makes the
// descriptor readable again and is not lost.
int onPosted(int fd, std::uint32_t, void* data) {
  std::uint64_t count = 0;
  if (read(fd, &count, sizeof count) < 0) {
    // Nothing was posted after all.
  }
  static_cast<TestCompositor*>(data)->runPosted();
  return 0;
}

}  // namespace

// An early return leaves display_ null, which is how started() reports failure; the destructor
// then only removes the directory, if one was made.
TestCompositor::TestCompositor(int repeatRate, int repeatDelayMs, std::vector<TestOutput> outputs)
    : repeatRate_(repeatRate), repeatDelayMs_(repeatDelayMs), outputs_(std::move(outputs)) {
  std::string pattern = (std::filesystem::temp_directory_path() / "sensor-wayland-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return;
  runtimeDir_ = pattern;
  // The file name must match WAYLAND_DISPLAY in clientEnvironment().
  const std::string socketPath = runtimeDir_ + "/wayland-test";

  // The socket is bound by hand because libwayland's own lookup would use the XDG_RUNTIME_DIR of
  // the test process. Clients may connect before the loop runs; they wait in the listen backlog.
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  if (listening < 0 ||
      bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, 8) != 0) {
    if (listening >= 0) close(listening);
    return;
  }
  wl_display* display = wl_display_create();
  // On success the display owns the descriptor and closes it when destroyed; on failure it is
  // still ours to close.
  if (wl_display_add_socket_fd(display, listening) != 0) {
    close(listening);
    wl_display_destroy(display);
    return;
  }
  wl_global_create(display, &wl_seat_interface, 5, this, bindSeat);
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    // The address of the element becomes the global's user data. A deque keeps it valid while
    // further elements are appended; a growing vector would move them.
    globals_.push_back(OutputGlobal{this, i, {}, {}});
    wl_global_create(display, &wl_output_interface, 3, &globals_.back(), bindOutput);
  }
  wl_global_create(display, &zxdg_output_manager_v1_interface, 2, nullptr, bindOutputManager);
  postFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  postSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display), postFd_, WL_EVENT_READABLE,
                                     onPosted, this);
  display_ = display;
  thread_ = std::thread([display] { wl_display_run(display); });
}

TestCompositor::~TestCompositor() {
  if (display_ != nullptr) {
    wl_display* display = display_;
    // Termination is posted so that it happens inside the running loop. Called directly, it could
    // come before wl_display_run sets its running flag and be overwritten, and join would never
    // return.
    post([this, display] {
      stopping_ = true;
      wl_display_terminate(display);
    });
    thread_.join();
    wl_event_source_remove(postSource_);
    // Destroying the clients runs the destroy handlers, which call forget(), so this must happen
    // while the lists still exist and after the thread has ended.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    close(postFd_);
  }
  if (!runtimeDir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDir_, ignored);
  }
}

std::vector<std::string> TestCompositor::clientEnvironment() const {
  return {"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=wayland-test"};
}

// Returns before the change is applied. Keyboards bound later get the new values from the fields,
// through keyboardBound.
void TestCompositor::setRepeat(int rate, int delayMs) {
  post([this, rate, delayMs] {
    repeatRate_ = rate;
    repeatDelayMs_ = delayMs;
    for (wl_resource* keyboard : keyboardResources_) sendRepeat(keyboard);
  });
}

void TestCompositor::setOutput(std::size_t index, const TestOutput& output) {
  // The output is captured by value, since the caller's object may be gone when the closure runs.
  // An index out of range is ignored.
  post([this, index, output] {
    if (index >= outputs_.size()) return;
    outputs_[index] = output;
    sendOutput(globals_[index]);
  });
}

void TestCompositor::keyboardBound(wl_resource* keyboard) {
  keyboardResources_.push_back(keyboard);
  sendRepeat(keyboard);
  // Counted last, so a test that sees the new count knows the keyboard is listed and its repeat
  // settings are queued. The count never goes down, even after the keyboard is released.
  ++keyboards_;
}

void TestCompositor::outputBound(OutputGlobal& global, wl_resource* output) {
  global.outputs.push_back(output);
  const TestOutput& o = outputs_[global.index];
  const int version = wl_resource_get_version(output);
  wl_output_send_geometry(output, o.x, o.y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Test", "Output",
                          WL_OUTPUT_TRANSFORM_NORMAL);
  // The mode is in physical pixels: a logical 1280x1024 is announced as 2560x2048. The refresh
  // rate is in millihertz, so 60000 means 60 Hz.
  wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, o.width * kScale, o.height * kScale, 60000);
  if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(output, kScale);
  if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(output);
}

void TestCompositor::logicalOutputBound(OutputGlobal& global, wl_resource* logical) {
  global.logical.push_back(logical);
  const TestOutput& o = outputs_[global.index];
  zxdg_output_v1_send_logical_position(logical, o.x, o.y);
  zxdg_output_v1_send_logical_size(logical, o.width, o.height);
  zxdg_output_v1_send_done(logical);
}

// The caller need not know which kind of resource it holds: erasing a pointer that a list lacks
// does nothing.
void TestCompositor::forget(wl_resource* resource) {
  std::erase(keyboardResources_, resource);
  for (OutputGlobal& global : globals_) {
    std::erase(global.outputs, resource);
    std::erase(global.logical, resource);
  }
}

void TestCompositor::sendRepeat(wl_resource* keyboard) const {
  // The client chooses the version it binds, up to 5 here, and repeat_info exists from version 4
  // on; a client must not receive an event newer than its version.
  if (wl_resource_get_version(keyboard) >= WL_KEYBOARD_REPEAT_INFO_SINCE_VERSION) {
    wl_keyboard_send_repeat_info(keyboard, repeatRate_, repeatDelayMs_);
  }
}

// The whole state again, then done, as a compositor tells a change.
void TestCompositor::sendOutput(const OutputGlobal& global) const {
  const TestOutput& o = outputs_[global.index];
  // The logical values go out first, so that the done of wl_output comes after the complete change
  // for a client that holds both objects.
  for (wl_resource* logical : global.logical) {
    zxdg_output_v1_send_logical_position(logical, o.x, o.y);
    zxdg_output_v1_send_logical_size(logical, o.width, o.height);
    zxdg_output_v1_send_done(logical);
  }
  for (wl_resource* output : global.outputs) {
    wl_output_send_geometry(output, o.x, o.y, 300, 200, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Test",
                            "Output", WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(output, WL_OUTPUT_MODE_CURRENT, o.width * kScale, o.height * kScale, 60000);
    if (wl_resource_get_version(output) >= WL_OUTPUT_DONE_SINCE_VERSION) {
      wl_output_send_done(output);
    }
  }
}

// May be called from the test's thread. The change is queued before the wake-up is written, so the
// loop finds it when it wakes.
void TestCompositor::post(std::function<void()> change) {
  {
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(change));
  }
  const std::uint64_t one = 1;
  // A lost wake-up could leave the destructor waiting in join forever, so a failed write ends the
  // test process.
  if (write(postFd_, &one, sizeof one) < 0) std::abort();
}

// The queue is swapped out under the lock and run without it, in posting order. Callers of post()
// are not held up meanwhile, and a change that itself posts would not deadlock on the mutex.
void TestCompositor::runPosted() {
  std::vector<std::function<void()>> changes;
  {
    const std::lock_guard lock(postedMutex_);
    changes.swap(posted_);
  }
  for (auto& change : changes) change();
  if (!stopping_) wl_display_flush_clients(display_);
}

}  // namespace activity_sensor::testing
