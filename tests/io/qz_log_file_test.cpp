#include "framework/io/qz_log_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/io/qz_output_file.h"
#include "tests/text/temp_folder.h"

namespace {

class log_file_test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dir_.put("log.txt", "an earlier run's log\n");
  }
  // The log at log.txt, opened as an output without emptying it.
  std::shared_ptr<log_file> open_log(bool held) {
    auto log = std::make_shared<log_file>();
    EXPECT_EQ(open_output_file(log->file, dir_.file("log.txt"), {.empty = false}).how, output_open::opened);
    log->held = held;
    return log;
  }
  temp_folder dir_{"qz_log_file"};
};

// Each record reaches the file when the stream is flushed, and what is left when it goes.
TEST_F(log_file_test, RecordsReachTheFileAtEachFlush) {
  auto log = open_log(false);
  {
    log_stream stream(log);
    stream << "->one\n" << std::flush;
    EXPECT_EQ(dir_.get("log.txt"), "an earlier run's log\n->one\n");
    stream << "->two";
  }
  EXPECT_EQ(dir_.get("log.txt"), "an earlier run's log\n->one\n->two");
  EXPECT_TRUE(log->write("->three"));
  EXPECT_EQ(dir_.get("log.txt"), "an earlier run's log\n->one\n->two->three");
}

// A held log leaves its file as it stood until it is let go, which empties it and writes every
// record held; records dropped with a log never let go leave the file untouched.
TEST_F(log_file_test, AHeldLogWaitsUntilItIsLetGo) {
  {
    auto log = open_log(true);
    log_stream stream(log);
    stream << "->held\n" << std::flush;
    EXPECT_EQ(dir_.get("log.txt"), "an earlier run's log\n");
  }
  EXPECT_EQ(dir_.get("log.txt"), "an earlier run's log\n");

  auto log = open_log(true);
  log_stream stream(log);
  stream << "->first\n" << std::flush;
  EXPECT_TRUE(log->release());
  EXPECT_EQ(dir_.get("log.txt"), "->first\n");
  stream << "->after\n" << std::flush;
  EXPECT_EQ(dir_.get("log.txt"), "->first\n->after\n");
  EXPECT_TRUE(log->release());
  EXPECT_EQ(dir_.get("log.txt"), "->first\n->after\n");
}

}  // namespace
