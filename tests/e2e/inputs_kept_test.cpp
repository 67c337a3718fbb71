// An option that names a file to write ("-out", "-diags", a database "-dst") never writes over
// an input of the run: the single source, the database read or added to (and the files the
// library keeps beside it), or a source a "-pipe" or "-enumdir" loop meets. The run says so
// and ends with 255, and every file around the inputs is as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/telvar_process.h"

namespace {

namespace fs = std::filesystem;

class inputs_kept : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(dir_.path().empty());
    e2e::write_file(dir_.file("a.csv"), e2e::fixture("no_banner.csv"));
    e2e::write_file(dir_.file("registry.csv"), e2e::fixture("sqlite_registry.csv"));
    fs::create_directories(dir_.file("in"));
    e2e::write_file(dir_.file("in/b.csv"), e2e::fixture("no_banner.csv"));
    fs::create_symlink("a.csv", dir_.file("link.csv"));
    ASSERT_EQ(run({"-src", "registry.csv", "-dst", "case.db", "-csv_to_sqlite"}).status, 0);
    // Links to the files the library would keep beside case.db, none of which exists.
    fs::create_symlink("case.db-wal", dir_.file("wal.link"));
    fs::create_symlink("case.db-journal", dir_.file("journal.link"));
    fs::create_symlink("case.db-shm", dir_.file("shm.link"));
    fs::create_symlink("wal.link", dir_.file("chain.link"));
    // A database named through a link keeps its files beside the link's target; here an empty
    // journal stands there. new.link names a database still to be made.
    fs::create_directories(dir_.file("ev"));
    fs::copy_file(dir_.file("case.db"), dir_.file("ev/real.db"));
    e2e::write_file(dir_.file("ev/real.db-journal"), "");
    fs::create_symlink("ev/real.db", dir_.file("linked.db"));
    fs::create_symlink("ev/real.db-journal", dir_.file("real_journal.link"));
    fs::create_symlink("ev/new.db", dir_.file("new.link"));
    fs::create_directories(dir_.file("out"));
  }

  e2e::run_result run(std::vector<std::string> args, const std::string& names = "") const {
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = names;
    options.stdin_given = !names.empty();
    return e2e::run_telvar(args, options);
  }

  // Every file, link and folder of the test's folder but the outputs' folder "out", with its
  // content, target or time of last change. A file made and removed again, or a folder made,
  // shows as a later time of its folder (see age_folders).
  std::map<std::string, std::string> inputs() const {
    std::map<std::string, std::string> entries;
    entries["."] = folder_time(dir_.path());
    for (auto it = fs::recursive_directory_iterator(dir_.path()); it != fs::recursive_directory_iterator(); ++it) {
      const std::string name = fs::relative(it->path(), dir_.path()).string();
      if (it->is_symlink()) {
        entries[name] = "-> " + fs::read_symlink(it->path()).string();
      } else if (name == "out") {
        entries[name] = "the outputs' folder";
        it.disable_recursion_pending();
      } else if (it->is_directory()) {
        entries[name] = folder_time(it->path().string());
      } else if (it->is_regular_file()) {
        entries[name] = e2e::read_file(it->path().string());
      }
    }
    return entries;
  }

  // The entries of after that differ from before ("+ name" made, "- name" gone, "~ name"
  // changed), one a line; empty when none does.
  static std::string changes(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after) {
    std::string lines;
    for (const auto& [name, state] : before) {
      const auto found = after.find(name);
      if (found == after.end()) lines += "- " + name + "\n";
      else if (found->second != state) lines += "~ " + name + "\n";
    }
    for (const auto& [name, state] : after) {
      if (!before.count(name)) lines += "+ " + name + "\n";
    }
    return lines;
  }

  static std::string folder_time(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return "folder, no status";
    return "folder, changed " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
  }

  // Empties "out" and sets every other folder's time of last change to one moment long past,
  // so that any entry made or removed in one shows however fast it happened.
  void age_folders() const {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir_.file("out"))) fs::remove_all(entry.path());
    const struct timespec long_past[2] = {{946684800, 0}, {946684800, 0}};
    utimensat(AT_FDCWD, dir_.path().c_str(), long_past, 0);
    for (auto it = fs::recursive_directory_iterator(dir_.path()); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory() && !it->is_symlink()) utimensat(AT_FDCWD, it->path().c_str(), long_past, 0);
    }
  }

  bool exists(const std::string& name) const { return fs::exists(dir_.file(name)); }

  temp_folder dir_{"telvar_inputs"};
};

TEST_F(inputs_kept, an_output_naming_an_input_is_refused_and_every_input_kept) {
  struct refusal {
    const char* name;
    std::vector<std::string> args;
    std::string names;  // piped to standard input
    std::string message;
    int status = 255;
  } const cases[] = {
      {"-out is the database read", {"-src", "case.db", "-metadata_records", "-out", "case.db"}, "",
       "prob opening results file: case.db for writing: it is the database being read\n"},
      {"-out appends to the database read, spelled otherwise", {"-src", "case.db", "-ref_records", "-out", "./case.db", "-append"}, "",
       "prob opening results file: ./case.db for writing: it is the database being read\n"},
      {"-out is the log the database read would have", {"-src", "case.db", "-ref_records", "-out", "in/../case.db-wal"}, "",
       "prob opening results file: in/../case.db-wal for writing: it is the database being read\n"},
      {"-out is the database added to", {"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-out", "case.db"}, "",
       "prob opening results file: case.db for writing: it is the database being written\n"},
      {"-out is the database a loop adds to", {"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-out", "case.db"}, "a.csv\n",
       "prob opening results file: case.db for writing: it is the database being written\n"},
      // A loop writes its documents into "-dst": the "-out" file it would write nothing into is
      // never opened, and a source it names is read as any other.
      {"-out is a piped source", {"-pipe", "-dst", "out", "-csv_to_json", "-out", "a.csv"}, "a.csv\nin/b.csv\n",
       "note: -out a.csv gets nothing: -dst out is the output\nanalyzing a.csv\nanalyzing in/b.csv\n", 0},
      {"-out is a piped source through a link", {"-pipe", "-dst", "out", "-csv_to_json", "-out", "link.csv"}, "a.csv\n",
       "note: -out link.csv gets nothing: -dst out is the output\nanalyzing a.csv\n", 0},
      {"-out is a walked source", {"-enumdir", "in", "-dst", "out", "-csv_to_json", "-out", "in/b.csv"}, "",
       "note: -out in/b.csv gets nothing: -dst out is the output\nanalyzing in/b.csv\n", 0},
      {"-diags is the source", {"-src", "a.csv", "-dst", "out", "-csv_to_html", "-diags", "link.csv"}, "",
       "prob opening -diags log link.csv, aborting: it is the source\n"},
      {"-diags is the database read", {"-src", "case.db", "-metadata_records", "-diags", "./case.db"}, "",
       "prob opening -diags log ./case.db, aborting: it is the database being read\n"},
      {"-diags is the database added to", {"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-diags", "case.db"}, "",
       "prob opening -diags log case.db, aborting: it is the database being written\n"},
      {"the database to add to is the source", {"-src", "a.csv", "-dst", "link.csv", "-csv_to_sqlite"}, "",
       "prob opening link.csv as the database, aborting: it is the source\n"},
      // The files the library keeps beside a database, named through links that lead where
      // nothing stands yet (the link's target must not appear), or spelled otherwise.
      {"-out is a link to the log the database read would have", {"-src", "case.db", "-ref_records", "-out", "wal.link"}, "",
       "prob opening results file: wal.link for writing: it is the database being read\n"},
      {"-outfile is a link to the index", {"-src", "case.db", "-metadata_records", "-outfile", "shm.link"}, "",
       "prob opening results file: shm.link for writing: it is the database being read\n"},
      {"-out names the log with backslashes", {"-src", "case.db", "-ref_records", "-out", "in\\..\\case.db-wal"}, "",
       "prob opening results file: in/../case.db-wal for writing: it is the database being read\n"},
      {"-diags is a link to the journal", {"-src", "case.db", "-ref_records", "-diags", "journal.link"}, "",
       "prob opening -diags log journal.link, aborting: it is the database being read\n"},
      {"-diags is a chain of links to the log", {"-src", "case.db", "-metadata_records", "-diags", "chain.link"}, "",
       "prob opening -diags log chain.link, aborting: it is the database being read\n"},
      {"an exported table is a link to the journal", {"-src", "case.db", "-sqlite_to_csv", "metadata", "-dst", "journal.link"}, "",
       "prob accessing journal.link, aborting: it is the database being read\n"},
      {"an exported table is a chain of links to the log", {"-src", "case.db", "-sqlite_to_csv", "metadata", "-dst", "chain.link"}, "",
       "prob accessing chain.link, aborting: it is the database being read\n"},
      {"the tables' folder is the log", {"-src", "case.db", "-artifact_tables", "-dst", "case.db-wal"}, "",
       "prob creating destination folder: case.db-wal, aborting: it is the database being read\n"},
      {"the tables' folder lies in a folder that would be the index", {"-src", "case.db", "-artifact_tables", "-dst", "./case.db-shm/tables"}, "",
       "prob creating destination folder: ./case.db-shm, aborting: it is the database being read\n"},
      {"-out is the journal beside the target of the database read", {"-src", "linked.db", "-ref_records", "-out", "ev/real.db-journal"}, "",
       "prob opening results file: ev/real.db-journal for writing: it is the database being read\n"},
      {"-diags is a link to the journal beside the target", {"-src", "linked.db", "-metadata_records", "-diags", "real_journal.link"}, "",
       "prob opening -diags log real_journal.link, aborting: it is the database being read\n"},
      {"-out is the log beside the target", {"-src", "linked.db", "-ref_records", "-out", "ev/real.db-wal"}, "",
       "prob opening results file: ev/real.db-wal for writing: it is the database being read\n"},
      {"an exported table is the index beside the target", {"-src", "linked.db", "-sqlite_to_csv", "metadata", "-dst", "ev/real.db-shm"}, "",
       "prob accessing ev/real.db-shm, aborting: it is the database being read\n"},
      {"-diags is a link to the log of the database added to", {"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-diags", "wal.link"}, "",
       "prob opening -diags log wal.link, aborting: it is the database being written\n"},
      {"-out is the journal of a database to be made through a link", {"-src", "a.csv", "-dst", "new.link", "-csv_to_sqlite", "-out", "ev/new.db-journal"}, "",
       "prob opening results file: ev/new.db-journal for writing: it is the database being written\n"},
  };
  const std::map<std::string, std::string> before = [this] {
    age_folders();
    return inputs();
  }();
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.name);
    age_folders();
    const e2e::run_result refused = run(c.args, c.names);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(refused.err, c.message);
    EXPECT_EQ(changes(before, inputs()), "");
  }
}

// A loop writes nothing into its results file: an existing one is left as it stood, and the run
// says where its output went.
TEST_F(inputs_kept, a_loop_leaves_its_results_file_as_it_stood) {
  e2e::write_file(dir_.file("results.txt"), "earlier results\n");
  const e2e::run_result kept = run({"-pipe", "-dst", "out", "-csv_to_json", "-out", "results.txt"}, "a.csv\n");
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(kept.err, "note: -out results.txt gets nothing: -dst out is the output\nanalyzing a.csv\n");
  EXPECT_EQ(e2e::read_file(dir_.file("results.txt")), "earlier results\n");
  EXPECT_TRUE(exists("out/a.json"));
  // A device is written as it is.
  const e2e::run_result device = run({"-pipe", "-dst", "out", "-csv_to_json", "-out", "/dev/null"}, "a.csv\n");
  EXPECT_EQ(device.status, 0) << device.err;
}

// The "-diags" log of a loop is created before the names come: met as a source, it is not
// read as one.
TEST_F(inputs_kept, a_loop_never_reads_its_own_diagnostics_log) {
  const e2e::run_result met = run({"-pipe", "-dst", "out", "-csv_to_html", "-diags", "log.csv"}, "log.csv\na.csv\n");
  EXPECT_EQ(met.status, 255);
  EXPECT_EQ(met.err, "prob analyzing log.csv: it is the -diags log of this run\nanalyzing a.csv\n");
  EXPECT_FALSE(exists("out/log.html"));
  EXPECT_TRUE(exists("out/a.html"));
}

}  // namespace
