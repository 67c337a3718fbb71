// The timeline writers find the run's database through the parameter set alone, as a run sets
// it up: with SQLite on, every row and column line goes into that database, or, while it is not
// open, nowhere; never to the stream, and a row that was dropped is never told as written.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sqlite_store/sqlite_artifact.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/text/temp_folder.h"
#include "timeline/l2t_csv_writer.h"
#include "timeline/mft_record_writer.h"
#include "timeline/variant_render.h"

namespace {

constexpr u64 filetime_2020 = 132224078456780000ULL;  // 2020-01-02 03:04:05.678 UTC
constexpr u64 second = 10000000ULL;

// A row of the template below: a time, a number and a text.
variant_row typed_row(const std::string& name) {
  variant_row row(3, false);
  row.set_number(0, filetime_2020, 13, 1);
  row.set_number(1, 4096, 8, 4);
  row.set_text(2, name, 11, 64);
  return row;
}

// One writer called as its callers call it, with nothing but the parameter set naming the
// database; true when it says it delivered everything.
using writer_call = std::function<bool(std::ostream& out, cmd_params& params)>;

struct writer_case {
  const char* name;
  writer_call call;
  int data_rows;            // the generic_data rows it adds to an open database
  const char* column_line;  // how the column line it registers begins; null: it registers none
};

const writer_case writer_cases[] = {
    {"write_variant_header", [](std::ostream& out, cmd_params& params) { return write_variant_header(out, params); },
     0, "when|size|name"},
    {"write_variant_row",
     [](std::ostream& out, cmd_params& params) {
       variant_row row = typed_row("a.txt");
       return write_variant_row(out, row, params);
     },
     1, "when|size|name"},
    {"print_variant_row",
     [](std::ostream& out, cmd_params& params) {
       variant_row row = typed_row("a.txt");
       return print_variant_row(out, row, params);
     },
     1, "when|size|name"},
    {"write_variant_rows",
     [](std::ostream& out, cmd_params& params) {
       std::vector<variant_row> rows = {typed_row("a.txt"), variant_row(), typed_row("b.txt")};
       return write_variant_rows(out, rows, params);
     },
     2, "when|size|name"},
    {"write_variant_row_as_lines",
     [](std::ostream& out, cmd_params& params) {
       variant_row row = typed_row("a.txt");
       return write_variant_row_as_lines(out, row, params);
     },
     1, nullptr},
    {"write_l2t_csv_records",
     [](std::ostream& out, cmd_params& params) {
       l2t_output_context ctx;
       ctx.init_from_params(&params);
       ctx.filename = "f.txt";
       ctx.times.set_times(filetime_2020, filetime_2020 + second, 0, 0, 1);
       bool first = true;
       return write_l2t_csv_records(&first, &out, ctx) == 1;
     },
     2, "date|time|timezone|MACB|"},
    {"write_l2t_csv_grouped_records",
     [](std::ostream& out, cmd_params& params) {
       l2t_grouped_context ctx;
       ctx.init_from_params(&params);
       macb_output& row = ctx.rows.emplace(filetime_2020, macb_output())->second;
       row.use_row = 1;
       row.macb = "M...";
       bool first = true;
       return write_l2t_csv_grouped_records(&first, &out, ctx) == 1;
     },
     1, "date|time|timezone|MACB|"},
    {"write_mft_record_csv",
     [](std::ostream& out, cmd_params& params) {
       l2t_output_context ctx;
       ctx.init_from_params(&params);
       ctx.inode = "42";
       ctx.notes = "file";
       macb_context_map entries;
       macb_context& entry = entries[filetime_2020];
       entry.set_si_m();
       entry.names = {"b.txt", "a.txt"};
       entry.path = "\\dir";
       mft_record_columns columns;
       bool first = true;
       return write_mft_record_csv(&first, &out, entries, ctx, columns) == 1;
     },
     2, "mft entry|mft seqnum|"},
};

// A run with "-sqlite" into a database at path, set up as the run's set-up does it: the
// parameter set names the run's SQLite state; open says whether its database was opened.
struct sqlite_run {
  sqlite_run(const std::string& path, bool open) : params(0, false) {
    params.sqlite_on = 1;
    params.sqlite_off = 0;
    params.sqlite_path = path;
    params.kind_csvl2t = 1;
    params.artifact_type_text = "timeline";
    params.sqlite_params = &state;
    if (open) opened = static_cast<bool>(state.init_from_cmdline({}, "", params));
    params.source_columns = {qz_variant_lite("when", 0, 13, 0), qz_variant_lite("size", 0),
                             qz_variant_lite("name", 0)};
  }

  cmd_params params;
  sqlite_cmd_params state;
  bool opened = false;
};

TEST(timeline_database_route, rows_go_into_the_open_database_of_the_parameter_set) {
  for (const writer_case& c : writer_cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder("timeline_route");
    const std::string path = folder.file("run.db");
    sqlite_run run(path, true);
    ASSERT_TRUE(run.opened);
    std::ostringstream out;
    EXPECT_TRUE(c.call(out, run.params));
    ASSERT_EQ(run.state.flush(), c.data_rows > 0);
    EXPECT_EQ(run.state.failed_batches, 0u);
    EXPECT_EQ(out.str(), "") << "nothing reaches the stream, not even a column line";
    EXPECT_EQ(run.params.non_xml_output, 0);
    EXPECT_EQ(db_rows(path, "select count(*) from generic_data;"),
              std::vector<std::string>{std::to_string(c.data_rows)});
    // The column line was registered with the run record of the database.
    if (c.column_line != nullptr) {
      EXPECT_EQ(run.state.meta_row.col_hdrs.rfind(c.column_line, 0), 0u) << run.state.meta_row.col_hdrs;
    }
  }
}

TEST(timeline_database_route, rows_are_dropped_and_said_so_while_the_database_is_not_open) {
  for (const writer_case& c : writer_cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder("timeline_route");
    sqlite_run run(folder.file("run.db"), false);
    std::ostringstream out;
    EXPECT_FALSE(c.call(out, run.params));
    EXPECT_EQ(out.str(), "") << "a row meant for the database never reaches the stream";
    EXPECT_EQ(run.params.non_xml_output, 0);
    EXPECT_EQ(run.state.pending_count(), 0);
  }
}

}  // namespace
