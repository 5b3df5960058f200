// The record line's writev on a POSIX system: partial writes, failures, a reader gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "record_output.h"

namespace activity_sensor {
namespace {

// A record larger than what a full, non-blocking pipe takes at once goes out whole, in
// order, behind the partial writes.
TEST(WriteRecordLine, WritesAllOfARecordThroughPartialWrites) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  const std::string json(300000, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    ssize_t n;
    while ((n = read(ends[0], buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  writeRecordLine(ends[1], json);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  EXPECT_EQ(received.size(), json.size() + 1);
  EXPECT_EQ(received, json + "\n");
}

TEST(WriteRecordLine, DropsTheRecordSilentlyOnOtherWriteFailures) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  close(ends[1]);
  writeRecordLine(ends[1], "{}");  // a closed descriptor: EBADF
  const int readOnly = open("/dev/null", O_RDONLY);
  writeRecordLine(readOnly, "{}");
  close(readOnly);
  SUCCEED();
}

void writeToAPipeNobodyReads(void (*prepare)()) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  close(ends[0]);
  prepare();
  writeRecordLine(ends[1], "{}");
  // Reaching this point means the sensor would live on unread.
  std::exit(0);
}

TEST(WriteRecordLineDeathTest, ANoLongerReadPipeEndsTheProcessByTheBrokenPipeSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    void (*prepare)();
  };
  const Case cases[] = {
      {"default disposition", [] { signal(SIGPIPE, SIG_DFL); }},
      {"ignored by the parent", [] { signal(SIGPIPE, SIG_IGN); }},
      {"blocked by the parent",
       [] {
         sigset_t pipeOnly;
         sigemptyset(&pipeOnly);
         sigaddset(&pipeOnly, SIGPIPE);
         sigprocmask(SIG_BLOCK, &pipeOnly, nullptr);
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(writeToAPipeNobodyReads(c.prepare), ::testing::KilledBySignal(SIGPIPE), "")
        << c.name;
  }
}

}  // namespace
}  // namespace activity_sensor
