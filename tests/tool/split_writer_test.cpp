#include "tool/split_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/text/temp_folder.h"
#include "tests/tool/csv_source_fixture.h"
#include "tests/tool/line_cells_check.h"
#include "tool/line_cells.h"
#include "tool/split_files.h"

namespace {

constexpr char provenance_header[] = ",tool used,orig runtime,artifact type,csv src";

// A run under "-split_into_files" into the folder out/ of a fresh temporary folder.
class split_writer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ctx_.options.split = 1;
    ctx_.split_state = std::make_unique<csv_split::split_metadata>();
    ctx_.options.dst = dir_.file("out");
  }

  // Writes the source file `name` and sets ctx as the banner reader leaves it.
  void source(const std::string& name, const std::string& text, const std::string& separator,
              const std::vector<std::string>& columns, const banner_values* banner) {
    dir_.put(name, text);
    set_source(ctx_, dir_.file(name), separator, columns, banner);
  }
  void convert_source() { ASSERT_TRUE(convert(ctx_).ok); }
  // Converts a source with a banner whose "Artifact:" lines title its groups.
  void convert_titled(const std::string& name, const std::string& text,
                      const std::vector<std::string>& columns) {
    source(name, text, ",", columns, &banner_);
    ctx_.conversion.tags = {{"Artifact:", artifact_line, 0}};
    convert_source();
  }
  // Opens the one untitled group (columns a, b) of a source "in.csv" without banner, as the
  // dispatcher does, ready for rows.
  void start_plain_group() {
    source("in.csv", "a,b\n1,2\n", ",", {"a", "b"}, nullptr);
    call_hook(csv_split_write_head, ctx_, head_);
    ctx_.conversion.columns = {"a", "b"};
    open_group_layout(ctx_.banner, ctx_.conversion, true);
    call_hook(csv_split_end_group, ctx_, head_, head_, ctx_.conversion.columns);
  }
  void write_row(std::vector<std::string> cells) { call_hook(csv_split_write_row, ctx_, head_, cells); }
  std::string out(const std::string& name) const { return dir_.get("out/" + name); }
  std::vector<std::string> out_files() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("out"), error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  csv_split::split_metadata& state() { return *ctx_.split_state; }
  // Makes the split file out/name one that no byte more can be written into: it already holds
  // as much as a file of the process may (full_file_limit, set while the returned guard lives),
  // its last line whole, so that a write into it fails as on a full disk. (A link to /dev/full at
  // the file's name would be refused as a link.)
  struct file_size_limit {
    rlimit before{};
    void (*handler)(int) = SIG_DFL;
    file_size_limit() {
      getrlimit(RLIMIT_FSIZE, &before);
      // Beyond the limit a write fails; the signal it sends would end the test program.
      handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limited = before;
      limited.rlim_cur = full_file_limit;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~file_size_limit() {
      setrlimit(RLIMIT_FSIZE, &before);
      std::signal(SIGXFSZ, handler);
    }
  };
  static constexpr rlim_t full_file_limit = 64 << 20;
  std::unique_ptr<file_size_limit> full_file(const std::string& name) {
    std::filesystem::create_directories(dir_.file("out"));
    dir_.put("out/" + name, "");
    std::filesystem::resize_file(dir_.file("out/" + name), full_file_limit - 1);
    std::ofstream(dir_.file("out/" + name), std::ios::in | std::ios::out | std::ios::ate) << '\n';
    return std::make_unique<file_size_limit>();
  }
  // The provenance values of a row from the banner values and the source at path.
  static std::string tail(const std::string& path, const std::string& type = "") {
    return ",dorvel v1.2,2015-06-01 10:00:00," + type + "," + path;
  }

  temp_folder dir_{"split_writer"};
  std::ostringstream head_;
  quazel_tool_metadata ctx_;
  banner_values banner_;
};

TEST_F(split_writer, GroupFilesAreNamedByTitleAndColumnDigest) {
  const std::string digest = "7dc51d9b4236e963a2fb7a428dfc1ed1";  // md5 of "kind|b|overflow"
  struct row {
    const char* name;
    bool banner;
    std::vector<tag_instr> tags;
    u8 grp_like_formats;
    u8 is_csvl2t;
    std::string text;
    std::string file;
  };
  const row rows[] = {
      {"untitled, no banner", false, {}, 0, 0, "kind,b\nx,2\n", "Group-1-" + digest},
      {"short tool name", true, {}, 0, 0, "kind,b\nx,2\n", "dorvel-" + digest},
      {"banner title field", true, {{"Artifact:", artifact_line, 0}}, 0, 0, "Artifact: Run keys\nkind,b\nx,2\n",
       "dorvel.Run_keys-" + digest},
      {"title fields of other writers only", true, {{"Hive:", 0x0E, 0}}, 0, 0, "Hive: H\nkind,b\nx,2\n",
       "dorvel-" + digest},
      {"column value joins the title", true, {{"kind", 0, 0x10}}, 0, 0, "kind,b\nx y/z,2\n",
       "dorvel.kind-x_y_z-" + digest},
      {"log2timeline layout", true, {}, 0, 1, "kind,b\nx,2\n", "dorvel.csvl2t-" + digest},
      {"like formats: log2timeline", true, {{"Artifact:", artifact_line, 0}}, 1, 1, "Artifact: A\nkind,b\nx,2\n",
       "csvl2t-" + digest},
      {"like formats: other source, untitled", true, {}, 1, 0, "kind,b\nx,2\n", "Group-1-" + digest},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(dir_.file("out"));
    ctx_.split_state = std::make_unique<csv_split::split_metadata>();  // each row a run of its own
    ctx_.conversion.group_counter = 1;
    ctx_.options.grp_like_formats = r.grp_like_formats;
    source("in.csv", r.text, ",", {"kind", "b"}, r.banner ? &banner_ : nullptr);
    ctx_.conversion.tags = r.tags;
    ctx_.banner.is_csvl2t = r.is_csvl2t;
    convert_source();
    ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
    EXPECT_EQ(out_files(), std::vector<std::string>{r.file + ".csv"});
  }
}

TEST_F(split_writer, ALongGroupNameIsShortenedBeforeItsDigest) {
  const std::string title(300, 'T');
  convert_titled("in.csv", "Artifact: " + title + "\nkind,b\nx,2\n", {"kind", "b"});
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::vector<std::string> files = out_files();
  ASSERT_EQ(files.size(), 1u);
  const std::string& name = files[0];
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(name.substr(0, 10), "dorvel.TTT");
  EXPECT_EQ(name.substr(name.size() - 37), "-7dc51d9b4236e963a2fb7a428dfc1ed1.csv");
  EXPECT_EQ(out(name),
            "kind,b" + std::string(provenance_header) + "\nx,2" + tail(dir_.file("in.csv"), title) + "\n");
}

// Like groups share one file, within a source and across the sources of a run, with one header
// line; untitled groups are numbered on across the sources.
TEST_F(split_writer, LikeGroupsShareAFileWithOneHeaderLine) {
  const std::string text =
      "Artifact: Run\n"
      "a,b\n"
      "1,2\n"
      "Artifact: Run\n"
      "a,b\n"
      "3,4\n"
      "Artifact: Other\n"
      "a,b\n"
      "5,6\n";
  convert_titled("one.csv", text, {"a", "b"});
  convert_titled("two.csv", text, {"a", "b"});
  source("three.csv", "a,b\n7,8\n", ",", {"a", "b"}, nullptr);
  convert_source();
  source("four.csv", "a,b\n9,0\n", ",", {"a", "b"}, nullptr);
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));

  const std::string digest = "5f6c543717bb3731019c2dc1580566d6";  // md5 of "a|b|overflow"
  EXPECT_EQ(out_files(), (std::vector<std::string>{"Group-1-" + digest + ".csv", "Group-2-" + digest + ".csv",
                                                    "dorvel.Other-" + digest + ".csv",
                                                    "dorvel.Run-" + digest + ".csv"}));
  const std::string one = dir_.file("one.csv");
  const std::string two = dir_.file("two.csv");
  EXPECT_EQ(out("dorvel.Run-" + digest + ".csv"),
            std::string("a,b") + provenance_header + "\n" +
                "1,2" + tail(one, "Run") + "\n" + "3,4" + tail(one, "Run") + "\n" +
                "1,2" + tail(two, "Run") + "\n" + "3,4" + tail(two, "Run") + "\n");
  EXPECT_EQ(out("dorvel.Other-" + digest + ".csv"), std::string("a,b") + provenance_header + "\n" + "5,6" +
                                                        tail(one, "Other") + "\n" + "5,6" + tail(two, "Other") + "\n");
  EXPECT_EQ(out("Group-2-" + digest + ".csv"),
            std::string("a,b") + provenance_header + "\n9,0,,,," + dir_.file("four.csv") + "\n");
}

// A source without a banner gets none of an earlier source's provenance, and its own separator.
TEST_F(split_writer, EverySourceBringsItsOwnProvenanceAndSeparator) {
  source("banner.csv", "a,b\n1,2\n", ",", {"a", "b"}, &banner_);
  ctx_.banner.artifact_type = "Reg";
  convert_source();
  source("plain.csv", "a|b\n3|4\n", "|", {"a", "b"}, nullptr);
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::string digest = "5f6c543717bb3731019c2dc1580566d6";
  EXPECT_EQ(out("dorvel-" + digest + ".csv"),
            std::string("a,b") + provenance_header + "\n1,2" + tail(dir_.file("banner.csv"), "Reg") + "\n");
  EXPECT_EQ(out("Group-1-" + digest + ".csv"),
            "a|b|tool used|orig runtime|artifact type|csv src\n3|4||||" + dir_.file("plain.csv") + "\n");
}

// No field of a source is dropped: fields beyond the group's columns follow the row's other
// values, so that every named column keeps its own value.
TEST_F(split_writer, SurplusFieldsFollowTheNamedValues) {
  struct row {
    const char* name;
    const char* line;
    const char* written;  // before and after the provenance values
    const char* after;
  };
  const row rows[] = {
      {"no surplus", "1,2,3", "1,2,3,x", ""},
      {"one surplus field", "1,2,3,4", "1,2,3,x", ",4"},
      {"several surplus fields", "1,2,3,4,,5", "1,2,3,x", ",4,,5"},
      {"only empty surplus fields", "1,2,3,,", "1,2,3,x", ""},
      {"empty cells in place", ",,3", ",,3,x", ""},
  };
  std::string text = "file: x\na,b,c\n";
  for (const row& r : rows) text += std::string(r.line) + "\n";
  source("in.csv", text, ",", {"a", "b", "c"}, &banner_);
  ctx_.conversion.tags = {{"file:", tag_line_bit(tag_line_extra_column, tag_writer_split), 0}};
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::string content = out("dorvel-a393114f7d83ab1f7961dad5eb1e6f5a.csv");  // "a|b|c|file|overflow"
  std::string expected = std::string("a,b,c,file") + provenance_header + "\n";
  for (const row& r : rows) expected += r.written + tail(dir_.file("in.csv")) + r.after + "\n";
  EXPECT_EQ(content, expected);
}

TEST_F(split_writer, BodyfileRowsAreWrittenWholeInTheirElevenColumns) {
  const std::vector<std::string> columns = {"md5",         "name",        "inode",    "mode as string",
                                            "uid",         "gid",         "size",     "access time",
                                            "modify time", "mft time",    "create time"};
  const std::string text =
      "fendral - 64 ver: 3.07; (c) Quazel LLC\n"
      "0|/a|1|r/r|0|0|10|1|2|3|4\n"
      "0|/b|2|r/r|0|0|20|1|2|3\n"
      "0|/c|3|r/r|0|0|30|1|2|3|4|extra\n";
  source("in.csv", text, "|", columns, &banner_);
  ctx_.banner.is_bodyfile = 1;
  ctx_.banner.min_columns = 10;
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::string t = "|dorvel v1.2|2015-06-01 10:00:00||" + dir_.file("in.csv");
  EXPECT_EQ(out("dorvel.bodyfile-712cf93ffab438604bb7281d12b7ea09.csv"),
            "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time|tool "
            "used|orig runtime|artifact type|csv src\n"
            "0|/a|1|r/r|0|0|10|1|2|3|4" + t + "\n"
            "0|/b|2|r/r|0|0|20|1|2|3|" + t + "\n"
            "0|/c|3|r/r|0|0|30|1|2|3|4" + t + "|extra\n");
}

TEST_F(split_writer, SeparatorsOfTheSplitFiles) {
  struct row {
    const char* name;
    std::string separator;      // the source's
    std::string new_separator;  // the user's, or the single source's own
    std::string text;
    std::string written;
  };
  const row rows[] = {
      {"a TAB stays a TAB", "\t", "", "a\tb\n1\t2\n", "a\tb\n1\t2\n"},
      {"a TAB as the run's separator", "\t", "\t", "a\tb\n1\t2\n", "a\tb\n1\t2\n"},
      {"a TAB by name", ",", "tab", "a,b\n1,2\n", "a\tb\n1\t2\n"},
      {"a separator is written as given", ",", " | ", "a,b\n1,2\n", "a | b\n1 | 2\n"},
      {"the source's own separator inside quotes", ",", ",", "a,b\n\"p,q\",2\n", "a,b\n\"p q\",2\n"},
      // A file loop gives no separator of its own: each source's is taken, by the same rule.
      {"the source's own separator inside quotes in a file loop", ",", "", "a,b\n\"p,q\",2\n", "a,b\n\"p q\",2\n"},
      {"the new separator inside a cell", "|", ",", "a|b\nx, y|2\n", "a,b\nx  y,2\n"},
      {"a bar inside a cell under a new bar", ",", "|", "a,b\n\"p|q\",2\n", "a|b\n\"p;q\"|2\n"},
  };
  ctx_.options.raw = 1;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(dir_.file("out"));
    ctx_.split_state = std::make_unique<csv_split::split_metadata>();  // each row a run of its own
    ctx_.conversion.group_counter = 1;
    ctx_.options.new_separator = r.new_separator;
    source("in.csv", r.text, r.separator, {"a", "b"}, nullptr);
    convert_source();
    ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
    const std::vector<std::string> files = out_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(out(files[0]), r.written);
  }
}

TEST_F(split_writer, ProvenanceValuesNeverSplitARow) {
  source("a,b.csv", "a,b\n1,2\n", ",", {"a", "b"}, &banner_);
  ctx_.banner.artifact_type = "x,y";
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_EQ(out("dorvel-5f6c543717bb3731019c2dc1580566d6.csv"),
            std::string("a,b") + provenance_header + "\n1,2,dorvel v1.2,2015-06-01 10:00:00,x y," +
                dir_.file("a b.csv") + "\n");
}

// Banner lines and columns that set the artifact type and the source of the rows after them;
// the rows before a banner line keep the values they were read with.
TEST_F(split_writer, ArtifactTypeAndSourceOfTheRows) {
  const std::string text =
      "kind,b\n"
      "x,1\n"
      "Type: T2\n"
      "y,2\n"
      "Source: S2\n"
      "kind,b\n"
      "z,3\n";
  source("in.csv", text, ",", {"kind", "b"}, &banner_);
  ctx_.banner.artifact_type = "Base";
  ctx_.conversion.tags = {{"Type:", tag_line_bit(tag_line_artifact_type, tag_writer_split), 0},
                {"Source:", tag_line_bit(tag_line_source, tag_writer_split), 0},
                {"kind", 0, tag_column_bit(tag_column_artifact_type, tag_writer_split) | tag_column_bit(tag_column_source, tag_writer_split)}};
  ASSERT_TRUE(convert(ctx_).ok);
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::string t = dir_.file("in.csv");
  EXPECT_EQ(out("dorvel-7dc51d9b4236e963a2fb7a428dfc1ed1.csv"),
            std::string("kind,b") + provenance_header + "\n" +
                "x,1" + tail(t, "Base-x") + "\n" +
                "y,2" + tail(t, "T2") + "\n" +
                "z,3" + tail(t, "Base-z") + "\n");
}

// More than 20000 rows, or more than 8 MiB of cells, waiting are written at once; the rest at
// the end of the source.
TEST_F(split_writer, RowsAreWrittenInBoundedBatches) {
  source("in.csv", "", ",", {"a", "b"}, nullptr);
  std::ostringstream head;
  std::ostream& out_stream = head;
  ASSERT_EQ(call_hook(csv_split_write_head, ctx_, head), 0);  // no banner
  ctx_.conversion.columns = {"a", "b"};
  open_group_layout(ctx_.banner, ctx_.conversion, true);
  ASSERT_EQ(call_hook(csv_split_end_group, ctx_, out_stream, head, ctx_.conversion.columns), 1);
  std::vector<std::string> cells;
  for (int i = 0; i < 20000; ++i) {
    cells = {"1", "2"};
    ASSERT_EQ(call_hook(csv_split_write_row, ctx_, out_stream, cells), 1);
  }
  EXPECT_EQ(state().pending.rows.size(), 20000u);
  EXPECT_TRUE(out_files().empty());
  cells = {"1", "2"};
  call_hook(csv_split_write_row, ctx_, out_stream, cells);
  EXPECT_TRUE(state().pending.rows.empty());
  const std::string file = "Group-1-5f6c543717bb3731019c2dc1580566d6.csv";
  ASSERT_EQ(out_files(), std::vector<std::string>{file});
  cells = {"3", "4"};
  call_hook(csv_split_write_row, ctx_, out_stream, cells);
  EXPECT_EQ(state().pending.rows.size(), 1u);
  EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 1);
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  const std::string written = out(file);
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 20003);

  // Long rows: the byte bound writes them long before the row count would.
  const std::string long_cell(100000, 'x');
  for (int i = 0; i < 100; ++i) {
    cells = {long_cell, "2"};
    call_hook(csv_split_write_row, ctx_, out_stream, cells);
  }
  EXPECT_LT(state().pending.rows.size(), 20u);
  EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 1);
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_EQ(out(file).size(), written.size() + 100 * (long_cell.size() + 7 + dir_.file("in.csv").size()));
}

TEST_F(split_writer, AFileOfAnEarlierRunIsAppendedTo) {
  const std::string file = "Group-1-5f6c543717bb3731019c2dc1580566d6.csv";
  const std::string header = std::string("a,b") + provenance_header + "\n";
  struct row {
    const char* name;
    const char* before;
    std::string after;
  };
  const row rows[] = {
      {"rows appended, no second header", "a,b,...\nold\n", "a,b,...\nold\n"},
      {"an empty file gets its header", "", header},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::create_directories(dir_.file("out"));
    dir_.put("out/" + file, r.before);
    ctx_.conversion.group_counter = 1;
    source("in.csv", "a,b\n1,2\n", ",", {"a", "b"}, nullptr);
    convert_source();
    ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
    EXPECT_EQ(out(file), r.after + "1,2,,,," + dir_.file("in.csv") + "\n");
  }
}

// A file that cannot be created or written is entered once as failed. The other groups are
// written all the same after a file that cannot be created; a write that fails stops the source.
TEST_F(split_writer, FilesThatCannotBeWrittenAreRecorded) {
  const std::string digest = "5f6c543717bb3731019c2dc1580566d6";
  const std::string blocked = "dorvel.Blocked-" + digest + ".csv";
  const std::string full = "dorvel.Full-" + digest + ".csv";
  std::filesystem::create_directories(dir_.file("out/" + blocked));
  const auto limit = full_file(full);
  const std::string text =
      "Artifact: Blocked\na,b\n1,2\n"
      "Artifact: Good\na,b\n3,4\n"
      "Artifact: Blocked\na,b\n5,6\n"
      "Artifact: Full\na,b\n7,8\n"
      "Artifact: Late\na,b\n9,10\n";
  source("in.csv", text, ",", {"a", "b"}, &banner_);
  ctx_.conversion.tags = {{"Artifact:", artifact_line, 0}};
  EXPECT_EQ(convert(ctx_).result, csv_conversion::output_failed);
  // The source stopped at the row the full file refused, two rows of the blocked file before it.
  EXPECT_EQ(state().losses.stopped_at, 4u);
  EXPECT_EQ(state().losses.dropped, 2u);
  EXPECT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));  // the source's end closed its files
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out/dorvel.Late-" + digest + ".csv")));
  EXPECT_EQ(state().failed_files,
            (std::vector<std::string>{dir_.file("out/" + blocked), dir_.file("out/" + full)}));
  EXPECT_TRUE(state().folder.files.empty());
  EXPECT_EQ(out("dorvel.Good-" + digest + ".csv"),
            std::string("a,b") + provenance_header + "\n3,4" + tail(dir_.file("in.csv"), "Good") + "\n");

  // A destination that is no folder.
  ctx_.split_state = std::make_unique<csv_split::split_metadata>();
  csv_split::split_metadata& fresh = state();
  dir_.put("plain", "x");
  ctx_.options.dst = dir_.file("plain");
  source("in.csv", "a,b\n1,2\n", ",", {"a", "b"}, nullptr);
  convert_source();
  csv_split_close(ctx_.writer_input(), ctx_.split_state.get());
  ASSERT_EQ(fresh.failed_files.size(), 1u);
  EXPECT_EQ(fresh.failed_files[0].substr(0, dir_.file("plain/Group-").size()), dir_.file("plain/Group-"));
}

// Large batches are written on the writer thread: a write that fails there is entered as
// failed all the same and stops the source at the next batch, as a failed write in place does;
// the rows of the group before all reach their file.
TEST_F(split_writer, AFailedWriteOfALargeBatchIsRecorded) {
  const std::string digest = "5f6c543717bb3731019c2dc1580566d6";
  const std::string full = "dorvel.Full-" + digest + ".csv";
  const auto limit = full_file(full);
  std::string text;
  for (const char* group : {"Before", "Full", "After"}) {
    text += std::string("Artifact: ") + group + "\na,b\n";
    for (int i = 0; i < 30000; ++i) text += std::to_string(i) + ",x\n";
  }
  source("in.csv", text, ",", {"a", "b"}, &banner_);
  ctx_.conversion.tags = {{"Artifact:", artifact_line, 0}};
  EXPECT_EQ(convert(ctx_).result, csv_conversion::output_failed);
  EXPECT_EQ(state().losses.stopped_at, 30001u);
  EXPECT_EQ(state().failed_files, std::vector<std::string>{dir_.file("out/" + full)});
  const std::string written = out("dorvel.Before-" + digest + ".csv");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 30001);
  EXPECT_NE(written.find("\n29999,x" + tail(dir_.file("in.csv"), "Before") + "\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out/dorvel.After-" + digest + ".csv")));
}

// Closing writes the rows still waiting, so that none is lost with the run's end.
TEST_F(split_writer, ClosingWritesTheRowsStillWaiting) {
  start_plain_group();
  write_row({"1", "2"});
  ASSERT_EQ(state().pending.rows.size(), 1u);
  EXPECT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_TRUE(state().pending.rows.empty());
  EXPECT_TRUE(state().folder.files.empty());
  EXPECT_EQ(out("Group-1-5f6c543717bb3731019c2dc1580566d6.csv"),
            std::string("a,b") + provenance_header + "\n1,2,,,," + dir_.file("in.csv") + "\n");
}

// Waiting rows keep their cells in one packed text. A row whose packed cells were emptied from
// under it is never written with another row's cells: its file is entered as failed.
TEST_F(split_writer, RowWithoutItsPackedCellsFailsItsFile) {
  start_plain_group();
  write_row({"1", "2"});
  write_row({"3", "4"});
  state().pending.cells.clear();
  write_row({"5", "6"});  // the first row packed now, as "1,2" was
  EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 0);
  csv_split_close(ctx_.writer_input(), ctx_.split_state.get());
  const std::string file = "Group-1-5f6c543717bb3731019c2dc1580566d6.csv";
  EXPECT_EQ(state().failed_files, std::vector<std::string>{dir_.file("out/" + file)});
  EXPECT_EQ(out(file), std::string("a,b") + provenance_header + "\n5,6,,,," + dir_.file("in.csv") + "\n");
}

// Beyond the open-file bound the files are closed; a group that comes back appends to its file.
TEST_F(split_writer, ManyGroupsInOneSource) {
  std::string text;
  for (int i = 0; i < 70; ++i) text += "Artifact: g" + std::to_string(i) + "\na,b\n" + std::to_string(i) + ",x\n";
  text += "Artifact: g0\na,b\n9,again\n";
  convert_titled("in.csv", text, {"a", "b"});
  EXPECT_LE(state().folder.files.size(), 64u);
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_EQ(out_files().size(), 70u);
  const std::string t = tail(dir_.file("in.csv"), "g0");
  EXPECT_EQ(out("dorvel.g0-5f6c543717bb3731019c2dc1580566d6.csv"),
            std::string("a,b") + provenance_header + "\n0,x" + t + "\n9,again" + t + "\n");
}

// The usual row of a group goes into the packed text straight from its line, uncut: every split
// file must be the one the cut rows give, byte for byte, on each form of the scans, for rows
// that the line's pass takes and rows it leaves to the cut alike (an extra column and quoted
// separators, which the files swap, among them).
TEST_F(split_writer, RowsTakenFromTheirLinesAreWrittenAsTheirCutRows) {
  // The group's extra value as the banner gives it: a plain one, and one whose quote never
  // closes, which a row taken from its line must quote as the cut row's writer does.
  for (const char* key : {"Software\\Run", "\"Software, Run"}) {
    SCOPED_TRACE(key);
    std::string text = "dorvel - 64 ver: 1.2; (c) Quazel LLC\n-----------------------------------------\n"
                       "Artifact: Run keys\nRegistry key: " + std::string(key) + "\n\nDate,Time,Name,Value\n";
    // The group's first row names it and is always cut: every case is a later row.
    text += "2015-01-01,10:00:00,first,row\n";
    for (const line_case& c : hostile_line_cases()) text += c.line + "\n";
    text += "a,b,c,\"a quote that closes\non the next line\"\nlast,row,of,all\n";
    const auto files_of = [this, &text](bool from_lines) {
      std::filesystem::remove_all(dir_.file("out"));
      source("in.csv", text, ",", {"Date", "Time", "Name", "Value"}, &banner_);
      add_dorvel_tags(ctx_);
      ctx_.split_state = std::make_unique<csv_split::split_metadata>();
      csv_writer_hooks hooks = split_writer_hooks;
      if (!from_lines) hooks.write_line = nullptr;
      std::ostringstream discarded;
      EXPECT_EQ(convert_csv_file(discarded, ctx_, &hooks, uni::fileio::default_chunk_bytes, nullptr).how,
                csv_conversion::converted);
      ctx_.split_state.reset();
      std::vector<std::pair<std::string, std::string>> files;
      for (const std::string& name : out_files()) files.emplace_back(name, out(name));
      return files;
    };
    const auto cut = files_of(false);
    ASSERT_EQ(cut.size(), 1u);
    ASSERT_NE(cut[0].second.find(",Run keys,"), std::string::npos);
    const widest_path_after restore;
    for (const scan_path path : {scan_path::sse2, scan_path::avx2}) {
      if (choose_scan_path(path) != path) continue;
      SCOPED_TRACE(scan_path_name(path));
      // Compared line by line, so that a difference shows the one row it is in.
      const auto lines_of = [](const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::string> lines;
        for (const auto& [name, content] : files) {
          std::istringstream in(content);
          lines.push_back(name);
          for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        return lines;
      };
      EXPECT_EQ(lines_of(files_of(true)), lines_of(cut));
    }
  }
}

// A line kept whole is the cells the cut gives it joined by commas, each comma inside a quoted
// cell made the comma's stand-in; it reads nothing past a line that is not padded, and takes
// none of the bytes past one that is. The usual lines, quoted or not, are kept whole.
TEST(whole_lines, AreTheirCutCellsJoined) {
  const std::set<std::string> usual = {"plain", "quoted separators", "empty and quoted empty fields",
                                       "a doubled quote across a block's edge",
                                       "a comma inside quotes on a block's edge",
                                       "UTF-8, stray bytes, a sequence cut by a comma"};
  guarded_bytes page;
  ASSERT_TRUE(page.ready());
  const widest_path_after restore;
  for (const scan_path path : {scan_path::sse2, scan_path::avx2}) {
    if (choose_scan_path(path) != path) continue;
    for (const line_case& c : hostile_line_cases()) {
      std::vector<std::string_view> cells;
      split_csv_row_views(c.line, ',', cells, {.keep_empty = true});
      std::string joined;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) joined += ',';
        std::string cell(cells[i]);
        std::replace(cell.begin(), cell.end(), ',', ';');
        joined += cell;
      }
      for (const bool padded : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + ", " + scan_path_name(path) + (padded ? ", padded" : ""));
        std::string placed = c.line;
        if (padded) {
          for (std::size_t k = 0; k < padded_line::slack_bytes; ++k) placed += "x,\" \"\r\x01<"[k % 7];
        }
        const char* at = page.place(placed);
        const padded_line line = line_room::over({at, placed.size()}).line({at, c.line.size()});
        std::string copy(c.line.size() + 64, '\0');
        const char* end = run_line_in_chosen_form<whole_line_form>(line, copy.data(), 4, ';');
        if (usual.count(c.name) != 0) {
          EXPECT_NE(end, nullptr);
        }
        if (end == nullptr) continue;
        EXPECT_TRUE(c.at_once);
        EXPECT_EQ(std::string(copy.data(), static_cast<std::size_t>(end - copy.data())), joined);
      }
    }
  }
}

TEST_F(split_writer, WithoutSplitStateNothingIsDone) {
  ctx_.split_state.reset();
  std::ostringstream head;
  std::ostream& out_stream = head;
  std::vector<std::string> cells = {"1", "2"};
  const tag_instr tag("Artifact:", artifact_line, 0);
  EXPECT_EQ(call_hook(csv_split_write_head, ctx_, head), 0);
  EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 0);
  EXPECT_EQ(call_hook(csv_split_parse_banner_line, ctx_, "Artifact: x", tag), 0);
  EXPECT_EQ(call_hook(csv_split_end_group, ctx_, out_stream, head, cells), 0);
  EXPECT_EQ(call_hook(csv_split_short_row, ctx_, "x"), 0);
  EXPECT_EQ(call_hook(csv_split_write_row, ctx_, out_stream, cells), 0);
  EXPECT_EQ(csv_split_buffer_row(1, {}, ctx_.writer_input(), ctx_.split_state.get()), 0);
  EXPECT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_EQ(ctx_.split_state.get(), nullptr);
  EXPECT_EQ(csv_split_get_metadata(ctx_.writer_outputs()), nullptr);
  EXPECT_TRUE(ctx_.conversion.title_fields.empty());
}

// The state the accessor gives is the one the hooks keep their rows in, until they are written.
TEST_F(split_writer, GetMetadataGivesTheStateTheHooksKeepTheirRowsIn) {
  start_plain_group();
  write_row({"1", "2"});
  write_row({"3", "4"});
  csv_split::split_metadata* state = csv_split_get_metadata(ctx_.writer_outputs());
  ASSERT_EQ(state, ctx_.split_state.get());
  EXPECT_EQ(state->pending.rows.size(), 2u);
  ASSERT_EQ(csv_split_flush_files(ctx_.writer_input(), csv_split_get_metadata(ctx_.writer_outputs())), 1);
  EXPECT_TRUE(state->pending.rows.empty());
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), state));
  EXPECT_EQ(out("Group-1-5f6c543717bb3731019c2dc1580566d6.csv"), std::string("a,b") + provenance_header + "\n1,2,,,," +
                                                                    dir_.file("in.csv") + "\n3,4,,,," + dir_.file("in.csv") + "\n");
}

TEST_F(split_writer, HeadTakesTheBannerValues) {
  source("in.csv", "", ",", {"a", "b"}, &banner_);
  std::ostringstream head;
  EXPECT_EQ(call_hook(csv_split_write_head, ctx_, head), 1);
  EXPECT_EQ(ctx_.conversion.head_pending, 0);
  EXPECT_TRUE(ctx_.conversion.columns.empty());
  EXPECT_EQ(call_hook(csv_split_write_head, ctx_, head), 0);  // once per source
  EXPECT_EQ(state().tool_label, "dorvel v1.2");
  EXPECT_EQ(state().run_time, "Runtime: 2015-06-01 10:00:00");
  EXPECT_EQ(state().csv_source, dir_.file("in.csv"));
  EXPECT_EQ(state().separator, ",");
  EXPECT_EQ(call_hook(csv_split_short_row, ctx_, "a line"), 1);
}

// The banner values no split file takes are kept all the same, each source's own: the head step
// fills them, and a source line or the group's source column sets the rows' source after it.
TEST_F(split_writer, HeadKeepsTheBannerValuesNoFileTakes) {
  banner_.licence_word = "L1a2b";
  source("in.csv", "", ",", {"kind", "b"}, &banner_);
  ctx_.banner.hostname = "host1";
  ctx_.banner.username = "ann";
  ctx_.banner.tool_source = "C:/cases/SOFTWARE";
  ASSERT_EQ(call_hook(csv_split_write_head, ctx_, head_), 1);
  const csv_split::split_metadata& kept = state();
  EXPECT_EQ(kept.licence_number, 0x1a2bu);
  EXPECT_EQ(kept.licence_text, "the lab");
  EXPECT_EQ(kept.command_line, banner_.command_line);
  EXPECT_EQ(kept.extra_info, "local");
  EXPECT_EQ(kept.hostname, "host1");
  EXPECT_EQ(kept.username, "ann");
  EXPECT_EQ(kept.tool_source, "C:/cases/SOFTWARE");
  const tag_instr source_line("Source:", tag_line_bit(tag_line_source, tag_writer_split), 0);
  EXPECT_EQ(call_hook(csv_split_parse_banner_line, ctx_, "Source: D:\\other", source_line), 1);
  EXPECT_EQ(kept.tool_source, "D:/other");

  // A source without a banner keeps none of the values of the one before; its group's source
  // column names the source of its rows.
  source("plain.csv", "", ",", {"kind", "b"}, nullptr);
  ctx_.conversion.tags = {{"kind", 0, tag_column_bit(tag_column_source, tag_writer_split)}};
  EXPECT_EQ(call_hook(csv_split_write_head, ctx_, head_), 0);
  const struct {
    const char* name;
    const std::string& value;
  } emptied[] = {{"licence_text", kept.licence_text}, {"command_line", kept.command_line},
                 {"extra_info", kept.extra_info},     {"hostname", kept.hostname},
                 {"username", kept.username},         {"tool_source", kept.tool_source}};
  for (const auto& value : emptied) EXPECT_EQ(value.value, "") << value.name;
  EXPECT_EQ(kept.licence_number, 0u);
  open_group_layout(ctx_.banner, ctx_.conversion, true);
  call_hook(csv_split_end_group, ctx_, head_, head_, ctx_.conversion.columns);
  write_row({"x y", "2"});
  EXPECT_EQ(kept.tool_source, "x y");
}

// An exclusive lock on a file or folder, held through a descriptor of its own as another run
// would hold it; -1 when it could not be taken.
int hold_lock(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    close(descriptor);
    return -1;
  }
  return descriptor;
}

// Whether another open could take the lock of path now (it is let go again at once).
bool lock_is_free(const std::string& path) {
  const int descriptor = hold_lock(path);
  if (descriptor >= 0) close(descriptor);
  return descriptor >= 0;
}

// A group's file that could not be opened is entered as failed and left alone for the rest of
// the run, even when it could be opened by the group's next rows: appended to then, it would
// hold a fragment of the group that the run reports as not written.
TEST_F(split_writer, AFileRefusedOnceIsNotTriedAgain) {
  const std::string file = "Group-1-5f6c543717bb3731019c2dc1580566d6.csv";
  const std::string path = dir_.file("out/" + file);
  struct refusal {
    const char* name;
    int (*refuse)(const std::string& path);  // a lock's descriptor, closed to end the refusal; or -1
    void (*end)(const std::string& path);    // ends the refusal otherwise
    const char* left;  // the file's content at the end; null: no file
  } const refusals[] = {
      {"held by another open",
       [](const std::string& p) {
         std::ofstream(p) << "before\n";
         return hold_lock(p);
       },
       [](const std::string&) {}, "before\n"},
      {"a folder in its place",
       [](const std::string& p) {
         std::filesystem::create_directory(p);
         return -1;
       },
       [](const std::string& p) { std::filesystem::remove(p); }, nullptr},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("out"));
    ctx_.split_state = std::make_unique<csv_split::split_metadata>();
    ctx_.conversion.group_counter = 1;
    const int holder = r.refuse(path);
    start_plain_group();
    write_row({"1", "2"});
    EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 0);
    EXPECT_EQ(state().failed_files, std::vector<std::string>{path});
    if (holder >= 0) close(holder);
    r.end(path);
    write_row({"3", "4"});
    EXPECT_EQ(csv_split_flush_files(ctx_.writer_input(), ctx_.split_state.get()), 0);
    // Nor in a later source of the run.
    ctx_.conversion.group_counter = 1;
    source("next.csv", "a,b\n5,6\n", ",", {"a", "b"}, nullptr);
    convert_source();
    EXPECT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));  // nothing was left to write
    EXPECT_EQ(state().failed_files, std::vector<std::string>{path});
    EXPECT_EQ(std::filesystem::exists(path), r.left != nullptr);
    if (r.left != nullptr) {
      EXPECT_EQ(out(file), r.left);
    }
  }
}

// A split run holds its whole "-dst" folder, from before its first file there is opened (the
// folder made first when it is missing) to the run's end over all its sources; a folder that
// another open holds gets no row of the run, which enters the folder as failed, once.
TEST_F(split_writer, TheFolderIsHeldForTheWholeRun) {
  const std::string file = "Group-1-5f6c543717bb3731019c2dc1580566d6.csv";
  ASSERT_FALSE(std::filesystem::exists(dir_.file("out")));
  source("in.csv", "a,b\n1,2\n", ",", {"a", "b"}, nullptr);
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_FALSE(lock_is_free(dir_.file("out"))) << "the folder is free once its files are closed";
  ctx_.conversion.group_counter = 1;
  source("next.csv", "a,b\n3,4\n", ",", {"a", "b"}, nullptr);
  convert_source();
  ASSERT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));
  EXPECT_FALSE(lock_is_free(dir_.file("out"))) << "the folder is free after the second source";
  const std::string written = out(file);
  EXPECT_EQ(written, std::string("a,b") + provenance_header + "\n1,2,,,," + dir_.file("in.csv") + "\n3,4,,,," +
                         dir_.file("next.csv") + "\n");

  // The run ends; the next one finds the folder held by another open.
  ctx_.split_state = std::make_unique<csv_split::split_metadata>();
  const int holder = hold_lock(dir_.file("out"));
  ASSERT_GE(holder, 0);
  for (const char* name : {"in.csv", "next.csv"}) {
    SCOPED_TRACE(name);
    ctx_.conversion.group_counter = 1;
    source(name, "a,b\n5,6\n", ",", {"a", "b"}, nullptr);
    EXPECT_EQ(convert(ctx_).result, csv_conversion::output_failed);
  }
  close(holder);
  EXPECT_TRUE(csv_split_close(ctx_.writer_input(), ctx_.split_state.get()));  // nothing was left to write
  EXPECT_EQ(state().failed_files, std::vector<std::string>{dir_.file("out")});
  EXPECT_EQ(out_files(), std::vector<std::string>{file});
  EXPECT_EQ(out(file), written);
}

// The whole rows that open a split file end at its last line end outside quotes, whatever the
// pieces it is read in: a doubled quote, blanks before a quote or a line end inside a quoted
// cell cut by a piece's end read as they do in one piece.
TEST(split_whole_rows, EndAtTheLastLineEndOutsideQuotesInAnyPieces) {
  struct row {
    const char* name;
    char separator;
    std::string kept;  // the whole rows
    std::string rest;  // what follows them
  } const rows[] = {
      {"cells cut short", ',', "a,b\n1,2\n", "3,"},
      {"a quoted line end in a whole row", ',', "a,b\n1,\"x\ny\",z\n", "2"},
      {"a quoted line end in the piece", ',', "a,b\n1,2\n", "3,\"x\ny"},
      {"doubled quotes around a quoted line end", ',', "a,b\n1,\"x\"\"\n\"\"y\"\"\"\"\",z\n", "3,\"\"\"\nm"},
      {"blanks before a quote", ',', "a,b\n1,  \"p\nq\",2\n", "3, \"r\n"},
      {"a quote inside an unquoted cell", ',', "a,b\n5\" disk,2\n", "3"},
      {"an unclosed cell written closed", ',', "a,b\n3,\"\"\"p\",\nq\",,\n", "4"},
      {"line ends with CR", ',', "a,b\r\n1,2\r\n", "3,\"\r\n"},
      {"a TAB separator", '\t', "a\tb\n\"x\ty\n\"\t2\n", "\"x\n"},
      {"no line end at all", ',', "", "a,b"},
      {"quotes alone after the last row", ',', "a\n", "\"\"\"\"\"\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = r.kept + r.rest;
    uni::fileio file;
    ASSERT_TRUE(file.attach_memory(std::vector<u8>(text.begin(), text.end()), {}));
    for (size_t piece = 1; piece <= text.size() + 1; ++piece) {
      SCOPED_TRACE(piece);
      u64 whole = ~u64(0);
      ASSERT_TRUE(csv_split_whole_rows_length(file, text.size(), r.separator, whole, piece));
      EXPECT_EQ(whole, r.kept.size());
    }
  }
}

}  // namespace
