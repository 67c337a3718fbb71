/*
 * Tests for the run context quazel_tool_metadata: the tag bits that tag_line_bit and
 * tag_column_bit give for each role and writer, what the per-source reset clears and what it
 * keeps, and that destroying the context gets split output onto disk. Each test builds its own
 * context, sets fields by hand, runs one operation and checks the fields or the file afterwards,
 * so no state passes between tests.
 */
#include "tool/quazel_tool_metadata.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/io/uni_output.h"
#include "sqlite_store/sqlite_artifact.h"
#include "tool/csv_banner.h"
#include "tool/csv_driver.h"
#include "tool/csv_split_state.h"
#include "framework/time/qz_clock.h"
#include "tests/text/temp_folder.h"

namespace {

// Each case pairs the bit a helper computes with the exact value it must have, so a change to the
// role or writer layout fails here, and the case's name is printed with the failure.
TEST(quazel_tool_metadata, tag_bits_follow_the_role_and_writer_layout) {
  struct bit_case {
    const char* name;
    u32 got;
    u32 expected;
  };
  const bit_case cases[] = {
      {"line title json", tag_line_bit(tag_line_title, tag_writer_json), 0x2},
      {"line title split", tag_line_bit(tag_line_title, tag_writer_split), 0x20},
      {"line extra column html", tag_line_bit(tag_line_extra_column, tag_writer_html), 0x100},
      {"line extra column split", tag_line_bit(tag_line_extra_column, tag_writer_split), 0x400},
      {"line artifact type sqlite", tag_line_bit(tag_line_artifact_type, tag_writer_sqlite),
       0x1000},
      {"line source split", tag_line_bit(tag_line_source, tag_writer_split), 0x100000},
      {"column title split", tag_column_bit(tag_column_title, tag_writer_split), 0x10},
      {"column artifact type html", tag_column_bit(tag_column_artifact_type, tag_writer_html),
       0x80},
      {"column source split", tag_column_bit(tag_column_source, tag_writer_split), 0x4000},
      {"column nested html", tag_column_bit(tag_column_nested, tag_writer_html), 0x20000},
  };
  for (const bit_case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // The cleanup-only value leaves bit 0 clear and sets no bit below 4.
  EXPECT_EQ(tag_line_cleanup_copy & 0xF, 0u);
}

// Every field is set away from its fresh value before the reset, so each check after it shows that
// the reset cleared or kept that field rather than the field merely never having been set.
TEST(quazel_tool_metadata, per_source_reset_clears_what_the_source_taught_and_keeps_the_run) {
  quazel_tool_metadata ctx;
  // What a previous source and its conversion left behind.
  ctx.banner.banner_found = 1;
  ctx.banner.is_bodyfile = 1;
  ctx.banner.is_csvl2t = 1;
  ctx.conversion.group_has_rows = 1;
  ctx.conversion.head_pending = 0;
  // Marks the source's header as taken, so first_header_pending is false going in and its check
  // after the reset shows the reset turned it back on.
  source_header_owner::header_taken(ctx.conversion);
  ctx.banner.min_columns = 20;
  ctx.banner.tool_name = "ulfen";
  ctx.banner.tool_version = "1.0";
  ctx.banner.licence_word = "Lab";
  ctx.banner.licence_text = "lab";
  ctx.banner.run_time_text = "2020";
  ctx.banner.extra_info = "local";
  ctx.banner.command_line = "ulfen -csv";
  ctx.banner.separator = ",";
  ctx.banner.hostname = "h";
  ctx.banner.username = "u";
  ctx.banner.artifact_type = "Lnk";
  ctx.banner.tool_source = "/x";
  ctx.banner.short_tool_name = "ulfen";
  ctx.conversion.first_column_name = "a";
  ctx.conversion.columns = {"a", "b"};
  ctx.conversion.tags.emplace_back("IDList segments", 0, nested_column);
  ctx.conversion.nested_flag = 1;
  ctx.conversion.nested_columns.insert(3);
  ctx.conversion.extra_columns["file"] = "x";
  ctx.conversion.pending_columns["file"] = "y";
  ctx.conversion.title_fields["Artifact:"] = "z";
  ctx.conversion.group_title = "t";
  ctx.banner.utf16_bom = 1;
  ctx.banner.utf8_bom = 1;
  ctx.source_columns.emplace_back("a", 0);
  ctx.sqlite_state.meta_row.notes = "Runtime: 2020";
  ctx.sqlite_state.meta_row.runtime = 5;
  ctx.sqlite_state.runtime = 5;
  ctx.conversion.json_state.doc_has_members = true;
  ctx.conversion.json_state.doc_member_names.insert("tool");
  ctx.conversion.json_state.member_starts.push_back({",\n         \"a\": \"", 16});
  ctx.conversion.cleanup_state.header_written = true;
  // What the run keeps.
  ctx.options.csv_source = "/cases/a.csv";
  ctx.options.dst = "/out";
  ctx.options.to_html = 1;
  ctx.conversion.group_counter = 7;
  ctx.options.pair_map[1] = csv_formating();
  ctx.options.new_separator = ";";
  // The raw pointer is kept so that the test can show the reset left the same split state in place
  // rather than making a new one.
  ctx.split_state = std::make_unique<csv_split::split_metadata>();
  csv_split::split_metadata* split_state = ctx.split_state.get();
  // This pointer points into the context itself; the reset must leave it aimed at the context's
  // own sqlite state.
  ctx.sqlite_params = &ctx.sqlite_state;

  // Read before the reset, so a runtime stamp written by the reset must be no earlier than this
  // value.
  const u64 before = current_time().filetime;
  ctx.clear_find_signature_vars();

  EXPECT_EQ(ctx.banner.banner_found, 0);
  EXPECT_EQ(ctx.banner.is_bodyfile, 0);
  EXPECT_EQ(ctx.banner.is_csvl2t, 0);
  EXPECT_EQ(ctx.conversion.group_has_rows, 0);
  EXPECT_EQ(ctx.conversion.head_pending, 1);
  EXPECT_TRUE(ctx.conversion.first_header_pending());
  // The reset sets the minimum column count back to 2, not to 0.
  EXPECT_EQ(ctx.banner.min_columns, 2);
  // Going through pointers to the strings lets one loop check them all and print whatever text was
  // left behind.
  for (const std::string* text :
       {&ctx.banner.tool_name, &ctx.banner.tool_version, &ctx.banner.licence_word, &ctx.banner.licence_text,
        &ctx.banner.run_time_text, &ctx.banner.extra_info, &ctx.banner.command_line, &ctx.banner.separator, &ctx.banner.hostname,
        &ctx.banner.username, &ctx.banner.artifact_type, &ctx.banner.tool_source, &ctx.banner.short_tool_name,
        &ctx.conversion.first_column_name, &ctx.conversion.group_title}) {
    EXPECT_TRUE(text->empty()) << *text;
  }
  EXPECT_TRUE(ctx.conversion.columns.empty());
  EXPECT_TRUE(ctx.conversion.tags.empty());
  EXPECT_EQ(ctx.conversion.nested_flag, 0);
  EXPECT_TRUE(ctx.conversion.nested_columns.empty());
  EXPECT_TRUE(ctx.conversion.extra_columns.empty());
  EXPECT_TRUE(ctx.conversion.pending_columns.empty());
  EXPECT_TRUE(ctx.conversion.title_fields.empty());
  // A source without a mark must not inherit the previous one's, nor its column names.
  EXPECT_EQ(ctx.banner.utf16_bom, 0);
  EXPECT_EQ(ctx.banner.utf8_bom, 0);
  EXPECT_TRUE(ctx.source_columns.empty());
  // The run record starts afresh for the source's rows.
  EXPECT_TRUE(ctx.sqlite_state.meta_row.notes.empty());
  EXPECT_GE(ctx.sqlite_state.meta_row.runtime, before);
  EXPECT_EQ(ctx.sqlite_state.runtime, 0u);
  // No writer carries anything of the source into the next.
  EXPECT_FALSE(ctx.conversion.json_state.doc_has_members);
  // The insert succeeds only if "tool" is no longer in the set, which proves the member names were
  // cleared.
  EXPECT_TRUE(ctx.conversion.json_state.doc_member_names.insert("tool"));
  EXPECT_TRUE(ctx.conversion.json_state.member_starts.empty());
  EXPECT_FALSE(ctx.conversion.cleanup_state.header_written);

  EXPECT_EQ(ctx.options.csv_source, "/cases/a.csv");
  EXPECT_EQ(ctx.options.dst, "/out");
  EXPECT_EQ(ctx.options.to_html, 1);
  EXPECT_EQ(ctx.conversion.group_counter, 7u);
  EXPECT_EQ(ctx.options.pair_map.size(), 1u);
  EXPECT_EQ(ctx.options.new_separator, ";");
  EXPECT_EQ(ctx.split_state.get(), split_state);
  EXPECT_EQ(ctx.sqlite_params, &ctx.sqlite_state);
}

// A file is written to but never closed or flushed by the test, and only the context's destruction
// can then get its text to disk.
TEST(quazel_tool_metadata, destruction_closes_the_split_files) {
  temp_folder folder("run_context");
  ASSERT_FALSE(folder.path().empty());
  {
    quazel_tool_metadata ctx;
    ctx.split_state = std::make_unique<csv_split::split_metadata>();
    auto file = std::make_unique<uni::fileio>(
        folder.file("Group-1.csv"), uni::fileio::open_mode{.write_access = true, .text_mode = true, .truncate = true});
    ASSERT_TRUE(file->is_open());
    ASSERT_NE(file->get_output_stream(), nullptr);
    *file->get_output_stream() << "a|b\n";
    // The index maps the group's name to position 0 in the files list, which is where the file
    // pushed on the next line goes.
    ctx.split_state->folder.file_index["Group-1"] = 0;
    ctx.split_state->folder.files.push_back(std::move(file));
  }
  // The text can only be in the file here if destroying the context closed the split file it
  // owned.
  EXPECT_EQ(folder.get("Group-1.csv"), "a|b\n");
}

}  // namespace
