// The database readers end to end: a database written by the built telvar from two sources is
// read back by "-artifact_tables", "-sqlite_to_csv", "-metadata_records" and "-ref_records",
// and their files and listings are compared with the expected ones byte for byte; in every
// journal state the database can be found in, the folder around it stays as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/reader_fixtures.h"

namespace {

using e2e::run_with_deadline;
using e2e::tree_in;

const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c";
const std::string services = "dorvel.Services-f4afda7a70966ae0482af1dc551cf170";

// The runtimes that open the lines of a table dump change with every run.
std::string mask_runtimes(const std::string& text) {
  return std::regex_replace(text, std::regex("(^|\n)[0-9]{17,20}\\|"), "$1<runtime>|");
}

class sqlite_readers : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(folder.path().empty());
  }

  // telvar with args in the run's folder.
  e2e::run_result telvar(std::vector<std::string> args) const {
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = folder.path();
    return e2e::run_telvar(args, options);
  }

  // case.db from the two registry sources, recorded by their names in the run's folder.
  void write_database() const {
    e2e::write_file(folder.file("registry.csv"), e2e::fixture("sqlite_registry.csv"));
    e2e::write_file(folder.file("later.csv"), e2e::fixture("sqlite_registry_later.csv"));
    for (const char* source : {"registry.csv", "later.csv"}) {
      const e2e::run_result run = telvar({"-src", source, "-dst", "case.db", "-csv_to_sqlite"});
      ASSERT_EQ(run.status, 0) << run.err;
    }
  }

  std::string file(const std::string& name) const { return e2e::read_file(folder.file(name)); }

  temp_folder folder{"e2e_sqlite_readers"};
};

// A connection of the test's own, kept open while copies of the files are taken.
struct open_connection {
  explicit open_connection(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~open_connection() { sqlite3_close(db); }
  open_connection(const open_connection&) = delete;
  open_connection& operator=(const open_connection&) = delete;
  std::string exec(const std::string& sql) const {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error != nullptr ? error : "failed");
    sqlite3_free(error);
    return text;
  }
  sqlite3* db = nullptr;
};

// The files of a database as a reader may meet them: copied (the main file emptied when asked)
// into a folder of their own, named case.db and so on.
void take_state(const std::string& from, const std::string& folder, const std::vector<std::string>& suffixes,
                bool empty_main = false) {
  std::filesystem::create_directories(folder);
  e2e::write_file(folder + "/case.db", empty_main ? std::string() : e2e::read_file(from));
  for (const std::string& suffix : suffixes) e2e::write_file(folder + "/case.db" + suffix, e2e::read_file(from + suffix));
}

// A reader adds, changes and removes no file beside the database, whatever its journal state
// and whatever output kind is also given (the kinds that make a database to write into),
// and reads every committed row, also those still in a write-ahead log beside an empty main
// file (a live database copied before its first checkpoint) or beside the file that links name.
// An interrupted write's journal is refused with what to do about it, as is a side file that is
// no regular file (a FIFO would block its reader; a symbolic link would give it another file's
// log or journal). The private copy a log is read from is gone at the end.
TEST_F(sqlite_readers, every_journal_state_is_read_and_left_as_it_was) {
  e2e::write_file(folder.file("registry.csv"), e2e::fixture("sqlite_registry.csv"));
  e2e::write_file(folder.file("later.csv"), e2e::fixture("sqlite_registry_later.csv"));
  const std::string states = folder.file("states");
  {
    // The first run in the ordinary journal mode, the second in a log a reader keeps open.
    ASSERT_EQ(telvar({"-src", "registry.csv", "-dst", "wal.db", "-csv_to_sqlite"}).status, 0);
    // A read transaction left open keeps the library from folding the log into the main file
    // when the writer's connection closes.
    const std::string keep_log = "pragma journal_mode=wal; begin; select count(*) from sqlite_master;";
    const open_connection keeper(folder.file("wal.db"));
    ASSERT_EQ(keeper.exec(keep_log), "");
    ASSERT_EQ(telvar({"-src", "later.csv", "-dst", "wal.db", "-csv_to_sqlite"}).status, 0);
    take_state(folder.file("wal.db"), states + "/log", {"-wal"});
    take_state(folder.file("wal.db"), states + "/log and index", {"-wal", "-shm"});

    // Both runs in the log: the main file holds nothing a reader needs.
    const open_connection fresh(folder.file("fresh.db"));
    ASSERT_EQ(fresh.exec(keep_log), "");
    for (const char* source : {"registry.csv", "later.csv"})
      ASSERT_EQ(telvar({"-src", source, "-dst", "fresh.db", "-csv_to_sqlite"}).status, 0);
    take_state(folder.file("fresh.db"), states + "/log beside an empty file", {"-wal"}, true);
    for (const char* log : {"wal.db-wal", "fresh.db-wal"}) ASSERT_GT(std::filesystem::file_size(folder.file(log)), 0u);
  }
  // The last connection closed: everything is in the main file, still in write-ahead mode.
  take_state(folder.file("wal.db"), states + "/write-ahead, no log", {});
  take_state(folder.file("wal.db"), states + "/clean", {});
  ASSERT_EQ(open_connection(states + "/clean/case.db").exec("pragma journal_mode=delete;"), "");
  take_state(states + "/clean/case.db", states + "/empty journal", {});
  e2e::write_file(states + "/empty journal/case.db-journal", "");
  {
    // A writer stopped inside its transaction, its changes partly in the main file.
    const open_connection writer(states + "/clean/case.db");
    ASSERT_EQ(writer.exec("pragma cache_size=1; begin; create table filler (x); "
                          "insert into filler select zeroblob(3000) from metadata, metadata, metadata;"
                          "delete from metadata;"),
              "");
    take_state(states + "/clean/case.db", states + "/hot journal", {"-journal"});
    ASSERT_EQ(writer.exec("rollback;"), "");
  }
  // Write-ahead mode with a journal but no log: an empty journal, or one whose header was
  // zeroed when its write committed, is no interrupted write and no log.
  const std::string hot_journal = e2e::read_file(states + "/hot journal/case.db-journal");
  const struct {
    const char* state;
    std::string journal;
  } write_ahead_journals[] = {
      {"write-ahead, empty journal", ""},
      {"write-ahead, zeroed journal", std::string(28, '\0') + std::string(2000, 'x')},
      {"write-ahead, hot journal", hot_journal},
  };
  for (const auto& with_journal : write_ahead_journals) {
    const std::string state = states + "/" + with_journal.state;
    take_state(states + "/write-ahead, no log/case.db", state, {});
    e2e::write_file(state + "/case.db-journal", with_journal.journal);
  }
  // Side files that are no regular file.
  const struct {
    const char* state;
    const char* from;
    std::vector<std::string> kept;  // the side files of the state taken along
    const char* suffix;
    const char* kind;
  } odd_side_files[] = {
      {"log is a FIFO", "write-ahead, no log", {}, "-wal", "fifo"},
      {"log is a folder", "write-ahead, no log", {}, "-wal", "folder"},
      {"log is a device", "write-ahead, no log", {}, "-wal", "device"},
      {"journal is a FIFO", "clean", {}, "-journal", "fifo"},
      {"index is a folder", "log", {"-wal"}, "-shm", "folder"},
      {"log is a link to a file", "write-ahead, no log", {}, "-wal", "link"},
      {"journal is a dangling link", "clean", {}, "-journal", "dangling link"},
  };
  std::map<std::string, std::string> refusals;
  for (const auto& odd : odd_side_files) {
    const std::string state = states + "/" + odd.state;
    take_state(states + "/" + odd.from + "/case.db", state, odd.kept);
    ASSERT_TRUE(make_irregular_file(state + "/case.db" + odd.suffix, odd.kind));
    const std::string shown = "states/" + std::string(odd.state) + "/case.db";
    refusals[odd.state] = "prob reading " + shown + ": " + shown + odd.suffix + " is not a regular file, aborting\n";
  }
  for (const char* hot : {"hot journal", "write-ahead, hot journal"}) {
    const std::string shown = "states/" + std::string(hot) + "/case.db";
    refusals[hot] = "prob reading " + shown + ": " + shown +
                    "-journal holds an interrupted write; one read-write open of the database rolls it back "
                    "(open a copy of both files to keep them as they are), aborting\n";
  }
  // Named through a link, and through a chain of two: the log is the one beside the last file.
  for (const char* link : {"link to a log", "chain of links to a log"})
    std::filesystem::create_directories(states + "/" + link);
  std::filesystem::create_symlink("../log/case.db", states + "/link to a log/case.db");
  std::filesystem::create_symlink("../link to a log/case.db", states + "/chain of links to a log/case.db");

  const std::string private_copies = folder.file("tmp");
  std::filesystem::create_directories(private_copies);
  struct reader_case {
    const char* name;
    std::vector<std::string> args;
    const char* listing;  // the expected listing, or the table whose export is compared
  } readers[] = {
      {"metadata records", {"-metadata_records"}, "sqlite_metadata_records.txt"},
      {"ref records", {"-ref_records"}, "sqlite_ref_records.txt"},
      {"artifact tables", {"-artifact_tables", "-dst", "out"}, nullptr},
      {"one table", {"-sqlite_to_csv", run_keys, "-dst", "table.csv"}, nullptr},
  };
  // The output kinds are given along on a database as it is, one with a live log and one with
  // an interrupted write's journal.
  const std::set<std::string> states_with_kinds = {"clean", "log", "hot journal"};
  for (const auto& entry : std::filesystem::directory_iterator(states)) {
    const std::string state = entry.path().filename().string();
    for (const reader_case& reader : readers) {
      for (const std::string kind : {"", "-csv", "-csvl2t", "-bodyfile"}) {
        if (!kind.empty() && !states_with_kinds.contains(state)) continue;
        SCOPED_TRACE(state + ", " + reader.name + (kind.empty() ? "" : ", " + kind));
        const std::map<std::string, std::string> before = tree_in(states);
        std::filesystem::remove_all(folder.file("out"));
        std::filesystem::remove(folder.file("table.csv"));
        std::vector<std::string> args = {"-src", "states/" + state + "/case.db", "-quiet"};
        args.insert(args.end(), reader.args.begin(), reader.args.end());
        if (!kind.empty()) args.push_back(kind);
        e2e::run_options options;
        options.cwd = folder.path();
        options.environment = {"TMPDIR=" + private_copies};
        const e2e::run_result run = run_with_deadline(args, options);
        EXPECT_EQ(tree_in(states), before);
        EXPECT_TRUE(std::filesystem::is_empty(private_copies));
        if (const auto refused = refusals.find(state); refused != refusals.end()) {
          EXPECT_EQ(run.status, 255);
          EXPECT_EQ(run.err, refused->second);
          EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
          EXPECT_FALSE(std::filesystem::exists(folder.file("table.csv")));
          continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status != 0) continue;
        if (reader.listing != nullptr) {
          e2e::expect_matches_file(run.out, reader.listing);
        } else if (reader.args[0] == "-artifact_tables") {
          e2e::expect_matches_file(file("out/" + run_keys + ".csv"), "sqlite_artifact_run_keys.csv");
          e2e::expect_matches_file(file("out/" + services + ".csv"), "sqlite_artifact_services.csv");
        } else {
          e2e::expect_matches_file(mask_runtimes(file("table.csv")), "sqlite_to_csv_run_keys.csv");
        }
      }
    }
  }
}

// The reader judges the database before the library opens it by name: a file put at that name
// in between, one in write-ahead mode (the test's library links it there at the library's
// open), would have the library make its log and index beside it, which a reader of evidence
// never does. The library makes, writes and removes no file beside the database the reader
// holds the folder of: the read fails, named, and the folder keeps only what stood there.
TEST_F(sqlite_readers, a_database_swapped_as_the_library_opens_it_gets_nothing_beside_it) {
  write_database();
  std::filesystem::create_directories(folder.file("d"));
  std::filesystem::rename(folder.file("case.db"), folder.file("d/case.db"));
  std::filesystem::copy_file(folder.file("d/case.db"), folder.file("logged.db"));
  ASSERT_EQ(exec_outside(folder.file("logged.db"), "pragma journal_mode = wal;"), "");
  e2e::run_options options;
  options.cwd = folder.path();
  options.environment = e2e::fault_shim_environment(
      folder.file("no_faults"), {"TELVAR_FAULT_SWAP_NAME=" + folder.file("d/case.db"),
                                 "TELVAR_FAULT_SWAP_TO=" + folder.file("logged.db"),
                                 // after the reader's own read of the header, at the library's open
                                 "TELVAR_FAULT_SWAP_NTH=2"});
  const e2e::run_result read = run_with_deadline({"-src", "d/case.db", "-metadata_records", "-quiet"}, options);
  EXPECT_EQ(read.status, 255);
  EXPECT_EQ(read.err, "Issue opening db for read, aborting: d/case.db-wal would be made, and a reader makes "
                      "nothing beside the database\n");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.file("d"))) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"case.db"});
}

// A reader killed at any moment of reading a log leaves no copy of the database or the log
// behind in the temporary folder; the moments include the first one at which anything at all
// shows up there. Nor does one whose copy cannot be written whole (a file size limit).
TEST_F(sqlite_readers, a_reader_leaves_no_copy_behind_however_it_ends) {
  const std::string db = folder.file("big.db");
  {
    // 40 MiB of rows in a log that the last connection leaves as it is.
    const open_connection writer(db);
    ASSERT_EQ(sqlite3_db_config(writer.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
    ASSERT_EQ(writer.exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table filler (x);"
                          "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
                          "insert into filler select randomblob(4000) from n;"),
              "");
  }
  ASSERT_GT(std::filesystem::file_size(db + "-wal"), 40000000u);
  const std::string private_copies = folder.file("tmp");
  std::filesystem::create_directories(private_copies);
  e2e::run_options options;
  options.environment = {"TMPDIR=" + private_copies};
  for (const int micros : {0, 1000, 5000, 20000, 50000, 100000, 300000}) {
    SCOPED_TRACE("killed after " + std::to_string(micros) + " microseconds or at the first entry");
    e2e::started_telvar run = e2e::start_telvar({"-src", db, "-metadata_records", "-quiet"}, options);
    ASSERT_GT(run.pid, 0);
    const auto moment = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    siginfo_t ended{};
    while (std::chrono::steady_clock::now() < moment && std::filesystem::is_empty(private_copies) &&
           waitid(P_PID, static_cast<id_t>(run.pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0) {
    }
    kill(run.pid, SIGKILL);
    e2e::wait_telvar(run);
    EXPECT_TRUE(std::filesystem::is_empty(private_copies));
    std::filesystem::remove_all(private_copies);
    std::filesystem::create_directories(private_copies);
  }
  options.file_size_limit = 1 << 20;
  const e2e::run_result cut = e2e::run_telvar({"-src", db, "-metadata_records", "-quiet"}, options);
  EXPECT_EQ(cut.status, 255);
  EXPECT_EQ(cut.err, "prob copying " + db + " and its " + db +
                         "-wal into a private temporary folder to read them, aborting\n");
  EXPECT_TRUE(std::filesystem::is_empty(private_copies));
}

TEST_F(sqlite_readers, artifact_tables_write_each_table_with_its_run_records) {
  write_database();
  const e2e::run_result run = telvar({"-src", "case.db", "-dst", "out", "-artifact_tables"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.file("out")))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{run_keys + ".csv", services + ".csv"}));
  e2e::expect_matches_file(file("out/" + run_keys + ".csv"), "sqlite_artifact_run_keys.csv");
  e2e::expect_matches_file(file("out/" + services + ".csv"), "sqlite_artifact_services.csv");
}

// Each row takes the run record its [metaref] names, however the rows before it were changed:
// a deleted row moves no row of later.csv under registry.csv's record, and a row that names no
// record keeps its values, with empty run-record columns, and fails the run.
TEST_F(sqlite_readers, artifact_tables_take_the_run_record_each_row_names) {
  // The expected Run keys lines of the untouched database: the header, registry.csv's three
  // rows (rowids 1 to 3), later.csv's one (rowid 4).
  std::vector<std::string> lines;
  const std::string expected = e2e::fixture("expected/sqlite_artifact_run_keys.csv");
  std::istringstream stream(expected);
  for (std::string line; std::getline(stream, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 5u);
  // A line with its six run-record values emptied.
  const auto without_run = [](const std::string& line) {
    size_t bar = line.size();
    for (int i = 0; i < 6; ++i) bar = line.rfind('|', bar - 1);
    return line.substr(0, bar + 1) + "|||||\n";
  };
  struct change_case {
    const char* name;
    std::string sql;
    std::string table;
    int status;
    std::string err;
  } cases[] = {
      {"a deleted row", "delete from \"" + run_keys + "\" where rowid = 3;",
       lines[0] + lines[1] + lines[2] + lines[4], 0, ""},
      {"a row naming no run record", "update \"" + run_keys + "\" set metaref = 999 where rowid = 2;",
       lines[0] + lines[1] + without_run(lines[2]) + lines[3] + lines[4], 255,
       "prob exporting " + run_keys + ": 1 row names no run record; its run-record columns are empty\n"},
  };
  write_database();
  const std::string untouched = e2e::read_file(folder.file("case.db"));
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::write_file(folder.file("case.db"), untouched);
    {
      open_connection db(folder.file("case.db"));
      ASSERT_EQ(db.exec(c.sql), "");
    }
    std::filesystem::remove_all(folder.file("out"));
    const e2e::run_result run = telvar({"-src", "case.db", "-dst", "out", "-artifact_tables"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(file("out/" + run_keys + ".csv"), c.table);
    // The other table is exported as it stands.
    e2e::expect_matches_file(file("out/" + services + ".csv"), "sqlite_artifact_services.csv");
  }
}

TEST_F(sqlite_readers, artifact_tables_take_the_changed_separator) {
  write_database();
  const e2e::run_result run =
      telvar({"-src", "case.db", "-dst", "out", "-artifact_tables", "-change_csv_separator", ","});
  EXPECT_EQ(run.status, 0) << run.err;
  e2e::expect_matches_file(file("out/" + run_keys + ".csv"), "sqlite_artifact_run_keys_comma.csv");
}

// A TAB named in words is written as a TAB, also where values may be quoted.
TEST_F(sqlite_readers, artifact_tables_write_a_tab_named_in_words) {
  write_database();
  std::string header = e2e::fixture("expected/sqlite_artifact_run_keys_comma.csv");
  header = header.substr(0, header.find('\n') + 1);
  std::replace(header.begin(), header.end(), ',', '\t');
  std::string first;
  for (const char* name : {"tab", "TAB", "\\t"}) {
    for (const bool quoted : {false, true}) {
      SCOPED_TRACE(std::string(name) + (quoted ? " with quoted fields" : ""));
      std::filesystem::remove_all(folder.file("out"));
      std::vector<std::string> args = {"-src", "case.db", "-dst", "out", "-artifact_tables", "-change_csv_separator", name};
      if (quoted) args.push_back("-enable_quoted_csv_fields");
      const e2e::run_result run = telvar(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const std::string table = file("out/" + run_keys + ".csv");
      EXPECT_EQ(table.substr(0, table.find('\n') + 1), header);
      if (first.empty()) first = table;
      EXPECT_EQ(table, first);
    }
  }
}

TEST_F(sqlite_readers, listings_of_run_records_and_tables) {
  write_database();
  const e2e::run_result metadata = telvar({"-src", "case.db", "-metadata_records"});
  EXPECT_EQ(metadata.status, 0) << metadata.err;
  e2e::expect_matches_file(metadata.out, "sqlite_metadata_records.txt");
  const e2e::run_result ref = telvar({"-src", "case.db", "-ref_records"});
  EXPECT_EQ(ref.status, 0) << ref.err;
  e2e::expect_matches_file(ref.out, "sqlite_ref_records.txt");
}

TEST_F(sqlite_readers, one_table_to_csv_whatever_cleanup_options_are_given) {
  write_database();
  // None of these makes the database a CSV source to clean up.
  const std::vector<std::vector<std::string>> extras = {
      {}, {"-change_csv_separator", ","}, {"-no_whitespace"}, {"-csvgen"}, {"-csv"}};
  for (const auto& extra : extras) {
    SCOPED_TRACE(extra.empty() ? "plain" : extra[0]);
    std::vector<std::string> args = {"-src", "case.db", "-dst", "table.csv", "-sqlite_to_csv", run_keys};
    args.insert(args.end(), extra.begin(), extra.end());
    const e2e::run_result run = telvar(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    e2e::expect_matches_file(mask_runtimes(file("table.csv")), "sqlite_to_csv_run_keys.csv");
    EXPECT_EQ(db_rows(folder.file("case.db"), "select count(*) from `" + run_keys + "`;"),
              std::vector<std::string>{"4"});
  }
}

// The readers read tables. Where one is expected, a view (here one that selects rows without
// end), a table whose column is computed when it is read, or a name in `ref` that the database
// lacks, is refused by its name, and the tables that are tables are still read: no run writes
// or holds more and more until it is killed, and nothing is left in a file for what was not
// read.
TEST_F(sqlite_readers, what_is_not_a_table_is_refused) {
  write_database();
  const std::string endless = "with recursive n(i) as (select 1 union all select i + 1 from n) ";
  const std::string endless_data_table =
      "create view endless as " + endless + "select i as metaref, 'x' as a from n;" +
      "insert into ref values('endless', 5, 0);";
  const std::string endless_ref = "drop table ref; create view ref as " + endless +
                                  "select 'table ' || i as table_name, i as last_rowid, 0 as last_update from n;";
  const std::string endless_metadata =
      "drop table metadata; create view metadata as " + endless +
      "select i, 0, 0, 0, '', '', '', '', '', '', '', '', '', '', 0, '', '', '', '', 't', 1, 1 from n;";
  const std::string computed =
      "create table computed (metaref integer, a as (zeroblob(20000000))); insert into computed(metaref) values "
      "(1), (2), (3), (4), (5); insert into ref values('computed', 5, 0);";
  const std::vector<std::string> data_tables = {run_keys + ".csv", services + ".csv"};
  const std::string view_refused = ": it is a view, not a table\n";
  const struct {
    const char* name;
    std::string sql;  // what makes the database a crafted one
    std::vector<std::string> args;
    std::string err;
    bool tables_written;  // the two data tables of the database are written into out
  } cases[] = {
      {"ref names an endless view", endless_data_table, {"-artifact_tables", "-dst", "out"},
       "prob reading table endless, skipping this data table" + view_refused, true},
      {"an endless view to csv", endless_data_table, {"-sqlite_to_csv", "endless", "-dst", "table.csv"},
       "prob reading table endless, aborting" + view_refused, false},
      {"ref is an endless view, its listing", endless_ref, {"-ref_records"},
       "prob reading table ref, aborting" + view_refused, false},
      {"ref is an endless view, the tables", endless_ref, {"-artifact_tables", "-dst", "out"},
       "prob reading table ref, aborting" + view_refused, false},
      {"metadata is an endless view", endless_metadata, {"-metadata_records"},
       "prob reading table metadata, aborting" + view_refused, false},
      {"ref names a table with a computed column", computed, {"-artifact_tables", "-dst", "out"},
       "prob reading table computed, skipping this data table: it has columns computed when read, not stored\n",
       true},
      {"a table with a computed column to csv", computed, {"-sqlite_to_csv", "computed", "-dst", "table.csv"},
       "prob reading table computed, aborting: it has columns computed when read, not stored\n", false},
      {"ref names a table the database lacks", "insert into ref values('gone', 3, 0);",
       {"-artifact_tables", "-dst", "out"},
       "prob reading table gone, skipping this data table: the database has no such table\n", true},
  };
  // A process's peak memory counts what it shared with this one when it was started.
  const long usual_peak_kib = telvar({"-src", "case.db", "-ref_records"}).peak_kib;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder.file("out"));
    std::filesystem::remove(folder.file("table.csv"));
    std::filesystem::copy_file(folder.file("case.db"), folder.file("crafted.db"),
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(open_connection(folder.file("crafted.db")).exec(c.sql), "");
    std::vector<std::string> args = {"-src", "crafted.db", "-quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::run_options options;
    options.cwd = folder.path();
    options.file_size_limit = 64 << 20;
    const e2e::run_result run = run_with_deadline(args, options, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.peak_kib, usual_peak_kib + 64 * 1024);
    EXPECT_FALSE(std::filesystem::exists(folder.file("table.csv")));
    if (!c.tables_written) {
      EXPECT_FALSE(std::filesystem::exists(folder.file("out")));
      continue;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("out")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, data_tables);
    e2e::expect_matches_file(file("out/" + run_keys + ".csv"), "sqlite_artifact_run_keys.csv");
    e2e::expect_matches_file(file("out/" + services + ".csv"), "sqlite_artifact_services.csv");
  }
}

TEST_F(sqlite_readers, no_results_from_an_empty_database) {
  // A source with a header and no rows: the store's tables and nothing in them.
  e2e::write_file(folder.file("empty.csv"), "name,value,more\n");
  ASSERT_EQ(telvar({"-src", "empty.csv", "-dst", "tables.db", "-csv_to_sqlite"}).status, 0);
  e2e::write_file(folder.file("zero.db"), "");

  struct empty_case {
    const char* name;
    std::vector<std::string> args;
    // A table the database does not have is named, with where to find those it has.
    const char* err = "no results\n";
  } cases[] = {
      {"no file content, metadata records", {"-src", "zero.db", "-metadata_records"}},
      {"no file content, ref records", {"-src", "zero.db", "-ref_records"}},
      {"no file content, artifact tables", {"-src", "zero.db", "-dst", "out", "-artifact_tables"}},
      {"no file content, one table", {"-src", "zero.db", "-dst", "t.csv", "-sqlite_to_csv", "metadata"},
       "no results: the database has no table metadata (-ref_records lists its tables)\n"},
      {"no run records", {"-src", "tables.db", "-metadata_records"}},
      {"no data tables", {"-src", "tables.db", "-dst", "out", "-artifact_tables"}},
      {"empty table", {"-src", "tables.db", "-dst", "t.csv", "-sqlite_to_csv", "metadata"}},
      {"empty table, named in other letter case", {"-src", "tables.db", "-dst", "t.csv", "-sqlite_to_csv", "MetaData"}},
      {"missing table", {"-src", "tables.db", "-dst", "t.csv", "-sqlite_to_csv", "nothere"},
       "no results: the database has no table nothere (-ref_records lists its tables)\n"},
      {"missing table, its name not UTF-8", {"-src", "tables.db", "-dst", "t.csv", "-sqlite_to_csv", "no\x1bthere"},
       "no results: the database has no table no\\x1bthere (-ref_records lists its tables)\n"},
  };
  for (const empty_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::write_file(folder.file("t.csv"), "kept\n");
    const e2e::run_result run = telvar(c.args);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
    // Nothing to write leaves an existing destination as it was.
    EXPECT_EQ(file("t.csv"), "kept\n");
  }
}

TEST_F(sqlite_readers, destinations_that_cannot_be_written) {
  write_database();
  ASSERT_EQ(mkdir(folder.file("folder").c_str(), 0777), 0);
  // The usage shows "-dst <dir>": a folder is named as the cause, whether the table exists or not.
  for (const std::string& table : {run_keys, std::string("nothere")}) {
    SCOPED_TRACE(table);
    const std::map<std::string, std::string> before = tree_in(folder.path());
    const e2e::run_result one = telvar({"-src", "case.db", "-dst", "folder", "-sqlite_to_csv", table});
    EXPECT_EQ(one.status, 255);
    EXPECT_EQ(one.err, "prob accessing folder, aborting: it is a folder; -sqlite_to_csv writes one file\n");
    EXPECT_EQ(tree_in(folder.path()), before);
  }

  const e2e::run_result itself = telvar({"-src", "case.db", "-dst", "case.db", "-sqlite_to_csv", run_keys});
  EXPECT_EQ(itself.status, 255);
  // Refused before the database is opened, as every output that names an input.
  EXPECT_EQ(itself.err, "prob accessing case.db, aborting: it is the database being read\n");
  EXPECT_EQ(db_rows(folder.file("case.db"), "select count(*) from metadata;"), std::vector<std::string>{"3"});

  // A file another run holds (its lock taken here) is left as it is.
  e2e::write_file(folder.file("held.csv"), "another run's rows\n");
  const int holder = open(folder.file("held.csv").c_str(), O_RDWR);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const e2e::run_result held = telvar({"-src", "case.db", "-dst", "held.csv", "-sqlite_to_csv", run_keys});
  close(holder);
  EXPECT_EQ(held.status, 255);
  EXPECT_EQ(held.err, "prob accessing held.csv, aborting: another run is writing it\n");
  EXPECT_EQ(file("held.csv"), "another run's rows\n");

  // One table's file is blocked by a folder of its name: the other table is still written.
  ASSERT_EQ(std::filesystem::create_directories(folder.file("out/" + run_keys + ".csv")), true);
  const e2e::run_result tables = telvar({"-src", "case.db", "-dst", "out", "-artifact_tables"});
  EXPECT_EQ(tables.status, 255);
  EXPECT_EQ(tables.err,
            "prob opening out/" + run_keys + ".csv for output, skipping this data table: Is a directory\n");
  e2e::expect_matches_file(file("out/" + services + ".csv"), "sqlite_artifact_services.csv");
}

// A sound database whose reads the device fails (EIO, ENXIO) is named as a failed read with the
// system's reason, never as a damaged database, and is left as it was.
TEST_F(sqlite_readers, a_read_the_device_fails_is_no_damaged_database) {
  write_database();
  std::filesystem::create_directories(folder.file("disk"));
  std::filesystem::copy_file(folder.file("case.db"), folder.file("disk/case.db"));
  const std::string before = file("disk/case.db");
  struct read_case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> faults;
    std::string err;
  } const cases[] = {
      // The library reads the file's header and then the schema's page as it opens it, and the
      // table's first page as the listing begins.
      {"run records, the schema's page", {"-metadata_records"},
       {"TELVAR_FAULT_CALL=pread64", "TELVAR_FAULT_NTH=3", "TELVAR_FAULT_ERRNO=EIO"},
       "Issue opening db for read, aborting: disk I/O error (Input/output error)\n"},
      {"run records, the table's page", {"-metadata_records"},
       {"TELVAR_FAULT_CALL=pread64", "TELVAR_FAULT_NTH=4", "TELVAR_FAULT_ERRNO=EIO"},
       "prob reading table metadata of disk/case.db, aborting: disk I/O error (Input/output error)\n"},
      {"one table, a device gone", {"-sqlite_to_csv", run_keys, "-dst", "table.csv"},
       {"TELVAR_FAULT_CALL=pread64", "TELVAR_FAULT_NTH=3", "TELVAR_FAULT_ERRNO=ENXIO"},
       "Issue opening db for read, aborting: disk I/O error (No such device or address)\n"},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-src", "disk/case.db"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = folder.path();
    options.environment = e2e::fault_shim_environment(folder.file("disk") + "/", c.faults);
    const e2e::run_result run = e2e::run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(file("disk/case.db"), before);
  }
}

}  // namespace
