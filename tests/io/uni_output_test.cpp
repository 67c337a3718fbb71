/*
 * Tests the buffered output stream that a fileio hands out. Bytes gather in a 262,144-byte put
 * area and reach the target only when that area fills, at close, or when the fileio is destroyed;
 * flushes move nothing. Each OutputTest case writes out.txt in a fresh temporary folder through
 * get_output_stream, then reads the size or content back. Failures are forced with /dev/full and
 * with an RLIMIT_FSIZE limit, which is put back before the checks. The last tests check that
 * close_whole_rows cuts a failed file back to a row end set by mark_row_end, and that fileio_stats
 * adds up byte values instead of storing them.
 */
#include "framework/io/uni_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "tests/text/temp_folder.h"

namespace {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.path().empty()); }

  // A stat failure counts as size 0, so a file that was never created reads as empty.
  u64 file_size() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<u64>(st.st_size) : 0;
  }
  std::string content() const { return folder_.get("out.txt"); }

  temp_folder folder_{"uni_output"};
  const std::string path_ = folder_.file("out.txt");
};

// Distinct bytes, so that a repeated or lost stretch shows in a comparison.
std::string pattern_text(size_t length) {
  std::string text(length, '\0');
  // Since 7 and 26 share no factor, i*7 runs through all 26 letters before repeating, and i/26
  // shifts each round by one: i = 0, 1, 2 give 'a', 'h', 'o', and i = 26 gives 'b' instead of 'a'
  // again.
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return text;
}

TEST_F(OutputTest, TextReachesTheFileOnlyWhenTheBufferFills) {
  uni::fileio file(path_, {.write_access = true, .truncate = true});
  std::ostream* out = file.get_output_stream();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(file.get_output_stream(), out) << "one stream per file";

  const std::string text = pattern_text(262144 + 100);
  // One byte short of the put area, so the flush that follows still leaves the file empty.
  out->write(text.data(), 262143);
  *out << std::flush;
  EXPECT_EQ(file_size(), 0u) << "262,143 bytes fit the put area";
  *out << text[262143];
  EXPECT_EQ(file_size(), 262144u) << "the byte that finds it full writes 262,144 at once";
  // These 100 bytes and the newline from std::endl stay in the buffer despite endl's flush, so the
  // size stays 262,144 until close writes them.
  out->write(text.data() + 262144, 100);
  *out << std::endl;
  EXPECT_EQ(file_size(), 262144u);
  EXPECT_TRUE(out->good());
  EXPECT_TRUE(file.close());
  EXPECT_EQ(content(), text + "\n");
}

TEST_F(OutputTest, ManyBuffersInSmallAndLargePieces) {
  const std::string text = pattern_text(3 * 262144 + 12345);
  uni::fileio file(path_, {.write_access = true, .truncate = true});
  std::ostream* out = file.get_output_stream();
  ASSERT_NE(out, nullptr);
  size_t at = 0;
  // The pieces are smaller than, larger than and exactly the buffer, and they start at offsets
  // that never line up with a buffer edge; the remaining 236,620 bytes then go one at a time.
  for (size_t piece : {size_t(1), size_t(300000), size_t(7), size_t(262144), size_t(5)}) {
    out->write(text.data() + at, static_cast<std::streamsize>(piece));
    at += piece;
  }
  while (at < text.size()) *out << text[at++];
  EXPECT_TRUE(file.close());
  EXPECT_EQ(content(), text);
}

TEST_F(OutputTest, FlushesWriteNothingCloseWritesAll) {
  uni::fileio file(path_, {.write_access = true, .truncate = true});
  std::ostream* out = file.get_output_stream();
  ASSERT_NE(out, nullptr);
  *out << "0123456789" << std::flush;
  out->flush();
  file.flush();
  EXPECT_EQ(file_size(), 0u);
  EXPECT_TRUE(file.close());
  EXPECT_EQ(content(), "0123456789");
  EXPECT_EQ(file.output, nullptr);
}

TEST_F(OutputTest, DestroyingTheFileWritesThePendingBytes) {
  {
    uni::fileio file(path_, {.write_access = true, .truncate = true});
    *file.get_output_stream() << "tail";
  }
  EXPECT_EQ(content(), "tail");
}

TEST_F(OutputTest, MemoryTargetsCollectTheBytes) {
  uni::fileio memory(std::vector<u8>{'>'}, {.write_access = true});
  std::ostream* out = memory.get_output_stream();
  ASSERT_NE(out, nullptr);
  *out << "abc" << 42;
  // A memory target also waits for its buffer. Drain then appends after the byte the vector
  // already held.
  EXPECT_EQ(memory.memory.size(), 1u);
  EXPECT_TRUE(memory.output->drain());
  EXPECT_EQ(std::string(memory.memory.begin(), memory.memory.end()), ">abc42");
}

TEST_F(OutputTest, StreamsNeedAnOpenTarget) {
  uni::fileio closed;
  EXPECT_EQ(closed.get_output_stream(), nullptr);
  // 0x40000 is the usual 262,144-byte buffer, but the fileio behind it is closed, so the stream
  // starts bad and stays bad after a write.
  uni::fileio_output orphan(&closed, 0x40000);
  EXPECT_TRUE(orphan.bad());
  orphan << "lost";
  EXPECT_TRUE(orphan.bad());
  uni::fileio_output no_buffer(nullptr, 0);
  EXPECT_TRUE(no_buffer.bad());
}

TEST_F(OutputTest, AFullDiskIsReportedByClose) {
  struct Case {
    const char* name;
    size_t bytes;
  };
  // Below the buffer the failure shows only at close; above it the stream fails first.
  const Case cases[] = {{"small", 10}, {"one buffer", 262144}, {"several buffers", 600000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uni::fileio full;
    ASSERT_TRUE(full.open_utf8("/dev/full", {.write_access = true}));
    std::ostream* out = full.get_output_stream();
    ASSERT_NE(out, nullptr);
    const std::string text(c.bytes, 'x');
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    // A write that fills the put area drains it at once, and that drain fails on /dev/full.
    // Smaller writes stay buffered until close.
    EXPECT_EQ(out->bad(), c.bytes >= 262144);
    EXPECT_FALSE(full.close());
    EXPECT_FALSE(full.is_open());
  }
}

TEST_F(OutputTest, APartialWriteIsNeitherRepeatedNorLost) {
  // The file size limit lets the first drain write only part of the buffer.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const std::string text = pattern_text(262144 + 50);
  uni::fileio file(path_, {.write_access = true, .truncate = true});
  std::ostream* out = file.get_output_stream();
  ASSERT_NE(out, nullptr);

  struct rlimit limited = previous;
  // The first drain of 262,144 bytes can place only 100,000 of them.
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  out->write(text.data(), 262144);
  const bool failed = out->bad();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  EXPECT_TRUE(failed);
  EXPECT_EQ(file_size(), 100000u);

  // The room is back: close delivers the rest once, and still reports the earlier failure.
  EXPECT_FALSE(file.close());
  // Only 262,144 bytes ever went into the stream. Close appends the 162,144 left after the first
  // 100,000, in order and once.
  EXPECT_EQ(content(), text.substr(0, 262144));
}

// A write that fails part-way (here at the file-size limit) leaves whole rows only once the file
// is closed with close_whole_rows: the rows after the failure and the part of a row that arrived
// are cut off, and no more than a 64th of the buffer of whole rows goes with them. A file
// appended to keeps what it held before.
TEST_F(OutputTest, AFailedWriteIsCutBackToTheLastWholeRow) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Rows of 1 to 300 bytes, each ending in a line end, 1.2 MB in all.
  std::string rows;
  std::vector<size_t> row_ends;
  for (size_t row = 0; rows.size() < 1200000; ++row) {
    // Row r holds r*37 % 300 bytes plus its LF: row 0 is just "\n", and row 1 ends at byte 39.
    rows += pattern_text(row * 37 % 300) + "\n";
    row_ends.push_back(rows.size());
  }
  struct Case {
    const char* name;
    std::string before;  // what the file holds already (appended to)
    rlim_t limit;
  };
  const Case cases[] = {
      {"nothing may be written", "", 0},
      {"inside the first row", "", 3},
      {"inside the first buffer's drain", "", 100000},
      {"inside the second drain", "", 262144 + 70000},
      {"inside a later drain", "", 900001},
      {"appended, nothing may be written", std::string(5000, 'x'), 5000},
      {"appended, inside the first drain", std::string(5000, 'x'), 5000 + 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.put("out.txt", c.before);
    uni::fileio file;
    ASSERT_TRUE(file.open_append_utf8(path_, {}));
    std::ostream* out = file.get_output_stream();
    ASSERT_NE(out, nullptr);
    struct rlimit limited = previous;
    limited.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    size_t from = 0;
    for (const size_t end : row_ends) {
      out->write(rows.data() + from, static_cast<std::streamsize>(end - from));
      // Each row end is marked at once, so close_whole_rows knows where a cut may fall.
      uni::mark_row_end(*out);
      from = end;
    }
    const bool closed = uni::close_whole_rows(file);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
    EXPECT_FALSE(closed);
    EXPECT_EQ(file.error, EFBIG);
    const std::string kept = content();
    // Appending must never touch what the file held before.
    ASSERT_TRUE(kept.starts_with(c.before));
    const size_t kept_rows = kept.size() - c.before.size();
    EXPECT_TRUE(kept_rows == 0 || std::binary_search(row_ends.begin(), row_ends.end(), kept_rows)) << kept_rows;
    EXPECT_EQ(kept.substr(c.before.size()), rows.substr(0, kept_rows));
    const size_t arrived = c.limit - c.before.size();
    EXPECT_LE(kept_rows, arrived);
    // With arrived = limit minus the old size, the whole rows lost may reach at most 262,144/64 +
    // 2*300 = 4,696 bytes.
    EXPECT_LT(arrived - kept_rows, 262144 / 64 + 2 * 300) << "whole rows that arrived were cut";
  }
}

TEST(OutputStats, SumsTheBytesWritten) {
  uni::fileio_stats stats;
  std::ostream* out = stats.get_output_stream();
  ASSERT_NE(out, nullptr);
  *out << "abc" << std::flush;
  stats.flush();
  // Flushes add nothing to the sum; only close drains the buffered "abc".
  EXPECT_EQ(stats.sum, 0u);
  stats.close();
  EXPECT_EQ(stats.sum, 294u);  // 0x61 + 0x62 + 0x63
  EXPECT_EQ(stats.output, nullptr);

  EXPECT_FALSE(stats.write(nullptr, 1));
  EXPECT_FALSE(stats.write("a", 0));
  EXPECT_TRUE(stats.write("\xFF", 1));
  // 0xFF adds 255, so bytes are summed as unsigned.
  EXPECT_EQ(stats.sum, 294u + 255u);

  *stats.get_output_stream() << "a";
  // Clear resets the sum and drops the stream, and the buffered "a" is never counted.
  stats.clear();
  EXPECT_EQ(stats.sum, 0u);
  EXPECT_EQ(stats.output, nullptr);

  // This is one byte more than the buffer. The 262,144 ones are summed when the put area fills,
  // and the last byte still waits.
  const std::string big(262144 + 1, '\x01');
  *stats.get_output_stream() << big;
  EXPECT_EQ(stats.sum, 262144u) << "a full buffer is counted at once";
}

}  // namespace
