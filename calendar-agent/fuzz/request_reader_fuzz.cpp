// Any bytes into the request reader: it never crashes, and a request that reads encodes to a
// compact document that reads back to the same request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utf8.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto request = agent::decodeHelperRequest(bytes);
  if (!request) return 0;
  // A request that was read holds only finite numbers, so it always encodes.
  const auto text = agent::encode(*request);
  if (!text) std::abort();
  if (text->find('\n') != std::string::npos || !agent::isValidUtf8(*text)) std::abort();
  const auto again = agent::decodeHelperRequest(*text);
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
