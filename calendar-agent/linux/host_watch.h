// What keeps the agent's end at its host's death from cutting a write in two: the watcher
// (platform::endWhenHostGone) ends the process only between such writes, and not at all
// once the response has begun.
#pragma once

#include <mutex>

namespace calendar_linux {

// Held while an access decision, a new item or the item cache is written and put in place.
[[nodiscard]] std::unique_lock<std::mutex> holdOffHostEnd();
// From the first byte of the response on, the process ends through the response alone.
void responseBegins();

}  // namespace calendar_linux
