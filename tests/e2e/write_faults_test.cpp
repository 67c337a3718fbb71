// A disk that fills up, fails to sync or fails to read part-way, under every writer: telvar
// ends with a message and status 255, never with a shorter output reported as a
// success; the source is left as it was and a database still passes the integrity check.
// The failing disk is a small library preloaded into telvar (shim/fault_shim.c).
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"

namespace {

struct writer {
  const char* name;
  std::vector<std::string> args;
  const char* output;  // the file or folder written under the failing disk
};

const writer writers[] = {
    {"html", {"-csv_to_html"}, "out.html"},
    {"json", {"-csv_to_json"}, "out.json"},
    {"json -flat", {"-csv_to_json", "-flat"}, "out.json"},
    {"cleanup", {"-change_csv_separator", ";"}, "out.csv"},
    {"split", {"-split_into_files"}, "out"},
    {"sqlite", {"-csv_to_sqlite"}, "out.db"},
};

class write_faults : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(folder.path().empty());
    std::filesystem::create_directories(disk());
    std::string text = "host,user,event,detail\n";
    for (int row = 0; row < 20000; ++row)
      text += "WS-" + std::to_string(row % 40) + ",user" + std::to_string(row) + ",4624,\"a, \"\"quoted\"\" detail\"\n";
    source_text = text;
  }

  std::string disk() const { return folder.file("disk"); }

  // telvar converting source into disk/<output>, with options (its folder set here).
  e2e::run_result run_writer(const writer& w, const std::string& source, e2e::run_options options) const {
    std::vector<std::string> args = {"-src", source, "-dst", disk() + "/" + w.output};
    args.insert(args.end(), w.args.begin(), w.args.end());
    args.push_back("-quiet");
    options.cwd = folder.path();
    return e2e::run_telvar(args, options);
  }

  // telvar converting source into disk/<output> with the failing disk set by faults.
  // faults touch only files under fault_dir (the outputs' disk unless told otherwise).
  e2e::run_result convert(const writer& w, const std::string& source, std::vector<std::string> faults,
                          const std::string& fault_dir = "") const {
    e2e::run_options options;
    options.environment = e2e::fault_shim_environment((fault_dir.empty() ? disk() : fault_dir) + "/", std::move(faults));
    return run_writer(w, source, options);
  }

  temp_folder folder{"e2e_faults"};
  std::string source_text;
};

TEST_F(write_faults, a_full_disk_fails_every_writer) {
  const std::string source = folder.file("events.csv");
  e2e::write_file(source, source_text);
  for (const writer& w : writers) {
    for (const char* bytes : {"0", "4096", "200000"}) {
      SCOPED_TRACE(std::string(w.name) + " after " + bytes + " bytes");
      std::filesystem::remove_all(disk() + "/" + w.output);
      const e2e::run_result run = convert(w, source, {std::string("TELVAR_FAULT_WRITE_BYTES=") + bytes});
      EXPECT_EQ(run.status, 255) << run.err;
      EXPECT_NE(run.err, "");
      EXPECT_EQ(e2e::read_file(source), source_text);
      if (std::string(w.name) == "sqlite" && std::filesystem::exists(disk() + "/out.db")) {
        // Read without the shim, as the next user of the file would (a journal left behind is
        // rolled back on the way).
        EXPECT_EQ(db_rows(disk() + "/out.db", "pragma integrity_check;"), std::vector<std::string>{"ok"});
      }
    }
  }
}

// A file that reaches the size limit of the process (ulimit -f) is a failed write like any
// other: the run reports it and ends with 255, rather than being killed mid-row by the signal
// the limit raises.
TEST_F(write_faults, a_file_size_limit_is_a_failed_write) {
  const std::string source = folder.file("events.csv");
  e2e::write_file(source, source_text);
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove_all(disk() + "/" + w.output);
    e2e::run_options options;
    options.file_size_limit = 64 << 10;
    const e2e::run_result run = run_writer(w, source, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err.find("prob writing"), std::string::npos) << run.err;
    EXPECT_EQ(e2e::read_file(source), source_text);
  }
}

// A database that reaches the size limit part-way loses the batches since its last commit, also
// those written before a batch that failed: each source with rows missing is named once, with
// the first data row the database lacks, and the database holds every row of it before that.
// Rows that come after a second's pause are written after a commit, which the limit leaves.
TEST_F(write_faults, a_database_at_its_size_limit_names_each_source_once_with_its_first_row_missing) {
  const auto rows_text = [](int rows) {
    std::string text = "host,user,event,detail\n";
    for (int row = 0; row < rows; ++row)
      text += "WS-" + std::to_string(row % 40) + ",user" + std::to_string(row) + ",4624,\"a, \"\"quoted\"\" detail\"\n";
    return text;
  };
  const std::map<std::string, int> rows_of = {{"small.csv", 1000}, {"big.csv", 400000}};
  for (const auto& [name, rows] : rows_of) e2e::write_file(folder.file(name), rows_text(rows));
  struct limit_case {
    const char* name;
    rlim_t limit;
    bool paused;  // small.csv, then big.csv more than a second later, through -pipe
  } const cases[] = {
      {"2 MiB", 2 << 20, false},
      {"10 MiB", 10 << 20, false},
      {"5 MiB after a commit", 5 << 20, true},
  };
  const std::regex named("prob writing rows into case\\.db: (?:the rows of (.+) from data row ([0-9]+) on were not "
                         "stored|no data row of (.+) was stored)");
  for (const limit_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder.file("case.db"));
    std::filesystem::remove(folder.file("case.db-journal"));
    e2e::run_options options;
    options.cwd = folder.path();
    options.file_size_limit = c.limit;
    e2e::run_result run;
    if (c.paused) {
      options.stdin_held_open = true;
      e2e::started_telvar started = e2e::start_telvar({"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
      ASSERT_EQ(write(started.stdin_writer, "small.csv\n", 10), 10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      ASSERT_EQ(write(started.stdin_writer, "big.csv\n", 8), 8);
      run = e2e::wait_telvar(started);
    } else {
      run = e2e::run_telvar({"-src", "big.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
    }
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 255);
    // The first data row missing of each source named.
    std::map<std::string, unsigned long long> first_missing;
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      // A loop names each source as it takes it up.
      if (c.paused && line.rfind("analyzing ", 0) == 0) continue;
      std::smatch parts;
      ASSERT_TRUE(std::regex_match(line, parts, named)) << run.err;
      const std::string source = parts[1].matched ? parts[1].str() : parts[3].str();
      EXPECT_TRUE(first_missing.emplace(source, parts[2].matched ? std::stoull(parts[2].str()) : 1).second)
          << source << " named twice:\n" << run.err;
    }
    EXPECT_EQ(first_missing.count("big.csv"), 1u) << run.err;
    for (const auto& [name, rows] : rows_of) {
      SCOPED_TRACE(name);
      if (!c.paused && name == "small.csv") continue;
      const std::vector<std::string> stored =
          db_rows(folder.file("case.db"),
                  "select ifnull(sum(row_data_end - row_data_start + 1), 0) from metadata where file_other = '" + name +
                      "';",
                  SQLITE_OPEN_READWRITE);
      const auto missing = first_missing.find(name);
      EXPECT_EQ(stored, std::vector<std::string>{std::to_string(missing == first_missing.end() ? static_cast<unsigned long long>(rows)
                                                                                              : missing->second - 1)})
          << run.err;
    }
    if (c.paused) {
      EXPECT_GT(first_missing["big.csv"], 1ull) << "no commit before the limit: " << run.err;
    }
    EXPECT_EQ(db_rows(folder.file("case.db"), "pragma integrity_check;"), std::vector<std::string>{"ok"});
  }
}

TEST_F(write_faults, a_failed_sync_is_never_a_success_with_data_missing) {
  const std::string source = folder.file("events.csv");
  e2e::write_file(source, source_text);
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove_all(disk() + "/" + w.output);
    const e2e::run_result run = convert(w, source, {"TELVAR_FAULT_FSYNC=1"});
    // A writer that does not sync is not touched; one that does reports the failure.
    if (run.status == 0) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 255);
      EXPECT_NE(run.err, "");
    }
  }
  // The store promises a database on disk after a run that ends 0: it syncs, so it must fail.
  const e2e::run_result sqlite = convert(writers[5], source, {"TELVAR_FAULT_FSYNC=1"});
  EXPECT_EQ(sqlite.status, 255) << sqlite.err;
}

TEST_F(write_faults, a_source_that_fails_to_read_part_way_fails_the_run) {
  std::filesystem::create_directories(folder.file("evidence"));
  const std::string source = folder.file("evidence/events.csv");
  e2e::write_file(source, source_text);
  for (const writer& w : writers) {
    for (const char* bytes : {"0", "5000", "300000"}) {
      SCOPED_TRACE(std::string(w.name) + " after " + bytes + " bytes");
      std::filesystem::remove_all(disk() + "/" + w.output);
      const e2e::run_result run = convert(w, source, {std::string("TELVAR_FAULT_READ_BYTES=") + bytes}, folder.file("evidence"));
      EXPECT_EQ(run.status, 255) << run.err;
      EXPECT_NE(run.err, "");
      EXPECT_EQ(e2e::read_file(source), source_text);
    }
  }
}

// The database readers that write files say which one the full disk or the size limit cut short,
// with the system's reason, and read no more of the table after the first write that failed.
TEST_F(write_faults, a_reader_names_the_file_it_could_not_write_and_stops_reading) {
  const std::string source = folder.file("events.csv");
  e2e::write_file(source, source_text);
  // The database on the failing disk too, so that the reads of it are counted.
  const std::string db = disk() + "/case.db";
  ASSERT_EQ(e2e::run_telvar({"-src", source, "-dst", db, "-csv_to_sqlite", "-quiet"}).status, 0);
  const std::string table = db_rows(db, "select table_name from ref where table_name != 'metadata';").at(0);
  const std::string tally = folder.file("tally");
  struct reader {
    const char* name;
    std::vector<std::string> args;
    std::string written;  // the file the message names
  };
  const reader readers[] = {
      {"one table", {"-sqlite_to_csv", table, "-dst", disk() + "/table.csv"}, disk() + "/table.csv"},
      {"every table", {"-artifact_tables", "-dst", disk() + "/tables"}, disk() + "/tables/" + table + ".csv"},
  };
  struct fault {
    const char* name;
    std::vector<std::string> settings;
    rlim_t file_size_limit;
    const char* reason;
  };
  const fault faults[] = {
      {"full disk", {"TELVAR_FAULT_WRITE_BYTES=0"}, 0, "No space left on device"},
      {"file size limit", {}, 64 << 10, "File too large"},
  };
  for (const reader& r : readers) {
    for (const fault& f : faults) {
      SCOPED_TRACE(std::string(r.name) + ", " + f.name);
      std::filesystem::remove_all(disk() + "/tables");
      std::filesystem::remove(tally);
      std::vector<std::string> settings = f.settings;
      settings.push_back("TELVAR_FAULT_READ_TALLY=" + tally);
      e2e::run_options options;
      options.environment = e2e::fault_shim_environment(disk() + "/", settings);
      options.file_size_limit = f.file_size_limit;
      std::vector<std::string> args = {"-src", db, "-quiet"};
      args.insert(args.end(), r.args.begin(), r.args.end());
      const e2e::run_result run = e2e::run_telvar(args, options);
      EXPECT_EQ(run.signal, 0);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, "prob writing " + r.written + ": " + f.reason + "; it is incomplete\n");
      const std::string read_bytes = e2e::read_file(tally);
      ASSERT_FALSE(read_bytes.empty());
      EXPECT_LT(std::stoull(read_bytes), std::filesystem::file_size(db) / 2) << "of " << std::filesystem::file_size(db);
    }
  }
}

// A database that fails to read part-way: each reader names the table, the database and the
// library's reason, and the output it leaves incomplete (holding whole lines only); it never
// says "no results", which is for a database that holds none.
TEST_F(write_faults, a_database_that_fails_to_read_part_way_names_what_it_leaves_incomplete) {
  const std::string source = folder.file("events.csv");
  e2e::write_file(source, source_text);
  e2e::run_options options;
  options.cwd = folder.path();
  ASSERT_EQ(e2e::run_telvar({"-src", "events.csv", "-dst", "disk/case.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  const std::string table = db_rows(disk() + "/case.db", "select table_name from ref where table_name != 'metadata';").at(0);
  // Run records and tables enough for the listings to fail while they read.
  std::filesystem::copy_file(disk() + "/case.db", disk() + "/records.db");
  const std::string numbers = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) ";
  ASSERT_EQ(exec_outside(disk() + "/records.db",
                         numbers + "insert into metadata (runtime, data_tbl_name, row_data_start, row_data_end) "
                                   "select i, 'table number ' || i, i, i from n;" +
                             numbers + "insert into ref select 'table number ' || i, i, 0 from n;"),
            "");
  // The library takes a read that fails (EIO) or comes short for a damaged page.
  const std::string reason = "database disk image is malformed";
  struct reader {
    const char* name;
    std::vector<std::string> args;
    std::string output;  // the file written; empty for standard output
    std::string err;
  };
  const reader readers[] = {
      {"one table", {"-src", "disk/case.db", "-sqlite_to_csv", table, "-dst", "table.csv"}, "table.csv",
       "prob reading table " + table + " of disk/case.db: " + reason + "; table.csv is incomplete\n"},
      {"every table", {"-src", "disk/case.db", "-artifact_tables", "-dst", "out"}, "out/" + table + ".csv",
       "prob reading table " + table + " of disk/case.db: " + reason + "; out/" + table + ".csv is incomplete\n"},
      {"run records", {"-src", "disk/records.db", "-metadata_records"}, "",
       "prob reading table metadata of disk/records.db: " + reason + "; standard output is incomplete\n"},
      {"tables", {"-src", "disk/records.db", "-ref_records"}, "",
       "prob reading table ref of disk/records.db: " + reason + "; standard output is incomplete\n"},
  };
  const std::string tally = folder.file("tally");
  for (const reader& r : readers) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    args.push_back("-quiet");
    // What a whole run reads; the disk fails half way through it.
    options.environment = e2e::fault_shim_environment(disk() + "/", {"TELVAR_FAULT_READ_TALLY=" + tally});
    ASSERT_EQ(e2e::run_telvar(args, options).status, 0);
    const std::string& output = r.output;
    const std::string whole = output.empty() ? std::string() : e2e::read_file(folder.file(output));
    const unsigned long long half = std::stoull(e2e::read_file(tally)) / 2;
    options.environment =
        e2e::fault_shim_environment(disk() + "/", {"TELVAR_FAULT_READ_BYTES=" + std::to_string(half)});
    const e2e::run_result run = e2e::run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, r.err);
    if (output.empty()) continue;
    const std::string written = e2e::read_file(folder.file(output));
    EXPECT_LT(written.size(), whole.size());
    EXPECT_TRUE(written.empty() || written.ends_with("\n"));
    EXPECT_TRUE(whole.starts_with(written)) << "whole lines, as a whole run writes them";
  }
}

// A conversion whose output failed reads no more of its source: a source of many megabytes is
// left after the first chunks once the disk is full, and the run ends with "prob writing ...".
TEST_F(write_faults, a_failed_output_stops_reading_the_source) {
  std::filesystem::create_directories(folder.file("evidence"));
  const std::string source = folder.file("evidence/events.csv");
  std::string text = "host,user,event,detail\n";
  for (int row = 0; row < 400000; ++row)
    text += "WS-" + std::to_string(row % 40) + ",user" + std::to_string(row) + ",4624,logon of the day\n";
  e2e::write_file(source, text);
  const std::string tally = folder.file("tally");
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove_all(disk() + "/" + w.output);
    std::filesystem::remove(tally);
    // The failing disk holds the source too, so that the reads of it are counted.
    const e2e::run_result run = convert(
        w, source, {"TELVAR_FAULT_WRITE_BYTES=200000", "TELVAR_FAULT_READ_TALLY=" + tally}, folder.path());
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.err.rfind("prob writing ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("prob analyzing"), std::string::npos) << run.err;
    const std::string read_bytes = e2e::read_file(tally);
    ASSERT_FALSE(read_bytes.empty());
    EXPECT_LT(std::stoull(read_bytes), text.size() / 4) << "of " << text.size();
  }
}

}  // namespace
