/*
 * Recognises a sandbox by what its runtime leaves visible, a marker file or a non-empty
 * environment variable, with Flatpak tested first.
 */
#include "sandbox.h"

#include <cstdlib>

#include <unistd.h>

namespace calendar_linux {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

std::optional<std::string> sandboxName() {
  if (access("/.flatpak-info", F_OK) == 0 || isSet("FLATPAK_ID")) return "Flatpak";
  if (isSet("SNAP")) return "Snap";
  return std::nullopt;
}

}  // namespace calendar_linux
