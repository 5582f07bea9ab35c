// The trace sinks: the file switch, line cutting and CR LF, "EXIT", the fallback path, the local log and
// whole lines from two threads.
#include "zarnbase/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "platform/debug_output.h"
#include "zarn/params.h"

namespace zarn {
namespace {

class TraceTest : public testing::ApiTest {
 protected:
  // Gives an empty string when no log file exists, so tests can compare contents without checking
  // first.
  std::string ApiLog() const { return dir_.Exists("zarnapi.log") ? dir_.Read("zarnapi.log") : ""; }
};

// With file logging off, the text goes to debugger output only, without a line end, and no log
// file is made.
TEST_F(TraceTest, SwitchedOffLinesReachOnlyTheDebugger) {
  platform::DebugOutputCapture capture;
  funcWriteApiLog("hello");
  EXPECT_EQ(capture.Text(), "hello");
  EXPECT_FALSE(dir_.Exists("zarnapi.log"));
}

// 600 characters are cut to 510, then CR LF; the next line follows in the same file.
TEST_F(TraceTest, LongLinesAreCutTo510CharactersAndEndInCrLf) {
  SetApiLogToFile(1);
  funcWriteApiLog(std::string(600, 'x').c_str());
  funcWriteApiLog("next");
  EXPECT_EQ(ApiLog(), std::string(510, 'x') + "\r\nnext\r\n");
}

// "EXIT" is written as a line and then the file is closed; the next line reopens it for appending,
// so text added while it was closed survives.
TEST_F(TraceTest, ExitClosesAndTheNextLineAppends) {
  SetApiLogToFile(1);
  funcWriteApiLog("one");
  funcWriteApiLog("EXIT");
  dir_.Write("zarnapi.log", ApiLog() + "outside\r\n");  // replaced while closed: the reopen must append
  funcWriteApiLog("two");
  EXPECT_EQ(ApiLog(), "one\r\nEXIT\r\noutside\r\ntwo\r\n");
}

TEST_F(TraceTest, WithoutATemporaryFolderTheLogGoesToTheDriveRoot) {
  platform::SetFolderUnavailable(platform::Folder::kTemp, true);
  SetApiLogToFile(1);
  funcWriteApiLog("line");
  EXPECT_EQ(dir_.Read("zarnapi.log"), "line\r\n");  // the drive root is the scratch folder
}

// Each line starts with an eight-character stamp, then " -- " and the text; a 1000-character text
// is cut to 399 characters before CR LF.
TEST_F(TraceTest, LogMessageStampsAndBoundsTheText) {
  SetApiLogToFile(1);
  funcLogMessage("short");
  funcLogMessage(std::string(1000, 'y').c_str());
  const std::string log = ApiLog();
  const size_t firstEnd = log.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos);
  EXPECT_EQ(log.substr(8, firstEnd - 8), " -- short");
  const std::string second = log.substr(firstEnd + 2);
  EXPECT_EQ(second.size(), 399u + 2u);  // the 400-byte line buffer, then CR LF
  EXPECT_EQ(second.substr(second.size() - 3), "y\r\n");
}

// A line is written only when its level is at most the level set: level 2 is dropped at 1.
TEST_F(TraceTest, TraceAtComparesTheLevel) {
  SetApiLogToFile(1);
  SetApiTraceLevel(1);
  TraceAt(2, "hidden %d", 1);
  TraceAt(1, "shown %d", 2);
  const std::string log = ApiLog();
  EXPECT_EQ(log.find("hidden"), std::string::npos);
  EXPECT_NE(log.find(" -- shown 2\r\n"), std::string::npos);
}

// Setting parameter 166 switches file logging but leaves the table at 0; the call that switches it
// off is logged before logging stops.
TEST_F(TraceTest, FileSwitchParameterTurnsFileLoggingOnAndOff) {
  Start(200);
  EXPECT_EQ(ZARNSetParam(166, 1), 0);
  funcWriteApiLog("while on");
  EXPECT_EQ(ZARNGetParam(166), 0);  // the table keeps its 0
  EXPECT_EQ(ZARNSetParam(166, 0), 0);
  funcWriteApiLog("while off");
  const std::string log = ApiLog();
  EXPECT_EQ(log.rfind("while on\r\n", 0), 0u);
  EXPECT_NE(log.find(" -- ZARNSetParam(166,0)\r\n"), std::string::npos);
  EXPECT_EQ(log.find("while off"), std::string::npos);
  EXPECT_EQ(ApiLogToFile(), 0);
}

// The local log writes even when file logging is off, opening and closing the file for each line:
// an eight-character stamp, a space, then the text, with a 700-character line cut to 510
// characters plus CR LF.
TEST_F(TraceTest, LocalLogOpensAndClosesPerLine) {
  funcWriteLocalApiLog("first");
  funcWriteLocalApiLog(std::string(700, 'z').c_str());
  const std::string log = dir_.Read("zarnapi.log");
  EXPECT_EQ(log.substr(8, 8), " first\r\n");
  const std::string second = log.substr(16);
  EXPECT_EQ(second.size(), 511u + 1u);  // 511 characters with the line end, which becomes CR LF
  EXPECT_EQ(second.substr(second.size() - 2), "\r\n");
}

TEST_F(TraceTest, TwoThreadsWriteWholeLines) {
  SetApiLogToFile(1);
  constexpr int kLines = 2000;
  auto writer = [](char c) {
    const std::string line(100, c);
    for (int i = 0; i < kLines; ++i) funcWriteApiLog(line.c_str());
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  const std::string log = ApiLog();
  // Each line is 100 characters plus CR LF, so every 102-byte chunk must be exactly one whole
  // line.
  ASSERT_EQ(log.size(), 2u * kLines * 102u);
  for (size_t at = 0; at < log.size(); at += 102) {
    const char c = log[at];
    ASSERT_EQ(log.substr(at, 102), std::string(100, c) + "\r\n") << "torn line at " << at;
  }
}

// The status text is appended to the caller's "abc" and cut to fit 24 bytes, 23 characters plus
// NUL; the call returns 1 and writes the same text to krodebug.dat.
TEST_F(TraceTest, KrDebugStatusStaysInsideTheCallersBuffer) {
  char buf[24] = "abc";
  EXPECT_EQ(funcWriteKRDebugStatus(buf, sizeof buf, 3, 7), 1);
  EXPECT_EQ(std::string(buf), std::string("abcB iStatus = 7  dwTim").substr(0, sizeof buf - 1));
  EXPECT_EQ(dir_.Read("krodebug.dat"), std::string(buf));
}

}  // namespace
}  // namespace zarn
