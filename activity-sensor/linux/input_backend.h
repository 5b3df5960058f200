// What each Linux input backend (x11/, libinput/) gives the dispatcher, input.cpp, which
// holds the bookkeeping of input.h that both share (the one tap, its run-loop source, its
// attachment and its switch) and calls the backend that the session chose.
#pragma once

#include <cstdint>
#include <string>

#include "input.h"
#include "input_event.h"

namespace activity_sensor {

struct InputBackend {
  // The backend's own state for a tap of `mask`, or null when the backend cannot observe
  // input.
  void* (*createTap)(std::uint64_t mask, TapCallback callback, void* userInfo);
  // Waits for input and delivers it to the callback while `enabled` holds; returns once the
  // input source has gone.
  void (*run)(void* tap, const bool& enabled);
  void (*releaseTap)(void* tap);
  // The queries of input.h, asked of a tap that has not been released.
  Point (*eventLocation)(void* tap, const InputEvent* event);
  void (*activeDisplayList)(void* tap, std::uint32_t capacity, DisplayId* list,
                            std::uint32_t* count);
  Rect (*displayBounds)(void* tap, DisplayId display);
  // Why the last createTap gave no tap.
  std::string (*failureReason)();
};

extern const InputBackend x11Backend;
extern const InputBackend libinputBackend;

}  // namespace activity_sensor
