// Running the agent's `main` as a process would, on the fake backend.
#pragma once

#include <string>
#include <vector>

#include "fake.h"
#include "lifecycle.h"

namespace agent_test {

// The exit status, whether `main` returned it or the process ended inside.
inline int runAgent(const std::vector<std::string>& arguments = {}) {
  std::vector<const char*> argv{"calendar-agent"};
  for (const auto& argument : arguments) argv.push_back(argument.c_str());
  try {
    return agent::main(static_cast<int>(argv.size()), argv.data());
  } catch (const fake::ProcessEnded& ended) {
    return ended.status;
  }
}

// Everything written to standard output, in order.
inline std::string standardOutput() {
  std::string all;
  for (const auto& write : fake::state().standardOutputWrites) all += write;
  return all;
}

// The one response on standard output, without its line end.
inline std::string onlyResponse() {
  const auto& writes = fake::state().standardOutputWrites;
  if (writes.size() != 2 || writes[1] != "\n")
    return "<not one response: " + standardOutput() + ">";
  return writes[0];
}

}  // namespace agent_test
