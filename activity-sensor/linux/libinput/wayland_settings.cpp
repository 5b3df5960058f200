#include "wayland_settings.h"

#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace activity_sensor {

struct WaylandOutput {
  WaylandSettings* owner = nullptr;
  std::uint32_t name = 0;
  wl_output* output = nullptr;
  zxdg_output_v1* logical = nullptr;
  // From wl_output: position in the compositor space and the current mode in pixels.
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t modeWidth = 0;
  std::int32_t modeHeight = 0;
  std::int32_t scale = 1;
  // From xdg_output, which takes scale and transform into account.
  std::optional<Rect> logicalRect;
};

struct WaylandSettings {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  zxdg_output_manager_v1* outputManager = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs;
  std::optional<RepeatInfo> repeat;
  bool repeatChanged = false;
  bool gone = false;
};

namespace {

// Versions that carry what is read here: repeat_info came with wl_seat 4, the output's done
// event with wl_output 2.
constexpr std::uint32_t kSeatVersion = 5;
constexpr std::uint32_t kOutputVersion = 2;
constexpr std::uint32_t kOutputManagerVersion = 2;

void onKeymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
void onEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void onLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void onKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void onModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                 std::uint32_t) {}

void onRepeatInfo(void* data, wl_keyboard*, std::int32_t rate, std::int32_t delay) {
  auto* settings = static_cast<WaylandSettings*>(data);
  const RepeatInfo info{std::max(0, rate), std::max(0, delay)};
  if (!settings->repeat || settings->repeat->ratePerSecond != info.ratePerSecond ||
      settings->repeat->delayMs != info.delayMs) {
    settings->repeat = info;
    settings->repeatChanged = true;
  }
}

constexpr wl_keyboard_listener kKeyboardListener{onKeymap, onEnter,     onLeave,
                                                 onKey,    onModifiers, onRepeatInfo};

void onCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* settings = static_cast<WaylandSettings*>(data);
  const bool hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (hasKeyboard && settings->keyboard == nullptr) {
    settings->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(settings->keyboard, &kKeyboardListener, settings);
  } else if (!hasKeyboard && settings->keyboard != nullptr) {
    wl_keyboard_destroy(settings->keyboard);
    settings->keyboard = nullptr;
  }
}

void onSeatName(void*, wl_seat*, const char*) {}

constexpr wl_seat_listener kSeatListener{onCapabilities, onSeatName};

void onGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t) {
  auto* output = static_cast<WaylandOutput*>(data);
  output->x = x;
  output->y = y;
}

void onMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  auto* output = static_cast<WaylandOutput*>(data);
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  output->modeWidth = width;
  output->modeHeight = height;
}

void onOutputDone(void*, wl_output*) {}

void onScale(void* data, wl_output*, std::int32_t factor) {
  static_cast<WaylandOutput*>(data)->scale = std::max(1, factor);
}

void onOutputName(void*, wl_output*, const char*) {}
void onOutputDescription(void*, wl_output*, const char*) {}

constexpr wl_output_listener kOutputListener{onGeometry, onMode,       onOutputDone,
                                             onScale,    onOutputName, onOutputDescription};

void onLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
  auto* output = static_cast<WaylandOutput*>(data);
  Rect rect = output->logicalRect.value_or(Rect{});
  rect.origin = Point{static_cast<double>(x), static_cast<double>(y)};
  output->logicalRect = rect;
}

void onLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
  auto* output = static_cast<WaylandOutput*>(data);
  Rect rect = output->logicalRect.value_or(Rect{});
  rect.width = std::max(0, width);
  rect.height = std::max(0, height);
  output->logicalRect = rect;
}

void onLogicalDone(void*, zxdg_output_v1*) {}
void onLogicalName(void*, zxdg_output_v1*, const char*) {}
void onLogicalDescription(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener kLogicalListener{onLogicalPosition, onLogicalSize, onLogicalDone,
                                                   onLogicalName, onLogicalDescription};

void watchLogical(WaylandSettings& settings, WaylandOutput& output) {
  if (settings.outputManager == nullptr || output.logical != nullptr) return;
  output.logical = zxdg_output_manager_v1_get_xdg_output(settings.outputManager, output.output);
  zxdg_output_v1_add_listener(output.logical, &kLogicalListener, &output);
}

void destroyOutput(WaylandOutput& output) {
  if (output.logical != nullptr) zxdg_output_v1_destroy(output.logical);
  if (output.output != nullptr) wl_output_destroy(output.output);
}

void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* settings = static_cast<WaylandSettings*>(data);
  const std::string_view kind = interface;
  if (kind == wl_seat_interface.name && settings->seat == nullptr && version >= 4) {
    settings->seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, kSeatVersion)));
    wl_seat_add_listener(settings->seat, &kSeatListener, settings);
  } else if (kind == wl_output_interface.name && version >= kOutputVersion) {
    auto output = std::make_unique<WaylandOutput>();
    output->owner = settings;
    output->name = name;
    output->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, kOutputVersion));
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    watchLogical(*settings, *output);
    settings->outputs.push_back(std::move(output));
  } else if (kind == zxdg_output_manager_v1_interface.name && settings->outputManager == nullptr) {
    settings->outputManager = static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                         std::min(version, kOutputManagerVersion)));
    for (auto& output : settings->outputs) watchLogical(*settings, *output);
  }
}

// An output unplugged leaves the layout.
void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
  auto* settings = static_cast<WaylandSettings*>(data);
  std::erase_if(settings->outputs, [&](const std::unique_ptr<WaylandOutput>& output) {
    if (output->name != name) return false;
    destroyOutput(*output);
    return true;
  });
}

constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

WaylandSettings* connectWaylandSettings() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return nullptr;
  auto* settings = new WaylandSettings;
  settings->display = display;
  settings->registry = wl_display_get_registry(display);
  wl_registry_add_listener(settings->registry, &kRegistryListener, settings);
  // The globals, then what the bound objects tell at once, then the logical outputs asked
  // for on the way.
  for (int round = 0; round < 3; ++round) {
    if (wl_display_roundtrip(display) < 0) {
      settings->gone = true;
      break;
    }
  }
  settings->repeatChanged = false;
  return settings;
}

void disconnectWaylandSettings(WaylandSettings* settings) {
  if (settings == nullptr) return;
  for (auto& output : settings->outputs) destroyOutput(*output);
  settings->outputs.clear();
  if (settings->keyboard != nullptr) wl_keyboard_destroy(settings->keyboard);
  if (settings->seat != nullptr) wl_seat_destroy(settings->seat);
  if (settings->outputManager != nullptr) zxdg_output_manager_v1_destroy(settings->outputManager);
  if (settings->registry != nullptr) wl_registry_destroy(settings->registry);
  wl_display_disconnect(settings->display);
  delete settings;
}

int waylandDescriptor(const WaylandSettings* settings) {
  if (settings == nullptr || settings->gone) return -1;
  return wl_display_get_fd(settings->display);
}

bool readWaylandSettings(WaylandSettings* settings) {
  if (settings == nullptr || settings->gone) return false;
  if (wl_display_dispatch(settings->display) < 0) settings->gone = true;
  return !settings->gone;
}

void flushWaylandSettings(WaylandSettings* settings) {
  if (settings == nullptr || settings->gone) return;
  wl_display_dispatch_pending(settings->display);
  wl_display_flush(settings->display);
}

std::optional<RepeatInfo> waylandRepeatInfo(const WaylandSettings* settings) {
  if (settings == nullptr) return std::nullopt;
  return settings->repeat;
}

bool takeRepeatInfoChange(WaylandSettings* settings) {
  if (settings == nullptr || !settings->repeatChanged) return false;
  settings->repeatChanged = false;
  return true;
}

std::vector<Rect> waylandOutputs(const WaylandSettings* settings) {
  std::vector<Rect> rects;
  if (settings == nullptr) return rects;
  for (const auto& output : settings->outputs) {
    if (output->logicalRect && output->logicalRect->width > 0 && output->logicalRect->height > 0) {
      rects.push_back(*output->logicalRect);
    } else if (output->modeWidth > 0 && output->modeHeight > 0) {
      rects.push_back(Rect{{static_cast<double>(output->x), static_cast<double>(output->y)},
                           static_cast<double>(output->modeWidth) / output->scale,
                           static_cast<double>(output->modeHeight) / output->scale});
    }
  }
  return rects;
}

}  // namespace activity_sensor
