// A service that hangs: it owns a name on the session bus and never answers a call.
// Usage: silent_name_owner <bus name>. Prints "ready" once the name is its own, then waits
// until it is killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "session_bus.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace calendar_linux;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto address = sessionBusAddress();
  auto connection = address ? connectToBus(*address, deadline) : std::nullopt;
  if (!connection) return 1;
  constexpr std::uint32_t doNotQueue = 4;
  const auto serial = callBusDaemon(*connection, "RequestName", {argv[1]}, {doNotQueue}, deadline);
  const auto reply = serial ? awaitReply(*connection, *serial, deadline) : std::nullopt;
  constexpr std::uint32_t primaryOwner = 1;
  if (!reply || replyNumber(*reply) != primaryOwner) return 1;
  std::puts("ready");
  std::fflush(stdout);
  while (true) pause();
}
