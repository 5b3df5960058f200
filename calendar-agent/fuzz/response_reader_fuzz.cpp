// Any bytes into the response reader: it never crashes, and a response that reads encodes to
// a compact document that reads back to the same response.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "utf8.h"
#include "wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto response = agent::decodeHelperResponse(bytes);
  if (!response) return 0;
  const auto text = agent::encode(*response);
  if (!text) std::abort();
  if (text->find('\n') != std::string::npos || !agent::isValidUtf8(*text)) std::abort();
  const auto again = agent::decodeHelperResponse(*text);
  if (!again || !(*again == *response)) std::abort();
  return 0;
}
