/*
 * Runs banner-headed and bare CSV sources through the real banner reader and conversion driver
 * with the SQLite writer hooks, then reads the resulting database back to check the tables, the
 * run records and the row contents. The sqlite_conversion fixture holds one context and one
 * database across several convert calls. Later tests call single hooks or the table-name function
 * directly on a bare context. Query results come back as one string per row with fields joined by
 * commas, as the expectations show.
 */
#include "tool/sqlite_writer_hooks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sqlite_store/sqlite_artifact.h"
#include "tests/text/temp_folder.h"
#include "tests/sqlite_store/db_rows.h"
#include "tool/csv_banner.h"
#include "tool/csv_driver.h"
#include "tool/quazel_tool_metadata.h"
#include "tests/tool/writer_hook_call.h"

namespace {

using rows = std::vector<std::string>;

// A "-csv_to_sqlite" run in a fresh folder: every source goes through the real banner reader
// and conversion driver into one database, as a run over several sources does.
class sqlite_conversion {
 public:
  // Every source converted by this object writes into the same case.db inside the temporary
  // folder.
  sqlite_conversion() : db(folder.file("case.db")) {
    ctx.status_display = 0;
    ctx.options.to_sqlite = 1;
    ctx.sqlite_on = 1;
    ctx.csv_to_sqlite_on = 1;
    ctx.sqlite_path = db;
  }

  // Writes the source and converts it; false when its banner or conversion fails.
  bool convert(const std::string& name, const std::string& text) {
    folder.put(name, text);
    // The banner is read before the database is opened, so a source whose banner fails leaves
    // opened_ unset and the next source tries to open it again.
    if (!read_csv_banner(ctx, folder.file(name))) return false;
    // The database is opened only for the first source; later sources append to it, which lets
    // table numbering and the ref counters run on across sources.
    if (!opened_ && !ctx.sqlite_state.init_from_cmdline({}, std::string(), ctx)) return false;
    opened_ = true;
    std::ostringstream out;
    // Success needs the driver to report converted and the stream to stay empty, since these hooks
    // send everything to the database and nothing to out.
    return convert_csv_file(out, ctx, &sqlite_writer_hooks) == csv_conversion::converted && out.str().empty();
  }

  rows query(const std::string& sql) const { return db_rows(db, sql); }
  // Every row of a table, [metaref] left out.
  rows table_rows(const std::string& table, const std::string& columns) const {
    // Ordering by rowid gives rows in insertion order; callers name columns explicitly, so
    // [metaref] is only returned when asked for.
    return query("select " + columns + " from `" + table + "` order by rowid;");
  }

  temp_folder folder{"sqlite_hooks"};
  std::string db;
  quazel_tool_metadata ctx;

 private:
  bool opened_ = false;
};

// The first four data rows and "lone line" form one group. A second group repeats the title and
// columns with a new registry key, and a third has another title and fewer columns.
const std::string registry_source =
    "dorvel - 64 ver: 2.10; (c) Quazel LLC 2021\n"
    "License: L1d4 issued to North Lab\n"
    "Run time: 2021-03-04 05:06:07; job 12\n"
    "cmd line: dorvel -hive /cases/SOFTWARE -csv;\n"
    "------------------------------------------\n"
    "Artifact: SOFTWARE - Microsoft\n"
    "Registry key: Microsoft\\Windows\n"
    "Date Time,Size,Name,Kind\n"
    "2021-01-01,10,a,k\n"
    "2021-01-02,20,b\n"
    "2021-01-03,30,c,k,d,e\n"
    "2021-01-04,40\n"
    "lone line\n"
    "Artifact: SOFTWARE - Microsoft\n"
    "Registry key: Microsoft\\Other\n"
    "Date Time,Size,Name,Kind\n"
    "2021-02-01,50,f,k\n"
    "Artifact: SYSTEM\n"
    "Date Time,Size\n"
    "2021-03-01,60\n";

const std::string software_table = "dorvel.SOFTWARE_-_Mi-b9d27bbed693dd5144848c3186b405f5";
const std::string system_table = "dorvel.SYSTEM-93fb6197f6d7213f55188c3fe80f7996";
// Column names are the 1-based position, a dash and the title cut to eight characters with blanks
// as underscores, e.g. "Date Time" becomes 1-Date_Tim and "Registry key" becomes 5-Registry.
const std::string six_columns = "[1-Date_Tim],[2-Size],[3-Name],[4-Kind],[5-Registry],[6-overflow]";

TEST(sqlite_writer_hooks, groups_of_one_source_become_tables_with_one_run_record_per_batch) {
  sqlite_conversion run;
  ASSERT_TRUE(run.convert("registry.csv", registry_source));

  // Equal title and columns share a table; other columns or another title make another.
  EXPECT_EQ(run.query("select table_name, last_rowid from ref order by table_name;"),
            (rows{software_table + ",5", system_table + ",1", "metadata,3"}));
  // Both SOFTWARE groups fill one table but each gets its own run record: rows 1 to 4, then row 5.
  // "lone line" is not counted as a row. The banner's extra column and overflow are appended to
  // col_hdrs.
  EXPECT_EQ(run.query("select data_tbl_name, row_data_start, row_data_end, artifact_type, col_hdrs "
                      "from metadata order by runtime;"),
            (rows{software_table + ",1,4,SOFTWARE - Microsoft,Date Time|Size|Name|Kind|Registry key|overflow",
                  software_table + ",5,5,SOFTWARE - Microsoft,Date Time|Size|Name|Kind|Registry key|overflow",
                  system_table + ",1,1,SYSTEM,Date Time|Size|Registry key|overflow"}));
  // Every row carries its batch's runtime.
  EXPECT_EQ(run.query("select count(*) from `" + software_table +
                      "` t join metadata m on t.[metaref] = m.runtime and t.rowid between m.row_data_start "
                      "and m.row_data_end;"),
            (rows{"5"}));

  // Row order follows insertion, so the second group's row lands after the first group's four.
  EXPECT_EQ(run.table_rows(software_table, six_columns),
            (rows{"2021-01-01,10,a,k,Microsoft/Windows,",
                  // a row short of its last fields leaves them empty
                  "2021-01-02,20,b,,Microsoft/Windows,",
                  // surplus fields go into the overflow cell, the extra value keeps its column
                  "2021-01-03,30,c,k,Microsoft/Windows,d,e", "2021-01-04,40,,,Microsoft/Windows,",
                  // the extra column takes the new group's banner value
                  "2021-02-01,50,f,k,Microsoft/Other,"}));
  // A group without a new banner value keeps the previous group's extra column.
  EXPECT_EQ(run.table_rows(system_table, "[1-Date_Tim],[2-Size],[3-Registry],[4-overflow]"),
            (rows{"2021-03-01,60,Microsoft/Other,"}));
}

TEST(sqlite_writer_hooks, run_record_comes_from_the_banner) {
  sqlite_conversion run;
  ASSERT_TRUE(run.convert("registry.csv", registry_source));
  const std::string source = run.folder.file("registry.csv");
  // The three run records of this source are equal in these columns, so distinct gives one row.
  // The licence number is the hex after the L, 0x1d4 = 468. The notes and extra arguments come
  // from the two halves of the Run time line. The file is the -hive argument, and the separator is
  // a comma, which is why the joined row ends in two commas.
  EXPECT_EQ(run.query("select distinct toolname, lic_num, lic_name, cmdline, notes, extra_args, file, "
                      "file_other, separator from metadata;"),
            (rows{"dorvel v2.10,468,North Lab,dorvel -hive /cases/SOFTWARE -csv,Runtime: 2021-03-04 05:06:07,"
                  "job 12,/cases/SOFTWARE," +
                  source + ",,"}));
}

TEST(sqlite_writer_hooks, column_titles_name_the_table_and_set_the_artifact_type) {
  sqlite_conversion run;
  ASSERT_TRUE(run.convert("security.csv",
                          "hasmir - 64 ver: 3.0; (c) Quazel LLC\n"
                          "Licensed to the lab\n"
                          "Run time: 2022-02-02\n"
                          "cmd line: hasmir -log /logs/Security.evtx;\n"
                          "Date|Time|Channel|EventID|Level|Message\n"
                          "2022-01-01|10:00|Security|4624|Info|logon\n"
                          "2022-01-01|10:01|Security|4625|Info|failed\n"));
  // The table and artifact type follow from the EventID column and its first value. The file is
  // the -log argument, and the banner's own bar separator is recorded.
  const std::string table = "hasmir.EventID-4624-3ca2b22ec9b5fd5936fddd4ad20c52cd";
  // A licence word whose rest is not hex gives licence number 0.
  EXPECT_EQ(run.query("select data_tbl_name, artifact_type, file, lic_num, lic_name, separator from metadata;"),
            (rows{table + ",EVT-4624,/logs/Security.evtx,0,the lab,|"}));
  // The six data columns are followed directly by overflow, since this banner gives no extra
  // column.
  EXPECT_EQ(run.table_rows(table, "[4-EventID],[6-Message],[7-overflow]"), (rows{"4624,logon,", "4625,failed,"}));
}

TEST(sqlite_writer_hooks, sources_without_banner_are_numbered_across_the_run) {
  sqlite_conversion run;
  ASSERT_TRUE(run.convert("one.csv", "key,value\na,1\nb,2\n"));
  ASSERT_TRUE(run.convert("two.csv", "k,v,w\nx,y,z\nx2,y2,z2\n"));
  // three.csv repeats one.csv's columns, so its suffix matches Group-1's, yet the run counter
  // gives it Group-3 rather than reusing Group-1.
  ASSERT_TRUE(run.convert("three.csv", "key,value\nccc,333\n"));
  // The counter runs on; equal columns without a title still get their own numbered table.
  EXPECT_EQ(
      run.query("select data_tbl_name, row_data_start, row_data_end, toolname from metadata order by runtime;"),
      (rows{"Group-1-8bbe7ad4a2847686ed264c313c7e6c3e,1,2,", "Group-2-b0e9d61cd369941196083dc48c5fb258,1,2,",
            "Group-3-8bbe7ad4a2847686ed264c313c7e6c3e,1,1,"}));
  // No banner means an empty toolname and no extra column, so overflow follows the source's own
  // columns.
  EXPECT_EQ(run.table_rows("Group-1-8bbe7ad4a2847686ed264c313c7e6c3e", "[1-key],[2-value],[3-overflow]"),
            (rows{"a,1,", "b,2,"}));
  EXPECT_EQ(run.table_rows("Group-2-b0e9d61cd369941196083dc48c5fb258", "[1-k],[2-v],[3-w],[4-overflow]"),
            (rows{"x,y,z,", "x2,y2,z2,"}));
}

TEST(sqlite_writer_hooks, bodyfile_keeps_its_eleven_columns) {
  const std::string source =
      "fendral - 64 ver: 1.0; (c) Quazel LLC\n"
      "License: L1 issued to X\n"
      "Run time: 2021-01-01\n"
      "cmd line: fendral -bodyfile -out x;\n"
      "0|/a|5|r/rrwxrwxrwx|0|0|10|1|2|3|4\n"
      "0|/b|6|r/rrwxrwxrwx|0|0|20|1|2|3\n";
  // The eleven column titles are fixed and taken from neither source line, which is why both rows
  // count as data.
  const std::string columns =
      "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time";
  struct bodyfile_case {
    const char* name;
    bool grp_like_formats;
    std::string table;
  } cases[] = {
      {"titled by the tool", false, "fendral-712cf93ffab438604bb7281d12b7ea09"},
      {"grouped like formats", true, "bodyfile-712cf93ffab438604bb7281d12b7ea09"},
  };
  // Each case gets a fresh conversion so the two titles never share a database. Equal columns give
  // both tables the same suffix.
  for (const bodyfile_case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite_conversion run;
    run.ctx.options.grp_like_formats = c.grp_like_formats;
    ASSERT_TRUE(run.convert("body.csv", source));
    EXPECT_EQ(run.query("select data_tbl_name, col_hdrs, row_data_end from metadata;"),
              (rows{c.table + "," + columns + ",2"}));
    // The banner's own lines are not rows; a row one field short gets an empty last field.
    EXPECT_EQ(run.table_rows(c.table, "[2-name],[7-size],[10-mft_time],[11-create_t]"),
              (rows{"/a,10,3,4", "/b,20,3,"}));
  }
}

TEST(sqlite_writer_hooks, column_name_holding_the_bar_stays_one_column) {
  sqlite_conversion run;
  ASSERT_TRUE(run.convert("bars.csv", "a|b,c\n1,2\n3,4\n5,6\n"));
  const std::string table = "Group-1-70c0c132a120438ea021e1f25db56927";
  // The bar inside a column name becomes a semicolon, so the bar-joined col_hdrs still splits into
  // three columns.
  EXPECT_EQ(run.query("select col_hdrs from metadata;"), (rows{"a;b|c|overflow"}));
  EXPECT_EQ(run.table_rows(table, "[1-a;b],[2-c],[3-overflow]"), (rows{"1,2,", "3,4,", "5,6,"}));
}

// The suffix depends only on col_hdrs here, so all three cases share it. The title is cut to 20
// characters: "dorvel.SOFTWARE - Microsoft" keeps "dorvel.SOFTWARE_-_Mi".
TEST(sqlite_writer_hooks, data_table_name) {
  struct name_case {
    const char* name;
    std::string base;
    std::string col_hdrs;
    std::string expected;
  } cases[] = {
      {"cut to 20, blanks made one _", "dorvel.SOFTWARE - Microsoft", "a|b|overflow",
       "dorvel.SOFTWARE_-_Mi-5f6c543717bb3731019c2dc1580566d6"},
      {"short title whole", "Group-7", "a|b|overflow", "Group-7-5f6c543717bb3731019c2dc1580566d6"},
      {"brackets, quotes and semicolons never reach SQL", "x]; drop 'table'", "a|b|overflow",
       "x_drop_table_-5f6c543717bb3731019c2dc1580566d6"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sqlite_data_table_name(c.base, c.col_hdrs), c.expected);
  }
}

TEST(sqlite_writer_hooks, banner_line_reports_whether_its_bits_are_set) {
  struct line_case {
    const char* name;
    u32 line_flags;
    int result;
    std::string artifact_type;
    std::string file;
    size_t title_fields;
    size_t pending_columns;
  } cases[] = {
      {"other writers' bits only",
       tag_line_bit(tag_line_title, tag_writer_json) | tag_line_bit(tag_line_title, tag_writer_html) |
           tag_line_bit(tag_line_extra_column, tag_writer_json), 0, "", "", 0, 0},
      {"title", 0x4, 1, "", "", 1, 0},
      {"extra column", 0x80, 1, "", "", 0, 1},
      {"artifact type", 0x1000, 1, "C:/x y", "", 0, 0},
      {"source", 0x20000, 1, "", "C:/x y", 0, 0},
  };
  // Bits set only for other writers must give 0 and touch nothing. Each later case sets one raw
  // mask whose role is given by its case name, and expects 1.
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    quazel_tool_metadata ctx;
    tag_instr tag("Hive Location:", c.line_flags, 0);
    EXPECT_EQ(call_hook(sqlite_out_parse_banner_line, ctx, "Hive Location:  C:\\x y \r", tag), c.result);
    EXPECT_EQ(ctx.sqlite_state.meta_row.artifact_type, c.artifact_type);
    EXPECT_EQ(ctx.sqlite_state.meta_row.file, c.file);
    EXPECT_EQ(ctx.conversion.title_fields.size(), c.title_fields);
    EXPECT_EQ(ctx.conversion.pending_columns.size(), c.pending_columns);
    if (c.pending_columns) {
      EXPECT_EQ(ctx.conversion.pending_columns.at("Hive Location"), "C:/x y");
    }
  }
}

TEST(sqlite_writer_hooks, head_is_taken_once_per_source) {
  quazel_tool_metadata ctx;
  ctx.banner.banner_found = 1;
  ctx.banner.tool_name = "dorvel";
  ctx.banner.tool_version = "1.2";
  ctx.banner.licence_word = "L1A2B";
  ctx.banner.separator = ",";
  ctx.conversion.columns = {"a", "b"};
  std::ostringstream head;
  // The first call takes the head from the banner, clears head_pending and the pending columns,
  // and writes the run record fields. Licence number 6699 is 0x1A2B from "L1A2B".
  EXPECT_EQ(call_hook(sqlite_out_write_head, ctx, head), 1);
  EXPECT_EQ(ctx.conversion.head_pending, 0);
  EXPECT_TRUE(ctx.conversion.columns.empty());
  EXPECT_EQ(ctx.sqlite_state.meta_row.lic_num, 6699u);
  EXPECT_EQ(ctx.sqlite_state.meta_row.toolname, "dorvel v1.2");
  EXPECT_EQ(ctx.sqlite_state.meta_row.separator, ",");

  ctx.banner.tool_name = "other";
  ctx.conversion.columns = {"a", "b"};
  // With head_pending already cleared, a second call returns 0 and changes neither the run record
  // nor the new columns, and neither call writes to the stream.
  EXPECT_EQ(call_hook(sqlite_out_write_head, ctx, head), 0);
  EXPECT_EQ(ctx.sqlite_state.meta_row.toolname, "dorvel v1.2");
  EXPECT_EQ(ctx.conversion.columns.size(), 2u);
  EXPECT_TRUE(head.str().empty());
}

}  // namespace
