// The record line's WriteFile on Windows: a record larger than the pipe's buffer, failures,
// a reader gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "record_output.h"

namespace activity_sensor {
namespace {

struct Pipe {
  int readEnd = -1;
  int writeEnd = -1;
};

// An anonymous pipe with a small buffer, as the host's pipe to the sensor is, its ends as C
// runtime descriptors (the record writer takes one).
Pipe makePipe() {
  HANDLE readHandle = nullptr;
  HANDLE writeHandle = nullptr;
  if (!CreatePipe(&readHandle, &writeHandle, nullptr, 4096)) std::abort();
  return Pipe{_open_osfhandle(reinterpret_cast<intptr_t>(readHandle), _O_RDONLY | _O_BINARY),
              _open_osfhandle(reinterpret_cast<intptr_t>(writeHandle), _O_WRONLY | _O_BINARY)};
}

TEST(WriteRecordLine, WritesAllOfARecordLargerThanThePipeTakesAtOnce) {
  const Pipe ends = makePipe();
  const std::string json(300000, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[1000];
    int n;
    while ((n = _read(ends.readEnd, buffer, sizeof buffer)) > 0) received.append(buffer, n);
  });
  writeRecordLine(ends.writeEnd, json);
  _close(ends.writeEnd);
  reader.join();
  _close(ends.readEnd);
  EXPECT_EQ(received, json + "\n");
}

TEST(WriteRecordLine, DropsTheRecordSilentlyOnOtherWriteFailures) {
  // A descriptor that is not open, and a file open for reading only.
  writeRecordLine(-1, "{}");
  writeRecordLine(1000, "{}");
  const int readOnly = _open("NUL", _O_RDONLY);
  ASSERT_GE(readOnly, 0);
  writeRecordLine(readOnly, "{}");
  _close(readOnly);
  SUCCEED();
}

void writeToAPipeNobodyReads() {
  const Pipe ends = makePipe();
  _close(ends.readEnd);
  writeRecordLine(ends.writeEnd, "{}");
  // Reaching this point means the sensor would live on unread.
  std::exit(0);
}

TEST(WriteRecordLineDeathTest, ANoLongerReadPipeEndsTheProcessWithTheBrokenPipeStatus) {
  EXPECT_EXIT(writeToAPipeNobodyReads(), ::testing::ExitedWithCode(kClosedReaderStatus), "");
}

}  // namespace
}  // namespace activity_sensor
