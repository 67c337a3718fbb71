// Every file telvar writes or removes is opened once and judged on what that open reached: a
// symbolic link at an output's name is refused, whatever it leads to; a name swapped for a link
// or a FIFO between a look at it and its open (the test's preloaded library swaps it at the open
// itself) harms no other file and holds no run; a loop's "-dst" folder swapped for a link between
// two sources sends no document elsewhere; a file the run made is removed through the folder it
// was made in; a run refused before it converts a row leaves the folder as it was; and a folder
// is made only on the path its file is then opened at.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"

namespace {

namespace fs = std::filesystem;

const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c";
const std::string services = "dorvel.Services-f4afda7a70966ae0482af1dc551cf170";

class output_files : public testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(dir_.path().empty());
    put("a.csv", e2e::fixture("no_banner.csv"));
    put("reg.csv", e2e::fixture("sqlite_registry.csv"));
    put("short.csv", e2e::fixture("header_below_minimum.csv"));
    put("victim.txt", "case notes\n");
    fs::create_directories(dir_.file("victimdir"));
    put("victimdir/b.html", "an earlier report\n");
    put("victimdir/case.db", "a database made before the run\n");
    ASSERT_EQ(run({"-src", "reg.csv", "-dst", "case.db", "-csv_to_sqlite"}).status, 0);
    evidence_ = e2e::read_file(dir_.file("case.db"));
  }

  void put(const std::string& name, const std::string& content) const { e2e::write_file(dir_.file(name), content); }
  std::string get(const std::string& name) const { return e2e::read_file(dir_.file(name)); }
  bool exists(const std::string& name) const { return fs::exists(fs::symlink_status(dir_.file(name))); }

  e2e::run_result run(std::vector<std::string> args, const std::string& names = "",
                      const std::vector<std::string>& environment = {}) const {
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = names;
    options.stdin_given = !names.empty();
    options.environment = environment;
    return e2e::run_with_deadline(args, options);
  }

  // The test library's swap: before the open (or unlink) of name, given relative to the test's
  // folder, what settings ask for.
  std::vector<std::string> swap(const std::string& name, std::vector<std::string> settings) const {
    settings.push_back("TELVAR_FAULT_SWAP_NAME=" + dir_.file(name));
    return e2e::fault_shim_environment(dir_.file("no_faults"), settings);
  }

  // A run of a table of options that name what is written: its status and standard error, and
  // every file of the folder byte for byte as it was but those the run writes (written: a file,
  // or a folder with what is in it), which it leaves. The folder is put back as it was after, so
  // that a case that harms a file leaves the next cases their own.
  struct written_case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> written = {};
    std::string names = "";  // piped to standard input
  };
  void expect_only_written(const written_case& c) const {
    SCOPED_TRACE(c.name);
    const std::map<std::string, std::string> before = e2e::tree_in(dir_.path());
    std::map<std::string, std::string> contents;  // every file, to be put back after
    for (const auto& [entry, kind] : before)
      if (kind.starts_with("file")) contents[entry] = get(entry.substr(1));
    // The run records of case.db; -1 when it is no database.
    const auto runs = [this] {
      const std::vector<std::string> count = db_rows(dir_.file("case.db"), "select count(*) from metadata;");
      const bool number = count.size() == 1 && !count[0].empty() && count[0].find_first_not_of("0123456789") == std::string::npos;
      return number ? std::stoi(count[0]) : -1;
    };
    const int runs_before = runs();
    const e2e::run_result run_case = run(c.args, c.names);
    EXPECT_EQ(run_case.status, c.status);
    EXPECT_EQ(run_case.err, c.err);
    const auto written = [&c](const std::string& entry) {
      for (const std::string& name : c.written)
        if (entry == "/" + name || entry.starts_with("/" + name + "/")) return true;
      return false;
    };
    std::map<std::string, std::string> kept = e2e::tree_in(dir_.path());
    std::erase_if(kept, [&](const auto& entry) { return written(entry.first); });
    std::map<std::string, std::string> expected = before;
    std::erase_if(expected, [&](const auto& entry) { return written(entry.first); });
    EXPECT_EQ(kept, expected);
    for (const std::string& name : c.written) EXPECT_TRUE(exists(name)) << name;
    // A database the run wrote is still the case's database, with run records added.
    if (std::find(c.written.begin(), c.written.end(), "case.db") != c.written.end()) {
      EXPECT_GT(runs(), runs_before);
    }
    for (const auto& [entry, kind] : e2e::tree_in(dir_.path()))
      if (!before.contains(entry)) fs::remove_all(dir_.file(entry.substr(1)));
    for (const auto& [entry, content] : contents) put(entry.substr(1), content);
  }

  temp_folder dir_{"telvar_outputs"};
  std::string evidence_;  // case.db as the set-up made it
};

// A symbolic link standing at an output's name before the run is refused on the open, wherever
// it leads (a file, a file not there yet, the database read): nothing is written through it, and
// nothing is made where it leads. A "-dst" folder reached through a link the user made is still
// written into.
TEST_F(output_files, ALinkAtAnOutputsNameIsRefused) {
  struct link_case {
    const char* name;
    std::vector<std::string> args;
    std::string link;     // the output's name
    std::string target;   // where the link leads
    std::string message;  // the run's standard error
    std::string names = "";  // piped to standard input
  };
  const link_case cases[] = {
      {"-out", {"-src", "a.csv", "-out", "r.html", "-csv_to_html"}, "r.html", "victim.txt",
       "prob opening file r.html for output, aborting: it is a symbolic link\n"},
      {"-out, dangling", {"-src", "a.csv", "-out", "r.html", "-csv_to_html"}, "r.html", "new.txt",
       "prob opening file r.html for output, aborting: it is a symbolic link\n"},
      {"-out of a loop that writes into it", {"-pipe", "-dst", "out", "-sqlite", "case.db", "-out", "r.txt", "-csv_to_json"},
       "r.txt", "victim.txt", "prob opening file r.txt for output, aborting: it is a symbolic link\n", "a.csv\n"},
      {"-dst document", {"-src", "a.csv", "-dst", "d.html", "-csv_to_html"}, "d.html", "victim.txt",
       "prob opening d.html for writing: it is a symbolic link\n"},
      {"-dst database", {"-src", "a.csv", "-dst", "d.db", "-csv_to_sqlite"}, "d.db", "case.db",
       "prob opening d.db as the database, aborting: it is a symbolic link\n"},
      {"-dst database, dangling", {"-src", "a.csv", "-dst", "d.db", "-csv_to_sqlite"}, "d.db", "new.db",
       "prob opening d.db as the database, aborting: it is a symbolic link\n"},
      {"-diags", {"-src", "a.csv", "-dst", "x.html", "-csv_to_html", "-diags", "l.log"}, "l.log", "victim.txt",
       "prob opening -diags log l.log, aborting: it is a symbolic link\n"},
      {"-sqlite_to_csv", {"-src", "case.db", "-dst", "t.csv", "-sqlite_to_csv", run_keys}, "t.csv", "victim.txt",
       "prob accessing t.csv, aborting: it is a symbolic link\n"},
      {"-artifact_tables", {"-src", "case.db", "-dst", "tables", "-artifact_tables"}, "tables/" + run_keys + ".csv",
       "victim.txt",
       "prob opening tables/" + run_keys + ".csv for output, skipping this data table: it is a symbolic link\n"},
      {"split file", {"-src", "reg.csv", "-dst", "split", "-split_into_files"}, "split/" + services + ".csv",
       "victim.txt",
       "prob writing split/" + services + ".csv: it is a symbolic link\n"
       "prob writing rows into split: 1 data row of reg.csv was not written\n"},
  };
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"out", "tables", "split"}) fs::remove_all(dir_.file(folder));
    fs::create_directories(dir_.file(fs::path(c.link).parent_path().string() + "/."));
    fs::create_symlink(dir_.file(c.target), dir_.file(c.link));
    const std::map<std::string, std::string> victims = e2e::tree_in(dir_.file("victimdir"));
    const e2e::run_result refused = run(c.args, c.names);
    fs::remove(dir_.file(c.link));
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.err, c.message);
    EXPECT_EQ(get("victim.txt"), "case notes\n");
    EXPECT_EQ(get("case.db"), evidence_);
    EXPECT_FALSE(exists("new.txt"));
    EXPECT_FALSE(exists("new.db"));
    EXPECT_EQ(e2e::tree_in(dir_.file("victimdir")), victims);
  }
  // Links on the way to an output, and a folder reached through one, are the user's own.
  fs::create_directories(dir_.file("real"));
  fs::create_directory_symlink(dir_.file("real"), dir_.file("via"));
  const e2e::run_result through = run({"-pipe", "-dst", "via", "-csv_to_json"}, "a.csv\n");
  EXPECT_EQ(through.status, 0) << through.err;
  EXPECT_TRUE(exists("real/a.json"));
  const e2e::run_result results = run({"-src", "a.csv", "-csv_to_json", "-out", "via/r.txt"});
  EXPECT_EQ(results.status, 0) << results.err;
  EXPECT_TRUE(exists("real/r.txt"));
  const e2e::run_result into = run({"-src", "a.csv", "-dst", "via/x.db", "-csv_to_sqlite", "-diags", "via/l.log"});
  EXPECT_EQ(into.status, 0) << into.err;
  EXPECT_TRUE(exists("real/x.db"));
  EXPECT_TRUE(exists("real/l.log"));
}

// Whoever may write the folder of an output may put a link (to an input of the run, to a FIFO)
// at its name between a look at it and its open; the test's library does it at the open itself.
// The open judges what it reached: the "-out" try never empties or follows, a log, a table export
// that stood already is refused as a link, and a FIFO is refused without a wait. Every input
// stays as it was.
TEST_F(output_files, ANameSwappedAtItsOpenHarmsNoInput) {
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  struct swap_case {
    const char* name;
    std::vector<std::string> args;
    std::string swapped;     // the output's name
    std::string stood;       // what stands at it before the run; empty: nothing
    std::string target;      // what the link swapped in leads to
    bool symbolic;           // a symbolic link, else a hard one
    int nth;                 // the open of the name (no exclusive create) it comes before
    int status;
    std::string message;     // how standard error ends
  };
  const swap_case cases[] = {
      // The try of "-out" found nothing and opened the name again to make it.
      {"-out made", {"-src", "a.csv", "-out", "r.txt", "-csv_to_json"}, "r.txt", "", "a.csv", true, 2, 0, ""},
      {"-diags that stood", {"-src", "a.csv", "-dst", "x.html", "-csv_to_html", "-diags", "l.log"}, "l.log",
       "an earlier log\n", "a.csv", true, 1, 255, "prob opening -diags log l.log, aborting: it is a symbolic link\n"},
      {"-diags made", {"-src", "a.csv", "-dst", "x.html", "-csv_to_html", "-diags", "l.log"}, "l.log", "", "a.csv",
       true, 1, 0, ""},
      {"-diags becomes a FIFO", {"-src", "a.csv", "-dst", "x.html", "-csv_to_html", "-diags", "l.log"}, "l.log",
       "an earlier log\n", "fifo", false, 1, 255, "prob opening -diags log l.log, aborting: it is a FIFO\n"},
      {"-sqlite_to_csv that stood", {"-src", "case.db", "-dst", "t.csv", "-sqlite_to_csv", run_keys}, "t.csv",
       "an earlier export\n", "case.db", true, 1, 255, "prob accessing t.csv, aborting: it is a symbolic link\n"},
      {"-sqlite_to_csv, a second name of the database", {"-src", "case.db", "-dst", "t.csv", "-sqlite_to_csv", run_keys},
       "t.csv", "an earlier export\n", "case.db", false, 1, 255,
       "prob accessing t.csv, aborting: it is the database being read\n"},
      {"-artifact_tables that stood", {"-src", "case.db", "-dst", "tables", "-artifact_tables"},
       "tables/" + run_keys + ".csv", "an earlier export\n", "case.db", true, 1, 255,
       "prob opening tables/" + run_keys + ".csv for output, skipping this data table: it is a symbolic link\n"},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : {std::string("tables"), std::string("x.html"), c.swapped}) fs::remove_all(dir_.file(name));
    fs::create_directories(dir_.file(fs::path(c.swapped).parent_path().string() + "/."));
    if (!c.stood.empty()) put(c.swapped, c.stood);
    const e2e::run_result run_swapped =
        run(c.args, "",
            swap(c.swapped, {"TELVAR_FAULT_SWAP_TO=" + dir_.file(c.target), "TELVAR_FAULT_SWAP_NTH=" + std::to_string(c.nth),
                             std::string("TELVAR_FAULT_SWAP_SYMBOLIC=") + (c.symbolic ? "1" : "0")}));
    EXPECT_EQ(run_swapped.signal, 0) << "the run did not end by itself";
    EXPECT_EQ(run_swapped.status, c.status) << run_swapped.err;
    EXPECT_TRUE(run_swapped.err.ends_with(c.message)) << run_swapped.err;
    EXPECT_EQ(get("a.csv"), e2e::fixture("no_banner.csv"));
    EXPECT_EQ(get("case.db"), evidence_);
  }
  // A FIFO that stands at a table export's name is named as what it is.
  const e2e::run_result fifo = run({"-src", "case.db", "-dst", "fifo", "-sqlite_to_csv", run_keys});
  EXPECT_EQ(fifo.status, 255);
  EXPECT_EQ(fifo.err, "prob accessing fifo, aborting: it is a FIFO\n");
}

// The database is judged on the descriptor of its open, then the library opens it by name: a
// regular file put in its place between the two (the test's library does it at the library's
// open, as a second name of another database) is refused before anything is read or written,
// and stays as it was, whether the run made the database or it stood there. A symbolic link
// put there is refused too (the library itself refuses to open one where it knows to).
TEST_F(output_files, ADatabaseSwappedBeforeTheLibraryOpensItIsRefused) {
  put("other.db", evidence_);
  const std::string replaced =
      "prob opening d.db as the database, aborting: another file was put in its place as it was opened\n";
  struct swap_case {
    const char* name;
    bool stood;     // a database stood at the name: the judging open is the first, the library's the second
    bool symbolic;  // a symbolic link is swapped in, else a hard one
    std::string message;  // empty: the library's refusal or the run's
  };
  const swap_case cases[] = {
      {"made, a hard link swapped in", false, false, replaced},
      {"stood, a hard link swapped in", true, false, replaced},
      {"made, a symbolic link swapped in", false, true, ""},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.file("d.db"));
    if (c.stood) put("d.db", evidence_);
    const e2e::run_result refused =
        run({"-src", "reg.csv", "-dst", "d.db", "-csv_to_sqlite"}, "",
            swap("d.db", {"TELVAR_FAULT_SWAP_TO=" + dir_.file("other.db"),
                          std::string("TELVAR_FAULT_SWAP_NTH=") + (c.stood ? "2" : "1"),
                          std::string("TELVAR_FAULT_SWAP_SYMBOLIC=") + (c.symbolic ? "1" : "0")}));
    EXPECT_EQ(refused.status, 255) << refused.err;
    if (!c.message.empty()) {
      EXPECT_EQ(refused.err, c.message);
    }
    EXPECT_EQ(get("other.db"), evidence_);
  }
}

// Once the library opened the database, the run reaches it only through the library's
// descriptor, the early write-out of its pages included: a FIFO put at its name (the test's
// library does it at the next open of that name) holds no open of the run, which ends by itself
// with the rows stored.
TEST_F(output_files, TheDatabaseIsReachedThroughTheLibrarysDescriptor) {
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  const e2e::run_result stored =
      run({"-src", "reg.csv", "-dst", "d.db", "-csv_to_sqlite"}, "",
          swap("d.db", {"TELVAR_FAULT_SWAP_TO=" + dir_.file("fifo"), "TELVAR_FAULT_SWAP_NTH=2"}));
  EXPECT_EQ(stored.signal, 0) << "the run did not end by itself";
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(db_rows(dir_.file("d.db"), "select count(*) > 0 from metadata;"), std::vector<std::string>{"1"});
}

// A loop's "-dst" folder is opened once: one moved away and swapped for a link to another
// folder between two sources (the test's library does it as the second source is opened) keeps
// every document in the folder the run opened, and the other folder as it was.
TEST_F(output_files, ALoopsFolderSwappedBetweenTwoSourcesChangesNothing) {
  fs::create_directories(dir_.file("in"));
  put("in/a.csv", e2e::fixture("no_banner.csv"));
  put("in/b.csv", e2e::fixture("no_banner.csv"));
  struct loop_case {
    const char* name;
    std::vector<std::string> args;
    std::string names;
  };
  const loop_case cases[] = {
      {"-pipe", {"-pipe", "-dst", "out", "-csv_to_html"}, "in/a.csv\nin/b.csv\n"},
      {"-enumdir", {"-enumdir", "in", "-dst", "out", "-csv_to_html"}, ""},
  };
  for (const loop_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"out", "out.moved"}) fs::remove_all(dir_.file(folder));
    const std::map<std::string, std::string> victims = e2e::tree_in(dir_.file("victimdir"));
    const e2e::run_result loop = run(c.args, c.names,
                                     swap("in/b.csv", {"TELVAR_FAULT_SWAP_FOLDER=" + dir_.file("out"),
                                                       "TELVAR_FAULT_SWAP_TO=" + dir_.file("victimdir")}));
    EXPECT_EQ(loop.status, 0) << loop.err;
    ASSERT_TRUE(fs::is_symlink(dir_.file("out"))) << "the library did its part";
    EXPECT_EQ(e2e::tree_in(dir_.file("victimdir")), victims);
    EXPECT_TRUE(exists("out.moved/a.html"));
    EXPECT_TRUE(exists("out.moved/b.html"));
    fs::remove(dir_.file("out"));
  }
}

// A file the run made is removed, when the run takes no source, through the folder it was made
// in: that folder moved away and swapped for a link to another one just before the removal (the
// test's library does it at the unlink) leaves the other folder's file of that name as it was.
TEST_F(output_files, AMadeFileIsRemovedInTheFolderItWasMadeIn) {
  put("bin.csv", std::string(300, '\0'));
  struct made_case {
    const char* name;
    std::vector<std::string> args;
    std::string made;  // the file the run makes in d/ and removes again
  };
  const made_case cases[] = {
      {"database", {"-src", "bin.csv", "-dst", "d/case.db", "-csv_to_sqlite"}, "case.db"},
      {"the results file's try", {"-src", "bin.csv", "-csv_to_json", "-out", "d/case.db"}, "case.db"},
  };
  for (const made_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"d", "d.moved"}) fs::remove_all(dir_.file(folder));
    fs::create_directories(dir_.file("d"));
    const e2e::run_result refused =
        run(c.args, "bin.csv\n",
            swap("d/" + c.made, {"TELVAR_FAULT_SWAP_ON=unlink", "TELVAR_FAULT_SWAP_FOLDER=" + dir_.file("d"),
                                 "TELVAR_FAULT_SWAP_TO=" + dir_.file("victimdir")}));
    EXPECT_EQ(refused.status, 255) << refused.err;
    ASSERT_TRUE(fs::is_symlink(dir_.file("d"))) << "the library did its part";
    EXPECT_EQ(get("victimdir/case.db"), "a database made before the run\n");
    EXPECT_FALSE(exists("d.moved/" + c.made));
    fs::remove(dir_.file("d"));
  }
}

// A run that converts no row leaves the folder as it was: a loop whose every source is refused
// neither empties the "-out" file nor writes the "-diags" log that stood, and makes neither; a
// source refused before its first row (no header row with enough columns, more "-pair_fields"
// pairs than columns) leaves no output of its own (an empty document, "{}", a database of
// run-record tables alone would each pass for a result), and a database that stood gets no
// run record of it.
TEST_F(output_files, ARunThatConvertsNoRowLeavesTheFolderAsItWas) {
  put("bin.csv", std::string(300, '\0'));
  put("stood.txt", "earlier results\n");
  put("stood.log", "an earlier log\n");
  fs::copy_file(dir_.file("case.db"), dir_.file("stood.db"));
  struct refused_case {
    const char* name;
    std::vector<std::string> args;
    std::string names = "";  // piped to standard input
  };
  const std::vector<std::string> pairs = {"-pair_fields", "1:2,3:4,5:6,7:8"};
  const refused_case cases[] = {
      {"-pipe, every source refused", {"-pipe", "-dst", "out", "-csv_to_json", "-out", "stood.txt", "-diags", "stood.log"},
       "bin.csv\nmissing.csv\n"},
      {"-pipe, new log", {"-pipe", "-dst", "out", "-csv_to_json", "-out", "new.txt", "-diags", "new.log"}, "bin.csv\n"},
      {"-enumdir, every source refused",
       {"-enumdir", "in", "-dst", "out", "-csv_to_html", "-out", "stood.txt", "-diags", "stood.log"}},
      {"header too short, -out", {"-src", "short.csv", "-csv_to_json", "-out", "new.txt", "-diags", "new.log"}},
      {"header too short, -flat", {"-src", "short.csv", "-csv_to_json", "-flat"}},
      {"header too short, new database", {"-src", "short.csv", "-dst", "new.db", "-csv_to_sqlite"}},
      {"header too short, database that stood", {"-src", "short.csv", "-dst", "stood.db", "-csv_to_sqlite"}},
      {"header too short, piped into a new database", {"-pipe", "-dst", "new.db", "-csv_to_sqlite"}, "short.csv\n"},
      {"header too short, piped document", {"-pipe", "-dst", "out", "-csv_to_html", "-diags", "stood.log"}, "short.csv\n"},
      {"too many pairs, -dst", {"-src", "a.csv", "-dst", "new.csv", pairs[0], pairs[1]}},
      {"too many pairs, -out", {"-src", "a.csv", "-out", "new.txt", pairs[0], pairs[1], "-diags", "new.log"}},
  };
  fs::create_directories(dir_.file("in"));
  put("in/bin.csv", std::string(300, '\0'));
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* left : {"out", "new.txt", "new.log", "new.db", "new.csv"}) fs::remove_all(dir_.file(left));
    fs::create_directories(dir_.file("out"));
    const std::map<std::string, std::string> before = e2e::tree_in(dir_.path());
    const e2e::run_result refused = run(c.args, c.names);
    EXPECT_EQ(refused.status, 255) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(e2e::tree_in(dir_.path()), before) << refused.err;
  }
}

// A folder is made only on the path its file is then opened at: '\' and '"' in "-dst" are bytes
// of a name, as they are to the file's open.
TEST_F(output_files, AFolderIsMadeOnlyWhereItsFileIsOpened) {
  struct folder_case {
    const char* name;
    std::vector<std::string> args;
    std::string made;  // what the run leaves in the test's folder
    std::string names = "";
  };
  const folder_case cases[] = {
      {"split folder", {"-src", "reg.csv", "-dst", "sp\\lit", "-split_into_files"}, "sp\\lit/" + services + ".csv"},
      {"database", {"-src", "a.csv", "-dst", "d1\\x.db", "-csv_to_sqlite"}, "d1\\x.db"},
      {"database in a folder to make", {"-src", "a.csv", "-dst", "q\"d/x.db", "-csv_to_sqlite"}, "q\"d/x.db"},
      {"loop folder", {"-pipe", "-dst", "p\\q", "-csv_to_json"}, "p\\q/a.json", "a.csv\n"},
      {"tables folder", {"-src", "case.db", "-dst", "e\\f", "-artifact_tables"}, "e\\f/" + run_keys + ".csv"},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::run_result made = run(c.args, c.names);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(exists(c.made));
    for (const char* stray : {"sp", "d1", "q", "p", "e"}) EXPECT_FALSE(exists(stray)) << stray;
  }
}

}  // namespace

namespace {

// A second "-diags", "-out" or "-sqlite" is named as a second "-dst" is, and never opened: the
// source, the database read or written and a file that stood stay as they were, and a new name
// is not made; the first is taken. The database the action hands on is no second "-sqlite".
TEST_F(output_files, ARepeatedOutputOptionIsNamedAndNeverOpened) {
  const std::vector<std::string> to_json = {"-src", "a.csv", "-dst", "o.json", "-csv_to_json"};
  const auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const written_case cases[] = {
      {"-diags again: the source", with(to_json, {"-diags", "b.log", "-diags", "a.csv"}), 0,
       "ignoring a.csv: telvar takes one -diags\n", {"o.json", "b.log"}},
      {"-diags again: a file that stood", with(to_json, {"-diags", "b.log", "-l2", "-diags", "victim.txt"}), 0,
       "ignoring victim.txt: telvar takes one -diags\n", {"o.json", "b.log"}},
      {"-diags again: a new name", with(to_json, {"-diags", "b.log", "-diags", "new.log"}), 0,
       "ignoring new.log: telvar takes one -diags\n", {"o.json", "b.log"}},
      {"-diags again: the database read", {"-src", "case.db", "-ref_records", "-diags", "b.log", "-diags", "case.db"}, 0,
       "ignoring case.db: telvar takes one -diags\n", {"b.log"}},
      {"-diags again: the database written",
       {"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-diags", "b.log", "-diags", "case.db"}, 0,
       "ignoring case.db: telvar takes one -diags\n", {"case.db", "b.log"}},
      {"-diags again in a refused run", {"-src", "a.csv", "-dst", "o.json", "-diags", "b.log", "-diags", "new.log"}, 255,
       "Need to specify an action\n"},
      {"-out again: the source", {"-src", "a.csv", "-csv_to_json", "-out", "r.json", "-out", "a.csv"}, 0,
       "ignoring a.csv: telvar takes one -out\n", {"r.json"}},
      {"-outfile after -out: the database read", {"-src", "case.db", "-metadata_records", "-out", "r.txt", "-outfile", "case.db"},
       0, "ignoring case.db: telvar takes one -out\n", {"r.txt"}},
      {"-sqlite again: the source", {"-src", "a.csv", "-dst", "new.db", "-csv_to_sqlite", "-sqlite", "new.db", "-sqlite", "a.csv"},
       0, "ignoring a.csv: telvar takes one -sqlite\n", {"new.db"}},
      {"-sqlite again: a file that stood, beside a reader",
       {"-src", "case.db", "-ref_records", "-sqlite", "case.db", "-sqlite", "victim.txt"}, 0,
       "ignoring victim.txt: telvar takes one -sqlite\n"},
      {"-sqlite the action hands on is no repeat", {"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-sqlite", "case.db"},
       0, "", {"case.db"}},
  };
  for (const written_case& c : cases) expect_only_written(c);
}

// An output that is one file, named with a '/' at its end, names a folder: the run is refused
// before anything is opened, and nothing is made, whether a file stands at the name without the
// '/' (the source, the database, a file of the case) or nothing does. The folder options take
// such a name, and a source so named is read as the name says.
TEST_F(output_files, AOneFileOutputNamedAsAFolderIsRefused) {
  const std::string folder = ", aborting: a name ending in / names a folder";
  const written_case cases[] = {
      {"-dst of a document: a file that stood", {"-src", "a.csv", "-dst", "victim.txt/", "-csv_to_html"}, 255,
       "prob opening victim.txt/ for writing" + folder + "\n"},
      {"-dst of a document: the source", {"-src", "a.csv", "-dst", "a.csv/", "-csv_to_json"}, 255,
       "prob opening a.csv/ for writing" + folder + "\n"},
      {"-dst of a cleaned-up CSV: a new name", {"-src", "a.csv", "-dst", "new/", "-no_whitespace"}, 255,
       "prob opening new/ for writing" + folder + "\n"},
      {"-dst of -sqlite_to_csv: a file that stood", {"-src", "case.db", "-sqlite_to_csv", "metadata", "-dst", "victim.txt/"},
       255, "prob accessing victim.txt/" + folder + "; -sqlite_to_csv writes one file\n"},
      {"-dst of -sqlite_to_csv: the database read", {"-src", "case.db", "-sqlite_to_csv", "metadata", "-dst", "case.db/"},
       255, "prob accessing case.db/" + folder + "; -sqlite_to_csv writes one file\n"},
      {"-dst of -csv_to_sqlite: the database written", {"-src", "a.csv", "-dst", "case.db/", "-csv_to_sqlite"}, 255,
       "prob opening case.db/ as the database" + folder + "\n"},
      {"-dst of -csv_to_sqlite in a loop: a new name", {"-pipe", "-dst", "new.db/", "-csv_to_sqlite"}, 255,
       "prob opening new.db/ as the database" + folder + "\n", {}, "a.csv\n"},
      {"-sqlite: the database written", {"-src", "a.csv", "-dst", "new.db", "-csv_to_sqlite", "-sqlite", "case.db/"}, 255,
       "prob opening case.db/ as the database" + folder + "\n"},
      {"-out: a file that stood", {"-src", "a.csv", "-csv_to_html", "-out", "victim.txt/"}, 255,
       "prob opening file victim.txt/ for output" + folder + "\n"},
      {"-out of a listing: a new name", {"-src", "case.db", "-ref_records", "-out", "new/"}, 255,
       "prob opening file new/ for output" + folder + "\n"},
      {"-diags: the source", {"-src", "a.csv", "-dst", "o.json", "-csv_to_json", "-diags", "a.csv/"}, 255,
       "prob opening -diags log a.csv/" + folder + "\n"},
      {"-diags: the database read", {"-src", "case.db", "-metadata_records", "-diags", "case.db/"}, 255,
       "prob opening -diags log case.db/" + folder + "\n"},
      {"-diags: a new name", {"-src", "a.csv", "-dst", "o.json", "-csv_to_json", "-diags", "new/"}, 255,
       "prob opening -diags log new/" + folder + "\n"},
      {"a folder's -dst: the split files", {"-src", "reg.csv", "-dst", "split/", "-split_into_files"}, 0, "", {"split"}},
      {"a folder's -dst: a loop", {"-pipe", "-dst", "out/", "-csv_to_json"}, 0, "analyzing a.csv\n", {"out"}, "a.csv\n"},
      {"a folder's -dst: the tables", {"-src", "case.db", "-artifact_tables", "-dst", "tables/"}, 0, "", {"tables"}},
      {"a source so named", {"-src", "a.csv/", "-dst", "o.json", "-csv_to_json"}, 0, "", {"o.json"}},
  };
  for (const written_case& c : cases) expect_only_written(c);
}

// A results file that nothing of the run goes to, its action writing into "-dst", is left as
// it stood and not made, and the run says where its output went; a listing writes into it.
TEST_F(output_files, AResultsFileThatGetsNothingIsLeftAsItStood) {
  const written_case cases[] = {
      {"JSON document", {"-src", "a.csv", "-dst", "d.json", "-csv_to_json", "-out", "victim.txt"}, 0,
       "note: -out victim.txt gets nothing: -dst d.json is the output\n", {"d.json"}},
      {"HTML document, a new name", {"-src", "a.csv", "-dst", "d.html", "-csv_to_html", "-out", "new.txt"}, 0,
       "note: -out new.txt gets nothing: -dst d.html is the output\n", {"d.html"}},
      {"cleaned-up CSV", {"-src", "a.csv", "-dst", "c.csv", "-no_whitespace", "-out", "victim.txt", "-append"}, 0,
       "note: -out victim.txt gets nothing: -dst c.csv is the output\n", {"c.csv"}},
      {"database", {"-src", "a.csv", "-dst", "new.db", "-csv_to_sqlite", "-outfile", "victim.txt"}, 0,
       "note: -out victim.txt gets nothing: -dst new.db is the output\n", {"new.db"}},
      {"split files", {"-src", "reg.csv", "-dst", "split", "-split_into_files", "-out", "victim.txt"}, 0,
       "note: -out victim.txt gets nothing: -dst split is the output\n", {"split"}},
      {"table export", {"-src", "case.db", "-sqlite_to_csv", "metadata", "-dst", "t.csv", "-out", "victim.txt"}, 0,
       "note: -out victim.txt gets nothing: -dst t.csv is the output\n", {"t.csv"}},
      {"every table", {"-src", "case.db", "-artifact_tables", "-dst", "tables", "-out", "new.txt"}, 0,
       "note: -out new.txt gets nothing: -dst tables is the output\n", {"tables"}},
      {"a loop's documents", {"-pipe", "-dst", "out", "-csv_to_html", "-out", "victim.txt"}, 0,
       "note: -out victim.txt gets nothing: -dst out is the output\nanalyzing a.csv\n", {"out"}, "a.csv\n"},
      {"a loop into a database", {"-pipe", "-dst", "new.db", "-csv_to_sqlite", "-out", "victimdir/b.html"}, 0,
       "note: -out victimdir/b.html gets nothing: -dst new.db is the output\nanalyzing a.csv\n", {"new.db"}, "a.csv\n"},
      {"a listing writes into it", {"-src", "case.db", "-ref_records", "-dst", "d.txt", "-out", "r.txt"}, 0, "", {"r.txt"}},
  };
  for (const written_case& c : cases) expect_only_written(c);
}

// A "-diags" log that cannot be opened (its folder missing, a folder at its name) is done
// without, and the run, which ends as it would have, says so.
TEST_F(output_files, ADiagsLogThatCannotBeOpenedIsNamed) {
  const written_case cases[] = {
      {"a missing folder", {"-src", "a.csv", "-dst", "o.json", "-csv_to_json", "-diags", "nodir/x.log"}, 0,
       "note: -diags log nodir/x.log cannot be opened: No such file or directory; the run goes on without it\n",
       {"o.json"}},
      {"a folder", {"-src", "case.db", "-ref_records", "-diags", "victimdir", "-l3"}, 0,
       "note: -diags log victimdir cannot be opened: Is a directory; the run goes on without it\n"},
      {"a run that fails at its source", {"-src", "missing.csv", "-dst", "o.json", "-csv_to_json", "-diags", "nodir/x.log"},
       255,
       "note: -diags log nodir/x.log cannot be opened: No such file or directory; the run goes on without it\n"
       "prob reading missing.csv, aborting: No such file or directory\nprob analyzing missing.csv\n"},
  };
  for (const written_case& c : cases) expect_only_written(c);
}

}  // namespace
