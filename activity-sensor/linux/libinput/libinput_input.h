// The libinput input backend (every input device of the seat through libinput, monitors from the
// compositor or RandR): the functions of input.h under the backend's own name, which input.cpp
// calls once the session has chosen it.
#pragma once

#include <cstdint>
#include <string>

#include "input.h"
#include "input_event.h"

namespace activity_sensor::libinput_input {

struct EventTap;
struct RunLoopSource;

EventTap* createEventTap(std::uint32_t location, std::uint32_t placement, std::uint32_t options,
                         std::uint64_t mask, TapCallback callback, void* userInfo);
RunLoopSource* createRunLoopSource(EventTap* tap);
void addSourceToCurrentRunLoop(RunLoopSource* source);
void enableTap(EventTap* tap, bool enable);
void runCurrentRunLoop();
void releaseTap(EventTap* tap);
// Why the last createEventTap gave no tap.
std::string failureReason();

Point eventLocation(const InputEvent* event);

void activeDisplayList(std::uint32_t capacity, DisplayId* list, std::uint32_t* count);
Rect displayBounds(DisplayId display);

}  // namespace activity_sensor::libinput_input
