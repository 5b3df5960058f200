// Captures what code writes to a file descriptor (standard output, standard error), with
// the bytes exactly as written, and splits record output into lines.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace activity_sensor::testing {

std::string captureFd(int fd, const std::function<void()>& run);
inline std::string captureStdout(const std::function<void()>& run) { return captureFd(1, run); }

// Each line of `output` parsed as a JSON object; fails the test when a line is not one
// compact JSON object ending in one line feed.
std::vector<nlohmann::json> parseRecords(const std::string& output);

}  // namespace activity_sensor::testing
