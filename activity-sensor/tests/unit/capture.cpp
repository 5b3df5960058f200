#include "capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace activity_sensor::testing {

std::string captureFd(int fd, const std::function<void()>& run) {
  std::fflush(nullptr);
  FILE* sink = std::tmpfile();
  EXPECT_NE(sink, nullptr);
  if (sink == nullptr) return {};
  const int saved = dup(fd);
  dup2(fileno(sink), fd);
  run();
  std::fflush(nullptr);
  dup2(saved, fd);
  close(saved);

  std::string captured;
  std::rewind(sink);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) captured.append(buffer, n);
  std::fclose(sink);
  return captured;
}

std::vector<nlohmann::json> parseRecords(const std::string& output) {
  std::vector<nlohmann::json> records;
  if (output.empty()) return records;
  EXPECT_EQ(output.back(), '\n') << "the output ends inside a line: " << output;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    EXPECT_EQ(line.find_first_of(" \r\t"), std::string::npos) << "not compact: " << line;
    const auto parsed = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << "not one JSON object: " << line;
    records.push_back(parsed);
    start = end + 1;
  }
  return records;
}

}  // namespace activity_sensor::testing
