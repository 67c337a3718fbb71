#include "tool/csv_split_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/io/uni_output.h"
#include "framework/time/qz_clock.h"
#include "tests/text/temp_folder.h"

namespace {

// Opens path for writing and leaves `text` in the file's output buffer, not yet on disk.
bool add_buffered_file(csv_split::split_metadata& state, const std::string& name,
                       const std::string& path, const std::string& text) {
  auto file = std::make_unique<uni::fileio>(
      path, uni::fileio::open_mode{.write_access = true, .text_mode = true, .truncate = true});
  if (!file->is_open() || file->get_output_stream() == nullptr) return false;
  *file->get_output_stream() << text;
  state.folder.file_index[name] = state.folder.files.size();
  state.folder.files.push_back(std::move(file));
  return true;
}

TEST(split_metadata, new_record_is_empty_and_stamped_now) {
  const u64 before = current_time().filetime;
  csv_split::split_metadata state;
  const u64 after = current_time().filetime;
  EXPECT_TRUE(state.tool_label.empty());
  EXPECT_TRUE(state.group_file.empty());
  EXPECT_TRUE(state.column_list.empty());
  EXPECT_TRUE(state.folder.files.empty());
  EXPECT_TRUE(state.folder.file_index.empty());
  EXPECT_TRUE(state.pending.rows.empty());
  EXPECT_GE(state.run_stamp, before);
  EXPECT_LE(state.run_stamp, after);
}

TEST(split_metadata, closing_writes_buffered_rows_and_empties_the_lists) {
  temp_folder folder("split_state");
  ASSERT_FALSE(folder.path().empty());

  csv_split::split_metadata state;
  EXPECT_TRUE(state.close_output_files());  // nothing open: nothing changes
  EXPECT_TRUE(state.folder.files.empty());

  ASSERT_TRUE(add_buffered_file(state, "Group-1", folder.file("Group-1.csv"), "a|b\n1|2\n"));
  ASSERT_TRUE(add_buffered_file(state, "Group-2", folder.file("Group-2.csv"), "c|d\n"));
  EXPECT_TRUE(state.close_output_files());
  EXPECT_TRUE(state.folder.files.empty());
  EXPECT_TRUE(state.folder.file_index.empty());
  EXPECT_EQ(folder.get("Group-1.csv"), "a|b\n1|2\n");
  EXPECT_EQ(folder.get("Group-2.csv"), "c|d\n");
}

TEST(split_metadata, destruction_and_clear_close_the_files) {
  temp_folder folder("split_state");
  ASSERT_FALSE(folder.path().empty());
  {
    csv_split::split_metadata state;
    ASSERT_TRUE(add_buffered_file(state, "g", folder.file("kept.csv"), "x,y\n"));
    state.pending.rows.emplace_back();  // dropped, never written
  }
  EXPECT_EQ(folder.get("kept.csv"), "x,y\n");

  // clear empties the file map, so it must not leave files open behind it: a later batch
  // would open the same file a second time.
  csv_split::split_metadata state;
  ASSERT_TRUE(add_buffered_file(state, "g", folder.file("cleared.csv"), "p,q\n"));
  state.tool_label = "tool v1";
  state.column_text = "p|q";
  state.clear();
  EXPECT_TRUE(state.folder.files.empty());
  EXPECT_TRUE(state.folder.file_index.empty());
  EXPECT_TRUE(state.column_text.empty());
  EXPECT_TRUE(state.tool_label.empty());
  EXPECT_EQ(folder.get("cleared.csv"), "p,q\n");
}

TEST(split_metadata, a_file_whose_rows_cannot_be_written_is_reported) {
  csv_split::split_metadata state;
  if (!add_buffered_file(state, "full", "/dev/full", "rows that cannot land\n")) {
    GTEST_SKIP() << "/dev/full is not available";
  }
  EXPECT_FALSE(state.close_output_files());
  EXPECT_TRUE(state.folder.files.empty());
  EXPECT_TRUE(state.folder.file_index.empty());
}

// A batch's write for the ring's tests: notes the batch's path in written (read once the ring
// took it back) and succeeds unless the path says "fails".
auto noting_write(std::vector<std::string>& written) {
  return [&written](csv_split::handed_batch& batch, std::string&) {
    written.push_back(batch.path);
    batch.failure.failed = batch.path.find("fails") != std::string::npos;
    return !batch.failure.failed;
  };
}

// noting_write, once release is set.
auto held_write(std::vector<std::string>& written, const std::atomic<bool>& release) {
  return [&written, &release](csv_split::handed_batch& batch, std::string& lines) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return noting_write(written)(batch, lines);
  };
}

// Batches handed over one at a time use two rooms: each takes the room of the one taken back
// before it, while the pending rows fill the other. Queued ones take a room each, up to the
// ring's capacity, and are taken back oldest first.
TEST(batch_ring, BatchesHandedOverOneAtATimeUseTwoRooms) {
  csv_split::batch_ring ring;
  std::vector<std::string> written;
  const csv_split::handed_batch* const first_room = ring.next_room();
  ASSERT_NE(first_room, nullptr);
  for (const char* path : {"a", "b", "c", "d"}) {
    csv_split::handed_batch* const room = ring.next_room();
    ASSERT_EQ(room, first_room) << path;
    room->path = path;
    EXPECT_TRUE(ring.hand_over(noting_write(written), false));
    ring.take_back(0, [](const csv_split::handed_batch&) {});
    EXPECT_EQ(ring.in_hand(), 0u);
  }
  std::vector<std::string> taken;
  std::vector<const csv_split::handed_batch*> rooms;
  for (const char* path : {"e", "f", "g"}) {
    csv_split::handed_batch* const room = ring.next_room();
    ASSERT_NE(room, nullptr) << path;
    EXPECT_EQ(std::find(rooms.begin(), rooms.end(), room), rooms.end()) << path << " took a room in hand";
    rooms.push_back(room);
    room->path = path;
    room->text_bytes = 10;
    EXPECT_TRUE(ring.hand_over(noting_write(written), true));
  }
  EXPECT_EQ(ring.in_hand(), csv_split::batch_ring::capacity);
  EXPECT_EQ(ring.text_in_hand(), 30u);
  ring.take_back(1, [&taken](const csv_split::handed_batch& batch) { taken.push_back(batch.path); });
  EXPECT_EQ(taken, (std::vector<std::string>{"e", "f"}));
  EXPECT_EQ(ring.text_in_hand(), 10u);
  ring.take_back(0, [&taken](const csv_split::handed_batch& batch) { taken.push_back(batch.path); });
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
  // With none in hand the next batch takes the room of the last one taken back.
  EXPECT_EQ(ring.next_room(), rooms.back());
}

// A batch whose write fails comes back with the batches queued behind it, which never ran: they
// counted on it. The ring then takes batches again.
TEST(batch_ring, AFailedBatchComesBackWithTheBatchesBehindItUnrun) {
  csv_split::batch_ring ring;
  std::vector<std::string> written;
  std::atomic<bool> release{false};
  ring.next_room()->path = "a";
  ASSERT_TRUE(ring.hand_over(held_write(written, release), false));
  for (const char* path : {"b fails", "c"}) {
    ring.next_room()->path = path;
    ASSERT_TRUE(ring.hand_over(noting_write(written), true));
  }
  release = true;
  std::vector<std::string> taken;
  ring.take_back(0, [&taken](const csv_split::handed_batch& batch) {
    taken.push_back(batch.path + (batch.failure.failed ? ": failed" : ""));
  });
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b fails: failed", "c"}));
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b fails"})) << "a batch queued behind a failed one ran";
  EXPECT_EQ(ring.in_hand(), 0u);
  ring.next_room()->path = "d";
  EXPECT_TRUE(ring.hand_over(noting_write(written), false));
  ring.take_back(0, [](const csv_split::handed_batch& batch) { EXPECT_FALSE(batch.failure.failed); });
  EXPECT_EQ(written.back(), "d");
}

// With every room in hand the ring refuses a batch more: its room would be the oldest's, which
// the writer thread is writing, and the batch would come back twice. Each batch comes back once.
TEST(batch_ring, ABatchMoreThanTheRoomsIsRefused) {
  csv_split::batch_ring ring;
  std::vector<std::string> written;
  std::atomic<bool> release{false};
  for (const std::string path : {"a", "b", "c"}) {
    csv_split::handed_batch* const room = ring.next_room();
    ASSERT_NE(room, nullptr) << path;
    room->path = path;
    ASSERT_TRUE(ring.hand_over(held_write(written, release), path != "a"));
  }
  EXPECT_FALSE(ring.has_room());
  EXPECT_EQ(ring.next_room(), nullptr) << "a fourth batch got the room of a batch in hand";
  EXPECT_FALSE(ring.hand_over(noting_write(written), true));
  EXPECT_EQ(ring.in_hand(), csv_split::batch_ring::capacity);
  release = true;
  std::vector<std::string> taken;
  ring.take_back(0, [&taken](const csv_split::handed_batch& batch) { taken.push_back(batch.path); });
  EXPECT_EQ(taken, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ring.in_hand(), 0u);
  EXPECT_TRUE(ring.has_room());
}

}  // namespace
