// Any bytes into the title cut. The result must be a prefix of the input of at most 80 whole
// extended grapheme clusters, and the longest such prefix. The clusters are found here by
// utf8proc's own decoder and its boundary marking, apart from the code under test: a byte
// that is not part of a well-formed sequence is a character of its own.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "title.h"

namespace {

// Offsets at which the clusters of a run of valid UTF-8 start, relative to the run.
void appendClusterStarts(std::string_view run, std::size_t base, std::vector<std::size_t>& out) {
  if (run.empty()) return;
  utf8proc_uint8_t* marked = nullptr;
  const utf8proc_ssize_t length =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(run.data()),
                   static_cast<utf8proc_ssize_t>(run.size()), &marked, UTF8PROC_CHARBOUND);
  if (length < 0) std::abort();  // the run was checked to be valid
  // 0xFF never occurs in UTF-8, so it can only be a boundary mark.
  std::size_t offset = 0;
  bool pendingBoundary = false;
  for (utf8proc_ssize_t i = 0; i < length; ++i) {
    if (marked[i] == 0xFF) {
      pendingBoundary = true;
      continue;
    }
    if (pendingBoundary || offset == 0) {
      if (out.empty() || out.back() != base + offset) out.push_back(base + offset);
      pendingBoundary = false;
    }
    ++offset;
  }
  std::free(marked);
  if (offset != run.size()) std::abort();  // marking must not change the text
}

std::vector<std::size_t> clusterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  std::size_t runStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    utf8proc_int32_t codePoint = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &codePoint);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    appendClusterStarts(text.substr(runStart, at - runStart), runStart, starts);
    starts.push_back(at);  // the stray byte
    ++at;
    runStart = at;
  }
  appendClusterStarts(text.substr(runStart), runStart, starts);
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string cut = agent::cutTitle(input);
  if (input.substr(0, cut.size()) != cut) std::abort();  // not a prefix

  const std::vector<std::size_t> starts = clusterStarts(input);
  const std::size_t limit = agent::maxTitleCharacters;
  const std::size_t expected = starts.size() <= limit ? input.size() : starts[limit];
  if (cut.size() != expected) std::abort();  // a split cluster, too many, or cut short
  return 0;
}
