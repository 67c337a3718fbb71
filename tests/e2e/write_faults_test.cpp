// A disk that fills up, fails to sync or fails to read part-way, under every writer, and one
// that fails a chosen call with a chosen errno under the database writer: telvar ends with a
// message and status 255, never with a shorter output reported as a success; the source is left
// as it was and a database still passes the integrity check. The failing disk is a small library
// preloaded into telvar (shim/fault_shim.c).
#include <sys/file.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/folder_watch.h"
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
        EXPECT_EQ(db_rows(disk() + "/out.db", "pragma integrity_check;", SQLITE_OPEN_READWRITE),
                  std::vector<std::string>{"ok"});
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
                         "stored|no data row of (.+) was stored)(?:: .+)?");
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
      // A journal the failed write left is named with what clears it.
      if (line == "prob writing into case.db: case.db-journal holds the failed write; the next conversion into case.db "
                  "rolls it back") {
        continue;
      }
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

// A source whose reads fail part-way leaves no output that looks whole. A document (into its
// "-dst" file, standard output, the "-out" file or a loop's file) holds the rows read before the
// failure, as the whole conversion would have begun, and no closing text; the message names the
// cause and the output left incomplete. A database or the split files keep the rows taken, and
// the message says from which data row on the source's rows are missing. A loop goes on with
// its next source, and ends with 255.
TEST_F(write_faults, a_source_that_fails_part_way_leaves_no_output_that_looks_whole) {
  std::filesystem::create_directories(folder.file("evidence"));
  constexpr int rows = 80000;  // 3.5 MB: the first chunk is read whole, a later read fails
  std::string text = "host,user,event,detail\n";
  for (int row = 0; row < rows; ++row)
    text += "WS-" + std::to_string(row % 40) + ",user" + std::to_string(row) + ",4624,\"a, \"\"quoted\"\" detail\"\n";
  e2e::write_file(folder.file("evidence/events.csv"), text);
  e2e::write_file(folder.file("later.csv"), "host,user\nWS-1,later1\nWS-2,later2\n");
  const std::string failing_disk = "TELVAR_FAULT_READ_BYTES=2000000";
  const std::string cause = "prob reading evidence/events.csv: Input/output error; ";

  enum class kept_in { document, database, split_files };
  struct read_case {
    std::string name;
    std::vector<std::string> args;
    bool pipe;            // the source's name on standard input, later.csv's after it
    std::string output;   // the file written; empty: standard output
    std::string left;     // what the message says the failure left
    const char* closing;  // the document's closing text; null: none
    kept_in kept;
  };
  struct document_kind {
    const char* name;
    std::vector<std::string> flags;
    const char* extension;
    const char* closing;
  };
  const document_kind documents[] = {
      {"html", {"-csv_to_html"}, "html", "</html>\n"},
      {"json", {"-csv_to_json"}, "json", "]\n}\n"},
      {"cleanup", {"-change_csv_separator", ";"}, "csv", nullptr},
  };
  std::vector<read_case> cases;
  for (const document_kind& d : documents) {
    const auto with = [&d](std::vector<std::string> args) {
      args.insert(args.end(), d.flags.begin(), d.flags.end());
      return args;
    };
    const std::string name = d.name;
    const std::string file = std::string("out.") + d.extension;
    const std::string results = std::string("results.") + d.extension;
    const std::string looped = std::string("loop/events.") + d.extension;
    cases.push_back({name + " -dst", with({"-dst", file}), false, file, file + " is incomplete", d.closing,
                     kept_in::document});
    cases.push_back({name + " to standard output", with({}), false, "", "standard output is incomplete", d.closing,
                     kept_in::document});
    cases.push_back({name + " -out", with({"-out", results}), false, results, results + " is incomplete", d.closing,
                     kept_in::document});
    cases.push_back({name + " -pipe", with({"-dst", "loop"}), true, looped, looped + " is incomplete", d.closing,
                     kept_in::document});
  }
  for (const bool pipe : {false, true}) {
    const std::string way = pipe ? " -pipe" : " -dst";
    cases.push_back({"sqlite" + way, {"-dst", "case.db", "-csv_to_sqlite"}, pipe, "case.db", "stored in case.db", nullptr,
                     kept_in::database});
    cases.push_back({"split" + way, {"-dst", "split", "-split_into_files"}, pipe, "split", "written into split", nullptr,
                     kept_in::split_files});
  }

  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* output : {"out.html", "out.json", "out.csv", "results.html", "results.json", "results.csv", "case.db",
                               "split", "loop"})
      std::filesystem::remove_all(folder.file(output));
    e2e::run_options options;
    options.cwd = folder.path();
    std::vector<std::string> args = {"-src", "evidence/events.csv"};
    if (c.pipe) {
      args = {"-pipe"};
      options.stdin_text = "evidence/events.csv\nlater.csv\n";
      options.stdin_given = true;
    }
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-quiet");
    // The whole conversion, which the failed one must have begun as it did.
    std::string whole;
    if (c.kept == kept_in::document) {
      const e2e::run_result complete = e2e::run_telvar(args, options);
      ASSERT_EQ(complete.status, 0) << complete.err;
      whole = c.output.empty() ? complete.out : e2e::read_file(folder.file(c.output));
      if (!c.output.empty()) std::filesystem::remove_all(folder.file(c.output));
    }

    options.environment = e2e::fault_shim_environment(folder.file("evidence") + "/", {failing_disk});
    const e2e::run_result run = e2e::run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    std::string err = run.err;
    if (c.pipe) {
      ASSERT_EQ(err.rfind("analyzing evidence/events.csv\n", 0), 0u) << err;
      err.erase(0, err.find('\n') + 1);
      ASSERT_TRUE(err.ends_with("analyzing later.csv\n")) << err;
      err.erase(err.size() - std::string("analyzing later.csv\n").size());
    }
    if (c.kept == kept_in::document) {
      EXPECT_EQ(err, cause + c.left + "\n");
      const std::string written = c.output.empty() ? run.out : e2e::read_file(folder.file(c.output));
      EXPECT_GT(written.size(), 10000u) << "the rows read before the failure are written";
      EXPECT_LT(written.size(), whole.size() / 2);
      EXPECT_EQ(whole.compare(0, written.size(), written), 0) << "nothing but what the whole conversion begins with";
      if (c.closing != nullptr) {
        EXPECT_FALSE(written.ends_with(c.closing)) << written.substr(written.size() - 200);
        if (c.pipe) {
          const std::string extension = c.output.substr(c.output.rfind('.'));
          EXPECT_TRUE(e2e::read_file(folder.file("loop/later" + extension)).ends_with(c.closing));
        }
      }
      continue;
    }
    // The source's data rows from the one named on are missing, the ones before it are there.
    const std::string before = cause + "the rows of evidence/events.csv from data row ";
    const std::string after = " on were not " + c.left + "\n";
    ASSERT_EQ(err.rfind(before, 0), 0u) << err;
    ASSERT_TRUE(err.ends_with(after)) << err;
    const std::string number = err.substr(before.size(), err.size() - before.size() - after.size());
    ASSERT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos) << err;
    const long first_missing = std::stol(number);
    EXPECT_GT(first_missing, 1000);
    EXPECT_LT(first_missing, rows / 2);
    long kept = 0;
    if (c.kept == kept_in::database) {
      const std::vector<std::string> stored =
          db_rows(folder.file("case.db"), "select sum(row_data_end - row_data_start + 1) from metadata;");
      ASSERT_EQ(stored.size(), 1u);
      kept = std::stol(stored[0]);
    } else {
      for (const auto& entry : std::filesystem::directory_iterator(folder.file("split"))) {
        const std::string lines = e2e::read_file(entry.path().string());
        kept += static_cast<long>(std::count(lines.begin(), lines.end(), '\n')) - 1;  // less its header line
      }
    }
    EXPECT_EQ(kept, first_missing - 1 + (c.pipe ? 2 : 0)) << "and those of later.csv";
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
  // A read that fails (EIO) is named as the failed read it is, not as a damaged page.
  const std::string reason = "disk I/O error (Input/output error)";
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
    // The failing disk holds the source too, so that the reads of it are counted. It fills at
    // the first writes of every writer: a database learns of it only as it writes (its set-up,
    // the first batch's journal), not while its pages wait in its cache.
    const e2e::run_result run = convert(
        w, source, {"TELVAR_FAULT_WRITE_BYTES=100000", "TELVAR_FAULT_READ_TALLY=" + tally}, folder.path());
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.err.rfind("prob writing ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("prob analyzing"), std::string::npos) << run.err;
    const std::string read_bytes = e2e::read_file(tally);
    ASSERT_FALSE(read_bytes.empty());
    EXPECT_LT(std::stoull(read_bytes), text.size() / 4) << "of " << text.size();
  }
}

// A call that fails on a network share or a full disk, once or from then on, wherever it falls
// among the reads and writes of a conversion into a database, the cases one table of (action,
// function, call, errno): the database stays whole, every data row under a run record
// of its own table and every run record over exactly the rows that name it, and the messages
// name exactly the rows that are not in it. The library reads and writes the database and its
// journal through pread64 and pwrite64 and syncs them with fdatasync.
namespace call_faults {

// What telvar does while the call fails. Sources are copies of the dorvel sample, converted into
// disk/t.db (through -pipe when there are two).
struct action {
  const char* name;
  std::vector<std::string> sources;
  bool converted_before;  // t.db holds a conversion of the same sources already
  bool paused;            // the second source comes more than a second after the first, after a commit
};

const action actions[] = {
    {"again", {"dorvel.csv"}, true, false},
    {"new", {"dorvel.csv"}, false, false},
    {"two sources", {"a.csv", "b.csv"}, true, false},
    {"after a commit", {"a.csv", "b.csv"}, true, true},
};

// One case: the action, and the calls that fail as the failing disk takes them: the function,
// which of its calls on the files of the database ("N", or "N+" for that one and every later
// one) and the errno; lists joined by "," fail several calls.
struct fault {
  const char* action;
  const char* function;
  const char* nth;
  const char* error;
};

const fault faults[] = {
    // A read inside a batch: the library rolls the transaction back.
    {"again", "pread64", "4", "ESTALE"},
    {"again", "pread64", "8", "ESTALE"},
    {"again", "pread64", "9", "ESTALE"},
    {"again", "pread64", "9", "ETIMEDOUT"},
    {"again", "pread64", "9", "ENOMEM"},
    {"again", "pread64", "9", "EOVERFLOW"},
    {"again", "pread64", "9", "ENOSPC"},
    {"again", "pread64", "10", "ESTALE"},
    {"again", "pread64", "10", "EIO"},
    {"again", "pread64", "11", "ESTALE"},
    {"again", "pread64", "12", "ETIMEDOUT"},
    {"again", "pread64", "14", "ESTALE"},
    {"again", "pread64", "9+", "ESTALE"},
    // A write of the journal or of the database, the disk full or gone.
    {"again", "pwrite64", "1", "ENOSPC"},
    {"again", "pwrite64", "2", "EIO"},
    {"again", "pwrite64", "5", "ESTALE"},
    {"again", "pwrite64", "10", "ENOSPC"},
    {"again", "pwrite64", "15", "EIO"},
    {"again", "pwrite64", "20", "ESTALE"},
    {"again", "pwrite64", "26", "ENOSPC"},
    {"again", "pwrite64", "1+", "EIO"},
    {"again", "fdatasync", "1", "EIO"},
    {"again", "fdatasync", "3", "ETIMEDOUT"},
    // A second failure later in the run.
    {"again", "pread64,pwrite64", "9,11", "ESTALE,EIO"},
    {"again", "pread64,pwrite64", "10,20", "ETIMEDOUT,ENOSPC"},
    {"again", "pread64,pread64", "9,12", "ESTALE,ESTALE"},
    // The database made by the run.
    {"new", "pread64", "1", "ESTALE"},
    {"new", "pread64", "5", "EIO"},
    {"new", "pwrite64", "1", "ENOSPC"},
    {"new", "pwrite64", "6", "EIO"},
    {"new", "pwrite64", "20", "ESTALE"},
    {"new", "fdatasync", "2", "EIO"},
    // The second source of a run, or both lost with one transaction.
    {"two sources", "pread64", "8", "ESTALE"},
    {"two sources", "pread64", "9", "ETIMEDOUT"},
    {"two sources", "pread64", "10", "ESTALE"},
    {"two sources", "pread64", "12", "EIO"},
    {"two sources", "pread64", "13", "ESTALE"},
    {"two sources", "pwrite64", "1", "ENOSPC"},
    {"two sources", "pwrite64", "14", "EIO"},
    {"two sources", "pwrite64", "24", "ENOSPC"},
    {"two sources", "pread64,pwrite64", "9,11", "ESTALE,EIO"},
    // The first source committed before the second fails.
    {"after a commit", "pread64", "9", "ESTALE"},
    {"after a commit", "pread64", "14", "ESTALE"},
    {"after a commit", "pwrite64", "30", "EIO"},
    {"after a commit", "fdatasync", "4", "EIO"},
};

using lines = std::vector<std::string>;

std::vector<std::string> pieces(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream in(list);
  for (std::string piece; std::getline(in, piece, ',');) out.push_back(piece);
  return out;
}

// name between single quotes, for a literal in SQL.
std::string literal(const std::string& name) {
  std::string quoted = "'";
  for (const char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Every row of sql through a read-write connection, which rolls back a journal the run left, as
// the next user of the file would.
lines rows_of(const std::string& db, const std::string& sql) { return db_rows(db, sql, SQLITE_OPEN_READWRITE); }

// What breaks the bond of the data rows and the run records in db; empty when it holds: every
// row of a data table names a run record of that table, every run record covers at least one
// row, and the rows in its range are exactly the rows that name it.
std::string broken_records(const std::string& db) {
  std::string found;
  const lines integrity = rows_of(db, "pragma integrity_check;");
  if (integrity != lines{"ok"}) found += "integrity check: " + (integrity.empty() ? "" : integrity[0]) + "\n";
  const lines tables = rows_of(db, "select name from sqlite_master where type = 'table' and name <> 'ref' and "
                                   "name <> 'metadata';");
  if (rows_of(db, "select count(*) from sqlite_master where name = 'metadata';") != lines{"1"}) {
    for (const std::string& table : tables) {
      if (rows_of(db, "select count(*) from \"" + table + "\";") != lines{"0"}) {
        found += table + ": rows without run records\n";
      }
    }
    return found;
  }
  for (const std::string& runtime :
       rows_of(db, "select runtime from metadata where row_data_start < 1 or row_data_end < row_data_start or "
                   "data_tbl_name not in (select name from sqlite_master where type = 'table');")) {
    found += "run record " + runtime + " covers no row\n";
  }
  for (const std::string& table : tables) {
    const std::string name = "\"" + table + "\"";
    const lines orphans = rows_of(db, "select count(*) from " + name + " t where not exists (select 1 from metadata m "
                                      "where m.runtime = t.metaref and m.data_tbl_name = " + literal(table) + ");");
    if (orphans != lines{"0"}) {
      found += table + ": " + (orphans.empty() ? "" : orphans[0]) + " rows without a run record\n";
    }
    const std::string size = "m.row_data_end - m.row_data_start + 1";
    const std::string in_range = "(select count(*) from " + name +
                                 " where rowid between m.row_data_start and m.row_data_end and metaref = m.runtime)";
    const std::string naming = "(select count(*) from " + name + " where metaref = m.runtime)";
    for (const std::string& runtime :
         rows_of(db, "select m.runtime from metadata m where m.data_tbl_name = " + literal(table) +
                         " and m.row_data_end >= m.row_data_start and (" + in_range + " <> " + size + " or " +
                         naming + " <> " + size + ");")) {
      found += "run record " + runtime + " of " + table + " does not cover exactly its rows\n";
    }
  }
  return found;
}

// The rows of source that the run records later than before put in db.
unsigned long long stored_rows(const std::string& db, const std::string& before, const std::string& source) {
  if (!std::filesystem::exists(db)) return 0;
  const lines sum = rows_of(db, "select ifnull(sum(row_data_end - row_data_start + 1), 0) from metadata where "
                                "runtime > " + before + " and file_other = " + literal(source) + ";");
  return sum.size() == 1 && sum[0].rfind("error", 0) != 0 ? std::stoull(sum[0]) : 0;
}

}  // namespace call_faults

TEST_F(write_faults, a_failed_call_leaves_the_database_whole_and_its_messages_true) {
  using namespace call_faults;
  const std::string db = disk() + "/t.db";
  const std::string sample = e2e::read_file(std::string(TELVAR_SOURCE_DIR) + "/samples/dorvel_software.csv");
  for (const char* name : {"dorvel.csv", "a.csv", "b.csv"}) e2e::write_file(folder.file(name), sample);
  const auto convert_into_db = [&](const action& a, const std::vector<std::string>& environment) {
    e2e::run_options options;
    options.cwd = folder.path();
    options.environment = environment;
    std::vector<std::string> args = {"-dst", db, "-csv_to_sqlite", "-quiet"};
    if (a.sources.size() == 1) {
      args.insert(args.begin(), {"-src", a.sources[0]});
      return e2e::run_telvar(args, options);
    }
    args.insert(args.begin(), "-pipe");
    if (!a.paused) {
      options.stdin_text = a.sources[0] + "\n" + a.sources[1] + "\n";
      options.stdin_given = true;
      return e2e::run_telvar(args, options);
    }
    options.stdin_held_open = true;
    e2e::started_telvar started = e2e::start_telvar(args, options);
    const std::string first = a.sources[0] + "\n";
    const std::string second = a.sources[1] + "\n";
    EXPECT_EQ(write(started.stdin_writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // The series commits once a second: the first source's batches are in the database before
    // the second's are written. The pause counts from the first source's start, which a slow
    // start-up (a sanitizer's) may put off.
    const std::string started_first = "analyzing " + a.sources[0];
    const std::string err_file = started.io->file("stderr");
    for (int wait = 0; wait < 2000 && e2e::read_file(err_file).find(started_first) == std::string::npos; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(write(started.stdin_writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    return e2e::wait_telvar(started);
  };
  const auto clear_disk = [&] {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(db + suffix);
  };
  // Each action's database before the failing run, and the rows of the sample.
  std::map<std::string, std::string> before_run;
  for (const action& a : actions) {
    clear_disk();
    if (!a.converted_before) continue;
    ASSERT_EQ(convert_into_db(a, {}).status, 0);
    before_run[a.name] = e2e::read_file(db);
  }
  const unsigned long long sample_rows = stored_rows(db, "0", "a.csv");
  ASSERT_GT(sample_rows, 5u);

  const std::string db_pattern = std::regex_replace(db, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  const std::regex named("prob writing rows into " + db_pattern +
                         ": (?:no data row of (.+) was stored|the rows of (.+) from data row ([0-9]+) on were not "
                         "stored)(?:: .+)?");
  const std::string tally = folder.file("tally");
  for (const fault& f : faults) {
    const auto found = std::find_if(std::begin(actions), std::end(actions),
                                    [&f](const action& a) { return std::string(a.name) == f.action; });
    ASSERT_NE(found, std::end(actions)) << f.action;
    const action& a = *found;
    SCOPED_TRACE(std::string(a.name) + ": " + f.function + " call " + f.nth + " fails with " + f.error);
    clear_disk();
    std::filesystem::remove(tally);
    if (a.converted_before) e2e::write_file(db, before_run[a.name]);
    const std::string before =
        a.converted_before ? rows_of(db, "select max(runtime) from metadata;").at(0) : std::string("0");
    const e2e::run_result run = convert_into_db(
        a, e2e::fault_shim_environment(disk() + "/", {std::string("TELVAR_FAULT_CALL=") + f.function,
                                                      std::string("TELVAR_FAULT_NTH=") + f.nth,
                                                      std::string("TELVAR_FAULT_ERRNO=") + f.error,
                                                      "TELVAR_FAULT_CALL_TALLY=" + tally}));
    EXPECT_EQ(run.signal, 0);
    EXPECT_TRUE(run.status == 0 || run.status == 255) << run.status;
    // The case reaches the call it fails first (the run may end before a later one): a table
    // that no longer does tests nothing.
    std::map<std::string, long long> calls;
    std::istringstream tallied(e2e::read_file(tally));
    for (std::string function; tallied >> function;) tallied >> calls[function];
    const std::string first_function = pieces(f.function).at(0);
    EXPECT_GE(calls[first_function], std::stoll(pieces(f.nth).at(0))) << first_function << " is called fewer times";

    if (std::filesystem::exists(db)) {
      EXPECT_EQ(broken_records(db), "") << run.err;
    }
    // What the messages say against what the database holds.
    std::map<std::string, unsigned long long> first_missing;
    bool refused = false;
    std::istringstream messages(run.err);
    for (std::string line; std::getline(messages, line);) {
      std::smatch parts;
      if (std::regex_match(line, parts, named)) {
        const std::string source = parts[1].matched ? parts[1].str() : parts[2].str();
        EXPECT_TRUE(first_missing.emplace(source, parts[3].matched ? std::stoull(parts[3].str()) : 1).second)
            << source << " named twice:\n" << run.err;
      }
      // A database refused at the start takes no row of any source.
      if (line.rfind("Issue with initializing SQLite", 0) == 0) refused = true;
    }
    if (run.status == 0) {
      EXPECT_EQ(run.err.find("prob "), std::string::npos) << run.err;
    }
    for (const std::string& source : a.sources) {
      SCOPED_TRACE(source);
      const auto missing = first_missing.find(source);
      const unsigned long long expected =
          missing != first_missing.end() ? missing->second - 1 : refused ? 0 : sample_rows;
      EXPECT_EQ(stored_rows(db, before, source), expected) << run.err;
    }
  }
}

// A failed call in the set-up of a new database (its `ref` and `metadata` tables, made
// together): the run names that failure as its reason ("disk I/O error", in the system's words
// too where the library keeps them), never what failed after it for want of what it did not
// make ("no such table: ref", "SQL logic error"), and leaves no part of a set-up that a later
// run would take for whole: a run without the fault then fills the database as it fills a new
// one. Each function's calls fail one by one from the first, until one falls after the set-up.
TEST_F(write_faults, a_failed_set_up_of_a_new_database_names_its_first_failure) {
  using namespace call_faults;
  const std::string db = disk() + "/t.db";
  e2e::write_file(folder.file("dorvel.csv"),
                  e2e::read_file(std::string(TELVAR_SOURCE_DIR) + "/samples/dorvel_software.csv"));
  // Into db as it stands, with environment.
  const auto convert_into_db = [&](const std::vector<std::string>& environment) {
    e2e::run_options options;
    options.cwd = folder.path();
    options.environment = environment;
    return e2e::run_telvar({"-src", "dorvel.csv", "-dst", db, "-csv_to_sqlite", "-quiet"}, options);
  };
  ASSERT_EQ(convert_into_db({}).status, 0);
  const unsigned long long sample_rows = stored_rows(db, "0", "dorvel.csv");
  ASSERT_GT(sample_rows, 5u);
  struct set_up_fault {
    const char* function;
    const char* error;
    const char* reason;       // the library's words
    const char* system_text;  // the system's, which may follow them in brackets
  } const set_up_faults[] = {
      {"pwrite64", "EIO", "disk I/O error", "Input/output error"},
      {"pwrite64", "ENOSPC", "database or disk is full", "No space left on device"},
      {"pread64", "ESTALE", "disk I/O error", "Stale file handle"},
      {"fdatasync", "EIO", "disk I/O error", "Input/output error"},
  };
  const std::string refused = "Issue with initializing SQLite, aborting";
  for (const set_up_fault& f : set_up_faults) {
    int set_up_failures = 0;
    for (int nth = 1; nth <= 30; ++nth) {
      SCOPED_TRACE(std::string(f.function) + " call " + std::to_string(nth) + " fails with " + f.error);
      for (const char* suffix : {"", "-journal"}) std::filesystem::remove(db + suffix);
      const e2e::run_result run = convert_into_db(e2e::fault_shim_environment(
          disk() + "/", {std::string("TELVAR_FAULT_CALL=") + f.function, "TELVAR_FAULT_NTH=" + std::to_string(nth),
                         std::string("TELVAR_FAULT_ERRNO=") + f.error}));
      if (run.err.rfind(refused, 0) != 0) break;
      ++set_up_failures;
      EXPECT_EQ(run.status, 255);
      const std::regex named(refused + ": " + f.reason + "( \\(" + f.system_text + "\\))?\n");
      EXPECT_TRUE(std::regex_match(run.err, named)) << run.err;
      // What the failed set-up left, taken up by the next run (a journal it left rolled back).
      const e2e::run_result later = convert_into_db({});
      EXPECT_EQ(later.status, 0) << later.err;
      EXPECT_EQ(broken_records(db), "");
      EXPECT_EQ(rows_of(db, "select count(*) from ref where table_name = 'metadata';"), lines{"1"});
      EXPECT_EQ(stored_rows(db, "0", "dorvel.csv"), sample_rows);
    }
    EXPECT_GT(set_up_failures, 0) << f.function << " fails nowhere in the set-up";
  }
}


// A text output whose write fails part-way, at any point, keeps whole rows only: what reached a
// file is cut back to the end of a row that arrived whole (or to nothing), and the message says
// the output is incomplete. The cases, one table: every kind of text output (the documents, the
// cleaned-up CSV, the table exports, the listings) by each way it is written (a "-dst" file,
// the "-out" file, standard output, a loop's file) by the failing disk at several points and the
// file-size limit of the process.
namespace whole_rows {

struct output_kind {
  const char* name;
  std::vector<std::string> args;
  const char* extension;
  const char* row_end;  // what a whole row of it ends in
  bool reads_database;  // a listing of records.db, else a conversion of events.csv
};

const output_kind kinds[] = {
    {"html", {"-csv_to_html"}, "html", "</tr>\n", false},
    {"json", {"-csv_to_json"}, "json", "}\n", false},
    {"json -flat", {"-csv_to_json", "-flat"}, "json", "}\n", false},
    {"another separator", {"-change_csv_separator", ";"}, "csv", "\n", false},
    {"aligned columns", {"-align_cols"}, "csv", "\n", false},
    {"run records", {"-metadata_records"}, "txt", "\n", true},
    {"tables", {"-ref_records"}, "txt", "\n", true},
};

enum class route { dst_file, out_file, standard_output, loop_file };

struct fault {
  const char* name;
  std::vector<std::string> shim;  // the failing disk's settings; empty: none
  rlim_t file_size_limit;
  const char* reason;
};

const fault faults[] = {
    {"the disk full from the start", {"TELVAR_FAULT_WRITE_BYTES=0"}, 0, "No space left on device"},
    {"the disk full after 5000 bytes", {"TELVAR_FAULT_WRITE_BYTES=5000"}, 0, "No space left on device"},
    {"the disk full after 150000 bytes", {"TELVAR_FAULT_WRITE_BYTES=150000"}, 0, "No space left on device"},
    {"the disk full after 400000 bytes", {"TELVAR_FAULT_WRITE_BYTES=400000"}, 0, "No space left on device"},
    {"a file-size limit of 64 KiB", {}, 64 << 10, "File too large"},
    {"a file-size limit of 300 KiB", {}, 300 << 10, "File too large"},
};

class whole_rows_after_a_failed_write : public write_faults {
 protected:
  // The run's arguments for kind by way, and the file it writes (relative to the folder; empty
  // for standard output) and that messages name.
  struct planned {
    std::vector<std::string> args;
    std::string output;
    std::string shown;
    std::string stdin_text;
  };
  planned plan(const output_kind& kind, route way, const std::string& disk_name) const {
    planned p;
    p.args = {"-src", kind.reads_database ? "records.db" : "events.csv"};
    const std::string file = disk_name + "/out." + kind.extension;
    switch (way) {
      case route::dst_file:
        p.args.insert(p.args.end(), {"-dst", file});
        p.output = file;
        break;
      case route::out_file:
        p.args.insert(p.args.end(), {"-out", file});
        p.output = file;
        break;
      case route::standard_output:
        p.shown = "standard output";
        break;
      case route::loop_file:
        p.args = {"-pipe", "-dst", disk_name + "/loop"};
        p.stdin_text = "events.csv\n";
        p.output = disk_name + "/loop/events." + kind.extension;
        break;
    }
    if (p.shown.empty()) p.shown = p.output;
    p.args.insert(p.args.end(), kind.args.begin(), kind.args.end());
    p.args.push_back("-quiet");
    return p;
  }

  e2e::run_result run(const planned& p, const fault* f) const {
    e2e::run_options options;
    options.cwd = folder.path();
    if (!p.stdin_text.empty()) {
      options.stdin_text = p.stdin_text;
      options.stdin_given = true;
    }
    if (f != nullptr) {
      if (!f->shim.empty()) options.environment = e2e::fault_shim_environment(disk() + "/", f->shim);
      options.file_size_limit = f->file_size_limit;
    }
    return e2e::run_telvar(p.args, options);
  }

  // The file a run wrote, or its standard output.
  std::string written(const planned& p, const e2e::run_result& r) const {
    return p.output.empty() ? r.out : e2e::read_file(folder.file(p.output));
  }

  void SetUp() override {
    write_faults::SetUp();
    if (IsSkipped()) return;
    e2e::write_file(folder.file("events.csv"), source_text);
    std::filesystem::create_directories(folder.file("whole"));
    e2e::run_options options;
    options.cwd = folder.path();
    ASSERT_EQ(e2e::run_telvar({"-src", "events.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
    // Run records and tables enough for a listing to fill several buffers.
    std::filesystem::copy_file(folder.file("case.db"), folder.file("records.db"));
    const std::string numbers = "with recursive n(i) as (select 1 union all select i + 1 from n where i < 50000) ";
    ASSERT_EQ(exec_outside(folder.file("records.db"),
                           numbers + "insert into metadata (runtime, data_tbl_name, row_data_start, row_data_end) "
                                     "select i, 'table number ' || i, i, i from n;" +
                               numbers + "insert into ref select 'table number ' || i, i, 0 from n;"),
              "");
  }

  // What a failed run left: status 255, the message naming the output as incomplete, and the
  // output a start of the whole one that ends at a row's end, or nothing.
  void expect_whole_rows(const e2e::run_result& r, const std::string& kept, const std::string& whole,
                         const std::string& row_end, const std::string& message_end) const {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_TRUE(r.err.ends_with(message_end)) << r.err;
    EXPECT_LT(kept.size(), whole.size());
    EXPECT_TRUE(whole.starts_with(kept)) << "ends in: " << kept.substr(kept.size() - std::min<size_t>(kept.size(), 80));
    EXPECT_TRUE(kept.empty() || kept.ends_with(row_end))
        << "ends in: " << kept.substr(kept.size() - std::min<size_t>(kept.size(), 80));
  }
};

TEST_F(whole_rows_after_a_failed_write, every_text_output_keeps_whole_rows_and_says_it_is_incomplete) {
  for (const output_kind& kind : kinds) {
    for (const route way : {route::dst_file, route::out_file, route::standard_output, route::loop_file}) {
      // A reader of the database writes its listing into the results stream alone.
      if (kind.reads_database && (way == route::dst_file || way == route::loop_file)) continue;
      const planned good = plan(kind, way, "whole");
      const e2e::run_result whole_run = run(good, nullptr);
      ASSERT_EQ(whole_run.status, 0) << kind.name << ": " << whole_run.err;
      const std::string whole = written(good, whole_run);
      for (const fault& f : faults) {
        // Only the size limit reaches standard output, a file outside the failing disk.
        if (way == route::standard_output && f.file_size_limit == 0) continue;
        SCOPED_TRACE(std::string(kind.name) + " into " + (good.output.empty() ? "standard output" : good.output) +
                     ", " + f.name);
        std::filesystem::remove_all(disk());
        std::filesystem::create_directories(disk());
        const planned p = plan(kind, way, "disk");
        const e2e::run_result r = run(p, &f);
        expect_whole_rows(r, written(p, r), whole, kind.row_end,
                          std::string(": ") + f.reason + "; " + p.shown + " is incomplete\n");
      }
    }
  }
}

// The table exports, which name the file they cut short the same way.
TEST_F(whole_rows_after_a_failed_write, a_table_export_keeps_whole_rows) {
  const std::string table =
      db_rows(folder.file("case.db"), "select table_name from ref where table_name != 'metadata';").at(0);
  struct table_export {
    const char* name;
    std::vector<std::string> args;  // "{}" stands for the folder: whole or disk
    std::string output;
  } const exports[] = {
      {"one table", {"-sqlite_to_csv", table, "-dst", "{}/table.csv"}, "{}/table.csv"},
      {"every table", {"-artifact_tables", "-dst", "{}/tables"}, "{}/tables/" + table + ".csv"},
  };
  const auto in = [](std::string text, const std::string& folder_name) {
    const size_t at = text.find("{}");
    return at == std::string::npos ? text : text.replace(at, 2, folder_name);
  };
  for (const table_export& e : exports) {
    planned good;
    good.args = {"-src", "case.db", "-quiet"};
    for (const std::string& arg : e.args) good.args.push_back(in(arg, "whole"));
    ASSERT_EQ(run(good, nullptr).status, 0) << e.name;
    const std::string whole = e2e::read_file(folder.file(in(e.output, "whole")));
    for (const fault& f : faults) {
      SCOPED_TRACE(std::string(e.name) + ", " + f.name);
      std::filesystem::remove_all(disk());
      std::filesystem::create_directories(disk());
      planned p;
      p.args = {"-src", "case.db", "-quiet"};
      for (const std::string& arg : e.args) p.args.push_back(in(arg, "disk"));
      const e2e::run_result r = run(p, &f);
      const std::string output = in(e.output, "disk");
      expect_whole_rows(r, e2e::read_file(folder.file(output)), whole, "\n",
                        "prob writing " + output + ": " + f.reason + "; it is incomplete\n");
    }
  }
}

// A listing on standard output that cannot be cut (a device, a pipe) is named incomplete all the
// same, as a document is (failures_test).
TEST_F(whole_rows_after_a_failed_write, a_listing_that_cannot_be_cut_is_named_incomplete) {
  for (const output_kind& kind : kinds) {
    if (!kind.reads_database) continue;
    SCOPED_TRACE(kind.name);
    const planned p = plan(kind, route::standard_output, "disk");
    e2e::run_options options;
    options.cwd = folder.path();
    options.out = e2e::stdout_to::dev_full;
    const e2e::run_result r = e2e::run_telvar(p.args, options);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "prob writing standard output: No space left on device; standard output is incomplete\n");
  }
}

// A write that fails part-way and a cut back to the last whole row that fails too (ftruncate
// fails): the output keeps what arrived, and the message says that it ends in part of a row and
// why the cut failed, never the words of a cut that worked. A signal that comes while the output
// is cut back keeps the write failure's line, "interrupted" after it. The cases, one table: every
// text output by each way it is written, the table exports, the listings.
TEST_F(whole_rows_after_a_failed_write, a_cut_back_that_fails_says_the_output_ends_in_part_of_a_row) {
  const std::string table =
      db_rows(folder.file("case.db"), "select table_name from ref where table_name != 'metadata';").at(0);
  struct failing_cut {
    std::string name;
    planned run;
    std::string failure;  // the failed write's line up to "; ", without the output's name after it
    std::string after;    // what follows the failed write's line (a loop's first line comes before it)
  };
  std::vector<failing_cut> cases;
  for (const output_kind& kind : kinds) {
    for (const route way : {route::dst_file, route::out_file, route::standard_output, route::loop_file}) {
      if (kind.reads_database && (way == route::dst_file || way == route::loop_file)) continue;
      planned p = plan(kind, way, "disk");
      // Standard output into a file on the failing disk, which can be cut back.
      if (way == route::standard_output) p.output = "disk/standard.out";
      const std::string failure = way == route::loop_file ? "prob analyzing events.csv: writing " + p.shown
                                                           : "prob writing " + p.shown;
      cases.push_back({std::string(kind.name) + " into " + p.shown, p, failure, p.shown});
    }
  }
  for (const bool every_table : {false, true}) {
    planned p;
    p.args = {"-src", "case.db", "-quiet"};
    if (every_table) {
      p.args.insert(p.args.end(), {"-artifact_tables", "-dst", "disk/tables"});
      p.output = "disk/tables/" + table + ".csv";
    } else {
      p.args.insert(p.args.end(), {"-sqlite_to_csv", table, "-dst", "disk/table.csv"});
      p.output = "disk/table.csv";
    }
    p.shown = p.output;
    cases.push_back({every_table ? "every table" : "one table", p, "prob writing " + p.output, "it"});
  }

  struct cut_fault {
    const char* name;
    std::vector<std::string> shim;
    bool cut_fails;
    bool signalled;
  } const cut_faults[] = {
      {"the cut fails", {"TELVAR_FAULT_CALL=ftruncate", "TELVAR_FAULT_ERRNO=EIO"}, true, false},
      {"the cut fails and a signal comes",
       {"TELVAR_FAULT_CALL=ftruncate", "TELVAR_FAULT_ERRNO=EIO", "TELVAR_FAULT_SIGNAL_ON_TRUNCATE=15"}, true, true},
      {"a signal comes while the cut works", {"TELVAR_FAULT_SIGNAL_ON_TRUNCATE=15"}, false, true},
  };
  constexpr int write_budget = 150001;  // bytes that reach the disk before it is full
  for (const failing_cut& c : cases) {
    for (const cut_fault& f : cut_faults) {
      SCOPED_TRACE(c.name + ", " + f.name);
      std::filesystem::remove_all(disk());
      std::filesystem::create_directories(disk());
      std::vector<std::string> shim = f.shim;
      shim.push_back("TELVAR_FAULT_WRITE_BYTES=" + std::to_string(write_budget));
      e2e::run_options options;
      options.cwd = folder.path();
      options.environment = e2e::fault_shim_environment(disk() + "/", shim);
      if (!c.run.stdin_text.empty()) {
        options.stdin_text = c.run.stdin_text;
        options.stdin_given = true;
      }
      if (c.run.shown == "standard output") {
        e2e::write_file(folder.file(c.run.output), "");
        options.out = e2e::stdout_to::append_to_file;
        options.stdout_file = c.run.output;
      }
      const e2e::run_result r = e2e::run_telvar(c.run.args, options);
      std::string err = r.err;
      if (!c.run.stdin_text.empty()) {
        ASSERT_TRUE(err.starts_with("analyzing events.csv\n")) << err;
        err.erase(0, err.find('\n') + 1);
      }
      const std::string left = f.cut_fails ? " is incomplete and ends in part of a row: Input/output error\n"
                                           : " is incomplete\n";
      std::string expected = c.failure + ": No space left on device; " + c.after + left;
      if (f.signalled && c.after != "it") expected += "interrupted: " + c.run.shown + " is incomplete\n";
      EXPECT_EQ(err, expected);
      EXPECT_EQ(r.status, f.signalled ? 128 + SIGTERM : 255);
      const std::string kept = e2e::read_file(folder.file(c.run.output));
      if (f.cut_fails) {
        EXPECT_EQ(kept.size(), static_cast<size_t>(write_budget)) << "what arrived stays";
      } else {
        EXPECT_LT(kept.size(), static_cast<size_t>(write_budget)) << "cut back";
      }
    }
  }
}

}  // namespace whole_rows

// A status call (statx, fstat) that fails on what a run writes, or the removal or emptying that
// follows one: the run says what failed and never what did not happen. A split folder that
// stands is never told removed, and the rows a message names as not written are exactly those
// missing; a row is never glued onto a fragment a killed run left; the "-diags" log never gets
// this run's records after an earlier run's text; a file the run made and takes back never
// stays unsaid; an output another run holds locked is never written. Each case fails every such
// call of its run in turn, one call a run, counted in a run without the fault: a call added or
// moved is met all the same.
namespace status_faults {

namespace fs = std::filesystem;

// The rows a split file of the sources below holds: its complete lines but the header. A line
// glued onto a fragment holds more fields than the header names.
struct split_rows {
  size_t rows = 0;
  size_t glued = 0;
  bool ends_in_fragment = false;
};

split_rows rows_in(const std::string& text) {
  split_rows found;
  std::istringstream lines(text);
  size_t fields = 0;
  bool header = true;
  for (std::string line; std::getline(lines, line);) {
    if (lines.eof()) {
      found.ends_in_fragment = true;
      break;
    }
    const size_t count = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (header) {
      fields = count;
      header = false;
      continue;
    }
    ++found.rows;
    if (count != fields) ++found.glued;
  }
  return found;
}

std::string host_rows(int first, int count) {
  std::string text;
  for (int row = first; row < first + count; ++row) text += "WS-1,user" + std::to_string(row) + ",4624\n";
  return text;
}

constexpr int earlier_rows = 300;
constexpr int source_rows = 25000;  // two batches of the split writer
const std::string fragment = "WS-1,user-kil";

struct sweep_case {
  const char* name;
  const char* fault_dir;  // what the faults touch, in the run's folder
  std::vector<std::string> functions;
  // Sets the run's folder up; the descriptor it hands back (a lock held on a file) is closed
  // once the run ended.
  std::function<int(const temp_folder&)> prepare;
  std::vector<std::string> args;
  const char* stdin_text;
  // What is wrong after the run; empty when every rule holds.
  std::function<std::string(const temp_folder&, const e2e::run_result&)> broken;
};

// The split file of the sources below, in folder out; empty when there is none.
std::string split_file(const temp_folder& run) {
  if (!fs::is_directory(run.file("out"))) return "";
  for (const auto& entry : fs::directory_iterator(run.file("out"))) return entry.path().string();
  return "";
}

// A split run into out, which an earlier run filled with rows of the same group; with a
// fragment, a killed run left part of a row at the file's end.
int prepare_split(const temp_folder& run, bool with_fragment) {
  run.put("earlier.csv", "host,user,event\n" + host_rows(0, earlier_rows));
  run.put("small.csv", "host,user,event\n" + host_rows(earlier_rows, source_rows));
  e2e::run_options options;
  options.cwd = run.path();
  const e2e::run_result earlier =
      e2e::run_telvar({"-src", "earlier.csv", "-dst", "out", "-split_into_files", "-quiet"}, options);
  EXPECT_EQ(earlier.status, 0) << earlier.err;
  if (with_fragment) {
    std::ofstream(split_file(run), std::ios::app) << fragment;
  }
  return -1;
}

// The rows of the split file against what the messages say of small.csv's rows.
std::string split_claims_broken(const temp_folder& run, const e2e::run_result& r) {
  std::string broken;
  const split_rows found = rows_in(e2e::read_file(split_file(run)));
  if (found.glued != 0) broken += std::to_string(found.glued) + " rows glued onto another\n";
  if (r.err.find("was removed") != std::string::npos) broken += "a folder that stands told removed\n";
  const std::string out_rows = std::to_string(found.rows - std::min<size_t>(found.rows, earlier_rows));
  std::smatch claim;
  static const std::regex from_row("the rows of small.csv from data row ([0-9]+) on were not written");
  size_t expected = source_rows;
  if (r.err.find("no data row of small.csv was written") != std::string::npos) {
    expected = 0;
  } else if (std::regex_search(r.err, claim, from_row)) {
    expected = std::stoul(claim[1].str()) - 1;
  }
  if (found.rows != earlier_rows + expected) {
    broken += "the folder holds " + out_rows + " rows of small.csv, the messages say " + std::to_string(expected) +
              "\n";
  }
  if (r.status == 0 && r.err.find("prob") != std::string::npos) broken += "status 0 after a failure\n";
  if (r.status != 0 && r.err.find("prob") == std::string::npos) {
    broken += "status " + std::to_string(r.status) + " unsaid\n";
  }
  return broken;
}

// What a run that failed left in folder unsaid: a file its messages do not name (made files), or
// an empty file they do not say stays (outputs just made: the open that failed named it); and a
// failure told with status 0.
std::string unsaid_files(const temp_folder& run, const std::string& folder, const e2e::run_result& r, bool just_made) {
  std::string broken;
  if (r.status == 0 && r.err.find("prob") != std::string::npos) broken += "status 0 after a failure\n";
  if (r.status == 0 || !fs::is_directory(run.file(folder))) return broken;
  for (const auto& entry : fs::recursive_directory_iterator(run.file(folder))) {
    if (!entry.is_regular_file() || (just_made && entry.file_size() != 0)) continue;
    const std::string name = entry.path().string().substr(run.path().size() + 1);
    const std::string said = just_made ? "prob removing " + name + ", which this run made: it stays" : name;
    if (r.err.find(said) == std::string::npos) broken += name + " stays unsaid\n";
  }
  return broken;
}

const std::string earlier_log = "an earlier run's log\n";

// The sources, a header too short to take a row, and a database to read.
void put_sources(const temp_folder& run) {
  run.put("small.csv", "host,user,event\n" + host_rows(0, 40));
  run.put("short.csv", e2e::fixture("header_below_minimum.csv"));
}

int prepare_made(const temp_folder& run) {
  put_sources(run);
  fs::create_directories(run.file("made"));
  return -1;
}

int prepare_new(const temp_folder& run) {
  put_sources(run);
  fs::create_directories(run.file("new"));
  return -1;
}

std::string just_made_broken(const temp_folder& run, const e2e::run_result& r) {
  return unsaid_files(run, "new", r, true);
}

// What a failed status read of the database or a file beside it must not be told as: the
// database moved, replaced or write-protected, or a refusal of the store's own.
const char* const false_claims[] = {"moved", "another file was put", "readonly", "Operation not permitted",
                                    "cannot be looked at", "holds nothing yet", "no file of its own"};

std::string claims_broken(const e2e::run_result& r) {
  std::string broken;
  for (const char* claim : false_claims) {
    if (r.err.find(claim) != std::string::npos) broken += std::string("told as \"") + claim + "\"\n";
  }
  if (r.status == 0 && r.err.find("prob") != std::string::npos) broken += "status 0 after a failure\n";
  if (r.status != 0 && r.err.find("prob") == std::string::npos && r.err.find("Issue") == std::string::npos) {
    broken += "status " + std::to_string(r.status) + " unsaid\n";
  }
  return broken;
}

// The rows of small.csv a database in made holds, as an outside reader finds them once a journal
// left beside it is rolled back (in a copy: the run's folder stays as it was left).
long long rows_stored(const temp_folder& run) {
  if (!fs::exists(run.file("made/n.db"))) return 0;
  fs::create_directories(run.file("copy"));
  for (const char* name : {"n.db", "n.db-journal"}) {
    if (fs::exists(run.file(std::string("made/") + name))) {
      fs::copy_file(run.file(std::string("made/") + name), run.file(std::string("copy/") + name));
    }
  }
  const std::vector<std::string> sum = db_rows(run.file("copy/n.db"),
                                               "select coalesce(sum(row_data_end - row_data_start + 1), 0) "
                                               "from metadata;",
                                               SQLITE_OPEN_READWRITE);
  return sum.size() == 1 && sum[0].find("error") == std::string::npos ? std::stoll(sum[0]) : 0;
}

// A run into a new database: what it stored against what its messages say.
std::string database_claims_broken(const temp_folder& run, const e2e::run_result& r) {
  std::string broken = claims_broken(r);
  const long long stored = rows_stored(run);
  const bool none_said = r.status != 0 && r.err.find("may no longer be at its name") == std::string::npos;
  if (stored != (none_said ? 0 : 40)) {
    broken += "the database holds " + std::to_string(stored) + " rows of small.csv, the messages say " +
              (none_said ? "none" : "40") + "\n";
  }
  return broken;
}

// Converts small.csv into stage/n.db, then opens a connection to it that runs sql and holds what
// it did while small.csv is converted into it once more with again, and while the files names
// are copied into folder as they stand then.
void stage_database(const temp_folder& run, const char* folder, const char* sql, bool again,
                    std::initializer_list<const char*> names) {
  put_sources(run);
  for (const char* made : {"stage", folder}) fs::create_directories(run.file(made));
  e2e::run_options options;
  options.cwd = run.path();
  const std::vector<std::string> convert = {"-src", "small.csv", "-dst", "stage/n.db", "-csv_to_sqlite", "-quiet"};
  EXPECT_EQ(e2e::run_telvar(convert, options).status, 0);
  sqlite3* holder = nullptr;
  EXPECT_EQ(sqlite3_open(run.file("stage/n.db").c_str(), &holder), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(holder, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  if (again) {
    EXPECT_EQ(e2e::run_telvar(convert, options).status, 0);
  }
  for (const char* name : names) {
    fs::copy_file(run.file(std::string("stage/") + name), run.file(std::string(folder) + "/" + name));
  }
  sqlite3_close(holder);
}

// A database in made holding small.csv's 40 rows, beside the journal of a write stopped inside
// its transaction (its changes partly in the main file): the next writer must roll it back.
int prepare_interrupted_write(const temp_folder& run) {
  stage_database(run, "made",
                 "pragma cache_size=1; begin; create table filler (x); "
                 "with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                 "insert into filler select zeroblob(3000) from n; delete from metadata;",
                 false, {"n.db", "n.db-journal"});
  EXPECT_NE(run.get("made/n.db-journal").substr(0, 1), std::string(1, '\0'));
  return -1;
}

// The earlier run's rows survive whatever the run says; a run that ends in success added its own.
std::string interrupted_write_broken(const temp_folder& run, const e2e::run_result& r) {
  std::string broken = claims_broken(r);
  const long long stored = rows_stored(run);
  if (stored < 40 || (r.status == 0 && stored != 80)) {
    broken += "the database holds " + std::to_string(stored) + " rows after a run of status " +
              std::to_string(r.status) + "\n";
  }
  return broken;
}

// A database in db whose second run of small.csv is still in its write-ahead log (a read
// transaction left open keeps the log from being folded into the main file): a reader that does
// not see the log misses that run.
int prepare_live_log(const temp_folder& run) {
  stage_database(run, "db", "pragma journal_mode=wal; begin; select count(*) from sqlite_master;", true,
                 {"n.db", "n.db-wal"});
  return -1;
}

const sweep_case sweep_cases[] = {
    {"the split folder, holding an earlier run's rows", "out", {"statx", "fstat"},
     [](const temp_folder& run) { return prepare_split(run, false); },
     {"-src", "small.csv", "-dst", "out", "-split_into_files"}, nullptr, split_claims_broken},
    {"a group's file, ending in part of a row", "out/", {"statx", "fstat"},
     [](const temp_folder& run) { return prepare_split(run, true); },
     {"-src", "small.csv", "-dst", "out", "-split_into_files"}, nullptr, split_claims_broken},
    {"the -diags log, holding an earlier run's text", "logs", {"statx", "fstat", "ftruncate"},
     [](const temp_folder& run) {
       put_sources(run);
       fs::create_directories(run.file("logs"));
       run.put("logs/run.log", earlier_log);
       return -1;
     },
     {"-src", "small.csv", "-dst", "o.json", "-csv_to_json", "-diags", "logs/run.log"}, nullptr,
     [](const temp_folder& run, const e2e::run_result& r) {
       std::string broken;
       const std::string log = run.get("logs/run.log");
       if (log != earlier_log && log.find(earlier_log) != std::string::npos) {
         broken += "records after an earlier run's\n";
       }
       size_t notes = 0;
       for (size_t at = r.err.find("-diags log"); at != std::string::npos; at = r.err.find("-diags log", at + 1)) {
         ++notes;
       }
       if (notes > 1) broken += "the log told of more than once\n";
       if (r.status != 0) broken += "status " + std::to_string(r.status) + "\n";
       return broken;
     }},
    // The log holds rows an earlier run could have left: listed among the sources, it is read
    // only where the run said it goes on without it, never while it is written.
    {"the -diags log among a loop's sources", "logs", {"statx", "fstat"},
     [](const temp_folder& run) {
       put_sources(run);
       fs::create_directories(run.file("logs"));
       run.put("logs/run.csv", "host,user,event\n" + host_rows(0, 5));
       return -1;
     },
     {"-pipe", "-dst", "out", "-csv_to_json", "-diags", "logs/run.csv"}, "logs/run.csv\nsmall.csv\n",
     [](const temp_folder& run, const e2e::run_result& r) {
       std::string broken;
       if (fs::exists(run.file("out/run.json")) && r.err.find("note: -diags log") == std::string::npos) {
         broken += "the log read as a source unsaid\n";
       }
       return broken;
     }},
    {"a refused run's -out and -diags", "made", {"statx", "unlink"}, prepare_made,
     {"-src", "short.csv", "-csv_to_json", "-out", "made/o.json", "-diags", "made/run.log"}, nullptr,
     [](const temp_folder& run, const e2e::run_result& r) { return unsaid_files(run, "made", r, false); }},
    {"a loop's document of a refused source", "made", {"statx", "unlink"}, prepare_made,
     {"-pipe", "-dst", "made", "-csv_to_json"}, "short.csv\n",
     [](const temp_folder& run, const e2e::run_result& r) { return unsaid_files(run, "made", r, false); }},
    {"a refused run's database", "made", {"statx", "fstat", "unlink"}, prepare_made,
     {"-src", "short.csv", "-dst", "made/n.db", "-csv_to_sqlite"}, nullptr,
     [](const temp_folder& run, const e2e::run_result& r) { return unsaid_files(run, "made", r, false); }},
    // A status the store's file system could not read is told as such, never as a moved or
    // replaced database.
    {"a database written", "made", {"statx", "fstat", "fstatat"}, prepare_made,
     {"-src", "small.csv", "-dst", "made/n.db", "-csv_to_sqlite"}, nullptr, database_claims_broken},
    {"a database beside an interrupted write's journal", "made", {"statx", "fstat", "fstatat"},
     prepare_interrupted_write, {"-src", "small.csv", "-dst", "made/n.db", "-csv_to_sqlite"}, nullptr,
     interrupted_write_broken},
    {"a database read", "db", {"statx", "fstat", "fstatat"},
     [](const temp_folder& run) {
       put_sources(run);
       e2e::run_options options;
       options.cwd = run.path();
       const e2e::run_result made =
           e2e::run_telvar({"-src", "small.csv", "-dst", "db/n.db", "-csv_to_sqlite", "-quiet"}, options);
       EXPECT_EQ(made.status, 0) << made.err;
       return -1;
     },
     {"-src", "db/n.db", "-ref_records"}, nullptr,
     [](const temp_folder& run, const e2e::run_result& r) {
       std::string broken = claims_broken(r);
       if (r.status == 0 && r.out.find("40 : Group-") == std::string::npos) broken += "status 0, no table listed\n";
       std::vector<std::string> names;
       for (const auto& entry : fs::directory_iterator(run.file("db"))) names.push_back(entry.path().filename());
       if (names != std::vector<std::string>{"n.db"}) broken += "the reader left a file beside the database\n";
       return broken;
     }},
    {"a database read beside its log", "db", {"statx", "fstat", "fstatat"}, prepare_live_log,
     {"-src", "db/n.db", "-metadata_records"}, nullptr,
     [](const temp_folder&, const e2e::run_result& r) {
       std::string broken = claims_broken(r);
       // One line for each run's record: its first and last row, its table.
       const std::regex record("\\s*\\d+ :\\s+\\d+ : \\S+");
       std::istringstream out(r.out);
       int records = 0;
       for (std::string line; std::getline(out, line);) records += std::regex_match(line, record) ? 1 : 0;
       if (r.status == 0 && records != 2) broken += "status 0, " + std::to_string(records) + " runs listed of 2\n";
       return broken;
     }},
    {"a -dst file just made", "new", {"statx"}, prepare_new,
     {"-src", "small.csv", "-dst", "new/o.json", "-csv_to_json"}, nullptr, just_made_broken},
    {"a -out file just made", "new", {"statx"}, prepare_new,
     {"-src", "small.csv", "-csv_to_html", "-out", "new/o.html"}, nullptr, just_made_broken},
    {"a loop's document just made", "new", {"statx"}, prepare_new, {"-pipe", "-dst", "new", "-csv_to_json"},
     "small.csv\n", just_made_broken},
    {"a split file just made", "new", {"statx"}, prepare_new,
     {"-src", "small.csv", "-dst", "new", "-split_into_files"}, nullptr, just_made_broken},
    {"an output another run holds locked", "new", {"statx"},
     [](const temp_folder& run) {
       prepare_new(run);
       run.put("new/o.json", "another run's output\n");
       const int held = open(run.file("new/o.json").c_str(), O_RDWR | O_CLOEXEC);
       EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
       return held;
     },
     {"-src", "small.csv", "-dst", "new/o.json", "-csv_to_json"}, nullptr,
     [](const temp_folder& run, const e2e::run_result& r) {
       std::string broken;
       if (run.get("new/o.json") != "another run's output\n") broken += "written under another run's lock\n";
       if (r.status != 255) broken += "status " + std::to_string(r.status) + "\n";
       return broken;
     }},
};

// How many calls of each function the run makes on what the faults touch.
std::map<std::string, long long> tallied(const std::string& tally) {
  std::map<std::string, long long> calls;
  std::istringstream text(e2e::read_file(tally));
  for (std::string function; text >> function;) text >> calls[function];
  return calls;
}

TEST(failed_status_call, is_told_as_it_is) {
  if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
  const auto run_case = [](const sweep_case& c, const temp_folder& run, std::vector<std::string> shim) {
    const int held = c.prepare(run);
    e2e::run_options options;
    options.cwd = run.path();
    if (c.stdin_text != nullptr) {
      options.stdin_text = c.stdin_text;
      options.stdin_given = true;
    }
    options.environment = e2e::fault_shim_environment(run.file(c.fault_dir), std::move(shim));
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    const e2e::run_result r = e2e::run_with_deadline(args, options);
    if (held >= 0) close(held);
    return r;
  };
  for (const sweep_case& c : sweep_cases) {
    SCOPED_TRACE(c.name);
    long long faults = 0;
    for (const std::string& function : c.functions) {
      // The calls of a run without the fault.
      long long calls = 0;
      {
        temp_folder run("e2e_status");
        const std::string tally = run.file("tally");
        const e2e::run_result clean = run_case(c, run, {"TELVAR_FAULT_CALL_TALLY=" + tally});
        EXPECT_EQ(c.broken(run, clean), "") << clean.err;
        calls = tallied(tally)[function];
      }
      for (long long nth = 1; nth <= calls; ++nth) {
        SCOPED_TRACE(function + " call " + std::to_string(nth) + " of " + std::to_string(calls) + " fails");
        temp_folder run("e2e_status");
        const std::vector<std::string> fault = {"TELVAR_FAULT_CALL=" + function,
                                                "TELVAR_FAULT_NTH=" + std::to_string(nth), "TELVAR_FAULT_ERRNO=EIO"};
        const e2e::run_result r = run_case(c, run, fault);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(c.broken(run, r), "") << r.err;
        ++faults;
      }
    }
    EXPECT_GT(faults, 0) << "no call of the run fails";
  }
}

}  // namespace status_faults
}  // namespace
