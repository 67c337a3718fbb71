// SIGINT, SIGTERM and SIGHUP during a run: telvar stops at a row boundary, keeps every row it
// took whole (SQLite batches with their run records), says which output is incomplete and
// ends with 128 + the signal, by exiting rather than being killed.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/tool/json_check.h"

namespace {

using e2e::run_result;
using e2e::started_telvar;

// Rows shaped like an event export: short fields, then descriptions of a few bytes to 300,
// quoted as spreadsheets quote them when they hold the separator or quotes.
std::string event_rows(size_t count) {
  std::string rows;
  for (size_t i = 0; i < count; ++i) {
    rows += std::to_string(i) + ",host-" + std::to_string(i % 13) + ",";
    const size_t length = (i * 7919) % 300;
    if (i % 3 == 0) {
      rows += "\"logon from \"\"" + std::string(length, 'd') + "\"\", type 10\"";
    } else {
      rows += std::string(length, 'e');
    }
    rows += "\n";
  }
  return rows;
}

class interruption : public testing::Test {
 protected:
  // One source for every test, about 100 MB: far more than a run here reads before its signal.
  static void SetUpTestSuite() {
    source_dir_ = new temp_folder("telvar_interrupt_src");
    block_ = event_rows(2000);
    std::ofstream out(source_dir_->file("big.csv"), std::ios::binary);
    out << "id,host,description\n";
    for (int i = 0; i < 300; ++i) out << block_;
  }
  static void TearDownTestSuite() {
    delete source_dir_;
    source_dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_FALSE(source_dir_->path().empty());
    std::filesystem::create_symlink(source_dir_->file("big.csv"), dir_.file("big.csv"));
    e2e::write_file(dir_.file("small.csv"), "id,host,description\n" + event_rows(20));
  }

  started_telvar start(const std::vector<std::string>& args, e2e::stdout_to out = e2e::stdout_to::capture,
                       bool stdin_held_open = false) {
    e2e::run_options options;
    options.cwd = dir_.path();
    options.out = out;
    options.stdin_held_open = stdin_held_open;
    return e2e::start_telvar(args, options);
  }
  // Waits until the file holds at least `bytes`; false when that does not happen in a minute.
  bool wait_for_size(const std::string& name, off_t bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat status {};
    while (std::chrono::steady_clock::now() < deadline) {
      if (stat(dir_.file(name).c_str(), &status) == 0 && status.st_size >= bytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Sends the signal while the run is inside its work: once the file `name` holds `bytes`,
  // the process is stopped, found still there, signalled and let go on. False when it had
  // ended before it could be stopped.
  bool interrupt_when_written(started_telvar& run, const std::string& name, off_t bytes, int signal) {
    if (!wait_for_size(name, bytes)) return false;
    kill(run.pid, SIGSTOP);
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(run.pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 || info.si_code != CLD_STOPPED)
      return false;
    kill(run.pid, signal);
    kill(run.pid, SIGCONT);
    return true;
  }
  // Runs telvar with names piped to it (standard input held open), sends the signal as
  // interrupt_when_written does and waits for the end, which must be telvar's own: status
  // 128 + the signal, not a death by it.
  run_result interrupted_run(const std::vector<std::string>& args, const std::string& names,
                             const std::string& name, off_t bytes, int signal) {
    started_telvar run = start(args, e2e::stdout_to::capture, true);
    EXPECT_EQ(write(run.stdin_writer, names.data(), names.size()), static_cast<ssize_t>(names.size()));
    EXPECT_TRUE(interrupt_when_written(run, name, bytes, signal)) << "converted before the signal";
    const run_result result = e2e::wait_telvar(run);
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 128 + signal);
    return result;
  }
  std::string get(const std::string& name) { return e2e::read_file(dir_.file(name)); }

  static size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
  }
  // An HTML document that ends with a whole row and without its closing text.
  static void expect_whole_rows_unclosed(const std::string& html) {
    EXPECT_TRUE(html.ends_with("</tr>\n")) << html.substr(html.size() - std::min<size_t>(html.size(), 200));
    EXPECT_EQ(count_of(html, "<tr"), count_of(html, "</tr>"));
    EXPECT_EQ(html.find("</html>"), std::string::npos) << "an incomplete document is not closed";
  }

  static temp_folder* source_dir_;
  static std::string block_;  // the rows the source repeats
  temp_folder dir_{"telvar_interrupt"};
};

temp_folder* interruption::source_dir_ = nullptr;
std::string interruption::block_;

// Each signal, and what each writer leaves: whole rows, no closing text, one message. The
// results go into a pipe the test stops reading, so the signal surely comes mid-source.
TEST_F(interruption, AConversionStopsAtARowBoundaryWithItsOwnStatus) {
  struct row {
    const char* name;
    int signal;
    std::vector<std::string> action;
  };
  const row rows[] = {
      {"SIGINT, HTML", SIGINT, {"-csv_to_html"}},
      {"SIGHUP, JSON lines", SIGHUP, {"-csv_to_json", "-flat"}},
      {"SIGTERM, cleanup", SIGTERM, {"-no_whitespace"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"-src", "big.csv", "-quiet"};
    args.insert(args.end(), r.action.begin(), r.action.end());
    started_telvar run = start(args, e2e::stdout_to::pipe);
    std::string first(65536, '\0');
    for (size_t got = 0; got < first.size();) {
      const ssize_t more = read(run.out_reader, first.data() + got, first.size() - got);
      ASSERT_GT(more, 0);
      got += static_cast<size_t>(more);
    }
    // telvar fills the pipe and waits on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(run.pid, r.signal);
    const run_result result = e2e::wait_telvar(run);
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 128 + r.signal);
    EXPECT_EQ(result.err, "interrupted: standard output is incomplete\n");

    const std::string written = first + result.out;
    EXPECT_LT(written.size(), std::filesystem::file_size(dir_.file("big.csv")) / 2) << "it stopped early";
    if (r.action[0] == "-csv_to_html") expect_whole_rows_unclosed(written);
    if (r.action[0] == "-csv_to_json") {
      e2e::write_file(dir_.file("written.json"), written);
      EXPECT_EQ(json_files_failures({{dir_.file("written.json"), true}}), "");
    }
    if (r.action[0] == "-no_whitespace") {
      // The cleanup copies these rows as they are: the last one is a whole row of the source.
      ASSERT_TRUE(written.ends_with("\n"));
      const std::string last_row = written.substr(written.rfind('\n', written.size() - 2) + 1);
      EXPECT_NE(("\n" + block_).find("\n" + last_row), std::string::npos) << last_row;
    }
  }
}

// A reader that stops reading and never reads again does not hold a signalled run: the write
// it waits on is cut once the reader took nothing for the wait, and the run ends as every
// interrupted run does, before the reader reads anything more; cut in the middle of a
// conversion, and in the last drain of a conversion that was whole.
TEST_F(interruption, AWriteToAReaderThatStoppedReadingIsCutBySignal) {
  // Its JSON is longer than a pipe holds and shorter than the results buffer.
  e2e::write_file(dir_.file("medium.csv"), "id,host,description\n" + event_rows(700));
  e2e::run_options whole_options;
  whole_options.cwd = dir_.path();
  const size_t medium_json = e2e::run_telvar({"-src", "medium.csv", "-csv_to_json", "-quiet"}, whole_options).out.size();
  ASSERT_GT(medium_json, 100000u);
  ASSERT_LT(medium_json, 200000u);
  struct row {
    const char* name;
    const char* source;
    int signal;
    bool reader_leaves = false;  // the reader goes away right after the signal, unread
  };
  const row rows[] = {
      {"SIGTERM while converting", "big.csv", SIGTERM},
      {"SIGINT in the last drain", "medium.csv", SIGINT},
      {"SIGTERM, then the reader goes away", "big.csv", SIGTERM, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    started_telvar run = start({"-src", r.source, "-csv_to_json", "-quiet"}, e2e::stdout_to::pipe);
    // telvar fills the pipe and waits on it.
    const auto filled_by = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int pending = 0;
    while ((ioctl(run.out_reader, FIONREAD, &pending) != 0 || pending < fcntl(run.out_reader, F_GETPIPE_SZ)) &&
           std::chrono::steady_clock::now() < filled_by)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid, r.signal);
    if (r.reader_leaves) {
      close(run.out_reader);
      run.out_reader = -1;
    }
    // The run must end while the pipe is still not read: the test waits a while, then ends it.
    const auto signalled = std::chrono::steady_clock::now();
    siginfo_t info{};
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(20)) {
      info.si_pid = 0;
      ended = waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ended) << "the run waited for its reader";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    if (!ended) kill(run.pid, SIGKILL);
    const run_result result = e2e::wait_telvar(run);
    if (!ended) continue;
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 128 + r.signal);
    EXPECT_EQ(result.err, "interrupted: standard output is incomplete\n");
  }
}

// The "-dst" file is the one named as incomplete.
TEST_F(interruption, TheDestinationFileIsNamed) {
  const run_result result =
      interrupted_run({"-src", "big.csv", "-dst", "big.html", "-csv_to_html", "-quiet"}, "", "big.html", 1 << 20, SIGINT);
  EXPECT_EQ(result.err, "interrupted: big.html is incomplete\n");
  expect_whole_rows_unclosed(get("big.html"));
}

// An SQLite conversion stops between rows: the database is sound and holds whole batches,
// each with the run record that names its rows.
TEST_F(interruption, ADatabaseKeepsWholeBatchesWithTheirRunRecords) {
  const run_result result =
      interrupted_run({"-src", "big.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, "", "case.db", 8 << 20, SIGINT);
  const std::string db = dir_.file("case.db");
  EXPECT_EQ(db_rows(db, "pragma integrity_check;"), std::vector<std::string>{"ok"});
  const std::vector<std::string> tables = db_rows(db, "select distinct data_tbl_name from metadata;");
  ASSERT_EQ(tables.size(), 1u);
  const std::vector<std::string> stored =
      db_rows(db, "select count(*), max(rowid) from [" + tables[0] + "];");
  // The run records cover exactly the rows stored, one after the other without a gap.
  const std::vector<std::string> covered = db_rows(
      db, "select sum(row_data_end - row_data_start + 1), max(row_data_end), "
          "sum(row_data_start != (select coalesce(max(b.row_data_end), 0) + 1 from metadata b "
          "where b.row_data_end < a.row_data_start)) from metadata a;");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(covered, std::vector<std::string>{stored[0] + ",0"});
  const long rows = std::stol(stored[0]);
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 300000) << "it stopped early";
  EXPECT_EQ(db_rows(db, "select last_rowid from ref where table_name = '" + tables[0] + "';"),
            std::vector<std::string>{std::to_string(rows)});
  // The message names the first row the database lacks: a re-run of the rest starts there.
  EXPECT_EQ(result.err, "interrupted: case.db is incomplete: the rows of big.csv from data row " +
                            std::to_string(rows + 1) + " on were not stored\n");
}

// Split files are written by a thread of their own, in batches: a run stopped half way leaves
// whole rows, in the source's order, each as a conversion of the whole source writes it.
TEST_F(interruption, SplitFilesKeepWholeRowsInOrder) {
  // The rows of one block as a split file holds them (small.csv's group is big.csv's too).
  e2e::write_file(dir_.file("block.csv"), "id,host,description\n" + block_);
  e2e::run_options options;
  options.cwd = dir_.path();
  ASSERT_EQ(e2e::run_telvar({"-src", "block.csv", "-dst", "whole", "-split_into_files", "-quiet"}, options).status, 0);
  const std::vector<std::filesystem::path> files = {std::filesystem::directory_iterator(dir_.file("whole")), {}};
  ASSERT_EQ(files.size(), 1u);
  const std::string group = files[0].filename().string();
  const std::string whole = get("whole/" + group);
  const size_t header_end = whole.find('\n') + 1;
  std::vector<std::string> block_lines;
  for (size_t at = header_end; at < whole.size(); at = whole.find('\n', at) + 1)
    block_lines.push_back(whole.substr(at, whole.find('\n', at) + 1 - at));
  ASSERT_EQ(block_lines.size(), 2000u);

  const run_result result =
      interrupted_run({"-src", "big.csv", "-dst", "out", "-split_into_files", "-quiet"}, "", "out/" + group, 8 << 20, SIGTERM);
  const std::string written = get("out/" + group);
  ASSERT_EQ(written.substr(0, header_end), whole.substr(0, header_end));
  ASSERT_TRUE(written.ends_with("\n"));
  size_t rows = 0;
  for (size_t at = header_end; at < written.size(); at = written.find('\n', at) + 1, ++rows) {
    const std::string line = written.substr(at, written.find('\n', at) + 1 - at);
    ASSERT_EQ(line, block_lines[rows % block_lines.size()]) << "row " << rows;
  }
  EXPECT_GT(rows, 20000u) << "a batch of the writer thread was written";
  EXPECT_LT(rows, 600000u) << "it stopped early";
  EXPECT_EQ(result.err, "interrupted: out is incomplete: the rows of big.csv from data row " + std::to_string(rows + 1) +
                            " on were not written\n");
}

// Under "-pipe": a signal ends the wait for the next name at once, and a source stopped half
// way is named; the names after it are left alone.
TEST_F(interruption, APipeStopsWhileWaitingForNamesAndWhileConverting) {
  {
    SCOPED_TRACE("waiting for a name");
    started_telvar run = start({"-pipe", "-dst", "out", "-csv_to_html", "-quiet"}, e2e::stdout_to::capture, true);
    const std::string names = "small.csv\n";
    ASSERT_EQ(write(run.stdin_writer, names.data(), names.size()), static_cast<ssize_t>(names.size()));
    // The document is whole once its closing text is there; telvar then waits for a name.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!get("out/small.html").ends_with("</html>\n") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid, SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    // Standard input stays open until telvar has ended.
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOWAIT), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(1));
    const run_result result = e2e::wait_telvar(run);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.err, "analyzing small.csv\n");
    EXPECT_TRUE(get("out/small.html").ends_with("</html>\n"));
  }
  {
    SCOPED_TRACE("converting");
    const run_result result = interrupted_run({"-pipe", "-dst", "out2", "-csv_to_html", "-quiet"},
                                              "big.csv\nsmall.csv\n", "out2/big.html", 1 << 20, SIGHUP);
    EXPECT_EQ(result.err, "analyzing big.csv\ninterrupted: out2/big.html is incomplete\n");
    expect_whole_rows_unclosed(get("out2/big.html"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("out2/small.html")));
  }
}

// A signal that comes the moment the first output appears (the database, the results file, the
// "-pipe" folder, a reader's folder or file: the test's preloaded library raises it there) is
// noted like any other: the run ends itself with 128 + the signal and names the output it leaves
// incomplete.
TEST_F(interruption, ASignalAsTheFirstOutputAppearsEndsTheRunInOrder) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string created;   // the output whose creation brings the signal
    std::string expected;  // standard error
  };
  const std::string db = dir_.file("case.db");
  const std::string results = dir_.file("results.json");
  const std::string folder = dir_.file("out");
  // A database for the readers, beside the outputs.
  const std::string evidence = dir_.file("evidence.db");
  e2e::write_file(dir_.file("registry.csv"), e2e::fixture("sqlite_registry.csv"));
  ASSERT_EQ(e2e::run_telvar({"-src", dir_.file("registry.csv"), "-dst", evidence, "-csv_to_sqlite", "-quiet"}).status, 0);
  const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c";
  const std::string table_file = "out/" + run_keys + ".csv";
  const row rows[] = {
      {"database", {"-src", "small.csv", "-dst", db, "-csv_to_sqlite"}, "case.db",
       "interrupted: " + db + " is incomplete: no data row of small.csv was stored\n"},
      {"results file", {"-src", "small.csv", "-out", results, "-csv_to_json"}, "results.json",
       "interrupted: " + results + " is incomplete\n"},
      // No source was begun: none is incomplete.
      {"-pipe database", {"-pipe", "-dst", db, "-csv_to_sqlite"}, "case.db", ""},
      {"-pipe folder", {"-pipe", "-dst", folder, "-csv_to_html"}, "out", ""},
      // Before its first table is begun, the export's folder is what is incomplete.
      {"every table, the folder", {"-src", evidence, "-artifact_tables", "-dst", folder}, "out",
       "interrupted: " + folder + " is incomplete\n"},
      {"every table, the first table", {"-src", evidence, "-artifact_tables", "-dst", folder}, table_file,
       "interrupted: " + dir_.file(table_file) + " is incomplete\n"},
      {"one table", {"-src", evidence, "-sqlite_to_csv", run_keys, "-dst", results}, "results.json",
       "interrupted: " + results + " is incomplete\n"},
      {"a listing's results file", {"-src", evidence, "-metadata_records", "-out", results}, "results.json",
       "interrupted: " + results + " is incomplete\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove_all(db);
    std::filesystem::remove_all(results);
    std::filesystem::remove_all(folder);
    std::vector<std::string> args = r.args;
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = "small.csv\n";
    options.stdin_given = true;
    options.environment = e2e::fault_shim_environment(
        dir_.file(r.created), {"TELVAR_FAULT_SIGNAL_ON_CREATE=" + std::to_string(SIGTERM)});
    const run_result result = e2e::run_telvar(args, options);
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 128 + SIGTERM);
    EXPECT_EQ(result.err, r.expected);
    EXPECT_TRUE(std::filesystem::exists(dir_.file(r.created)));
    if (r.created == "case.db") {
      EXPECT_EQ(db_rows(db, "pragma integrity_check;"), std::vector<std::string>{"ok"});
      EXPECT_EQ(db_rows(db, "select count(*) from metadata;"), std::vector<std::string>{"0"});
    }
  }
}

// A signal that comes once every row is taken stops nothing of a database: the run stores every
// row, ends 0 and says nothing, as a run that no signal reached (one that said "incomplete" would
// have its user convert again, and get every row twice). The test's preloaded library sends the
// signal from the store's first request to write the database's pages out, which the flush of
// the source's last row makes (a source of one full batch), or from the first sync of the
// database or its journal, which the last commit makes (the database set up before).
TEST_F(interruption, ASignalAfterTheLastRowLeavesADatabaseWholeAndTheRunSuccessful) {
  struct row {
    const char* name;
    const char* source;
    const char* setting;
    bool set_up_before;
    size_t rows;  // in the database after the run
  };
  e2e::write_file(dir_.file("one_batch.csv"), "id,host,description\n" + event_rows(20001));
  const row rows[] = {
      {"as the last row is written", "one_batch.csv", "TELVAR_FAULT_SIGNAL_ON_WRITEOUT", false, 20001},
      {"during the last commit", "small.csv", "TELVAR_FAULT_SIGNAL_ON_SYNC", true, 40},
  };
  const std::string db = dir_.file("case.db");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove(db);
    const std::vector<std::string> args = {"-src", r.source, "-dst", "case.db", "-csv_to_sqlite", "-quiet"};
    e2e::run_options options;
    options.cwd = dir_.path();
    if (r.set_up_before) {
      ASSERT_EQ(e2e::run_telvar(args, options).status, 0);
    }
    options.environment = e2e::fault_shim_environment(db, {std::string(r.setting) + "=" + std::to_string(SIGHUP)});
    const run_result result = e2e::run_telvar(args, options);
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(db_rows(db, "select sum(row_data_end - row_data_start + 1) from metadata;"),
              std::vector<std::string>{std::to_string(r.rows)});
    EXPECT_EQ(db_rows(db, "pragma integrity_check;"), std::vector<std::string>{"ok"});
  }
}

// The database readers stop at a row boundary too: the export or listing they were writing
// holds the first lines of what a whole run writes, each line whole, and is named as
// incomplete; a table after it is not begun, and nothing beside the database changes.
TEST_F(interruption, AReaderStopsAtARowBoundaryAndNamesTheOutputItCut) {
  const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c";
  e2e::write_file(dir_.file("registry.csv"), e2e::fixture("sqlite_registry.csv"));
  e2e::write_file(dir_.file("later.csv"), e2e::fixture("sqlite_registry_later.csv"));
  std::filesystem::create_directories(dir_.file("evidence"));
  e2e::run_options options;
  options.cwd = dir_.path();
  for (const char* source : {"registry.csv", "later.csv"})
    ASSERT_EQ(e2e::run_telvar({"-src", source, "-dst", "evidence/case.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  // A database of 200,000 run records and tables for the listings; and 25,000 copies of the Run
  // keys rows (100,000 rows), each naming the run record of the row it copies.
  const auto numbers = [](int count) {
    return "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(count) + ") ";
  };
  std::filesystem::copy_file(dir_.file("evidence/case.db"), dir_.file("evidence/records.db"));
  ASSERT_EQ(exec_outside(dir_.file("evidence/records.db"),
                         numbers(200000) + "insert into metadata (runtime, data_tbl_name, row_data_start, row_data_end) "
                                           "select i, 'table number ' || i, i, i from n;" +
                             numbers(200000) + "insert into ref select 'table number ' || i, i, 0 from n;"),
            "");
  ASSERT_EQ(exec_outside(dir_.file("evidence/case.db"),
                         numbers(25000) + "insert into \"" + run_keys + "\" select t.* from \"" + run_keys + "\" t, n;"),
            "");
  const std::map<std::string, std::string> evidence = e2e::tree_in(dir_.file("evidence"));

  struct row {
    const char* name;
    int signal;
    std::vector<std::string> args;
    const char* output;  // the file the reader writes, and its message names
  };
  const row rows[] = {
      {"SIGTERM, every table", SIGTERM, {"-src", "evidence/case.db", "-artifact_tables", "-dst", "out"}, nullptr},
      {"SIGINT, one table", SIGINT, {"-src", "evidence/case.db", "-sqlite_to_csv", run_keys, "-dst", "table.csv"},
       "table.csv"},
      {"SIGHUP, run records", SIGHUP, {"-src", "evidence/records.db", "-metadata_records", "-out", "list.txt"},
       "list.txt"},
      {"SIGTERM, tables", SIGTERM, {"-src", "evidence/records.db", "-ref_records", "-out", "list.txt"}, "list.txt"},
  };
  const std::string table_file = "out/" + run_keys + ".csv";
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string output = r.output != nullptr ? r.output : table_file;
    std::vector<std::string> args = r.args;
    args.push_back("-quiet");
    std::filesystem::remove_all(dir_.file("out"));
    ASSERT_EQ(e2e::run_telvar(args, options).status, 0);
    const std::string whole = get(output);
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::remove(dir_.file(output));

    started_telvar run = start(args);
    ASSERT_TRUE(interrupt_when_written(run, output, 1 << 20, r.signal)) << "read whole before the signal";
    const run_result result = e2e::wait_telvar(run);
    EXPECT_EQ(result.signal, 0) << "telvar ends itself";
    EXPECT_EQ(result.status, 128 + r.signal);
    EXPECT_EQ(result.err, "interrupted: " + output + " is incomplete\n");
    const std::string written = get(output);
    EXPECT_LT(written.size(), whole.size());
    ASSERT_TRUE(written.ends_with("\n")) << written.substr(written.size() - std::min<size_t>(written.size(), 200));
    EXPECT_TRUE(whole.starts_with(written)) << "the lines a whole run writes first";
    if (r.output == nullptr) {
      const std::vector<std::filesystem::path> made = {std::filesystem::directory_iterator(dir_.file("out")), {}};
      EXPECT_EQ(made, std::vector<std::filesystem::path>{dir_.file(table_file)}) << "no later table is begun";
    }
  }
  EXPECT_EQ(e2e::tree_in(dir_.file("evidence")), evidence);
}

}  // namespace
