// The recorded access decision: one word in $XDG_STATE_HOME/calendar-agent/calendar-access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calendar_linux {

// The status that a decision file's content stands for (blanks around the word ignored).
std::int64_t statusFromDecision(std::string_view content);
// The status recorded now; not determined when there is no readable decision.
std::int64_t recordedStatus();
// Writes the word atomically, creating the directory when it is missing; the reason when
// that fails.
std::optional<std::string> recordDecision(const std::string& word);

// This agent's turn to ask: agents of one user started together ask the user once. A
// kernel lock on calendar-access.lock beside the decision, so that a holder that ends in any
// way (answered, timed out, killed with its host) lets the next one in at once.
struct AskingTurn {
  int fd = -1;  // -1: no lock could be had, and the agent asks on its own
  AskingTurn() = default;
  explicit AskingTurn(int descriptor) : fd(descriptor) {}
  AskingTurn(AskingTurn&& other) noexcept : fd(other.fd) { other.fd = -1; }
  AskingTurn(const AskingTurn&) = delete;
  AskingTurn& operator=(const AskingTurn&) = delete;
  AskingTurn& operator=(AskingTurn&&) = delete;
  ~AskingTurn();
};

// Waits, blocked in the kernel, until no other agent of this user is asking; call from the
// worker thread, never the main one, whose time limit must go on meanwhile (the host watch
// has a thread of its own).
// Creates the state directory and the lock file when they are missing.
[[nodiscard]] AskingTurn waitForTurnToAsk();

}  // namespace calendar_linux
