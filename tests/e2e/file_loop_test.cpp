// "-pipe" and "-enumdir": one document per source name in the "-dst" folder; a name that
// fails is reported and the others go on.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace {

using e2e::run_telvar;

class file_loop : public testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  void put_fixture(const std::string& fixture, const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(dir_.file(name)).parent_path());
    e2e::write_file(dir_.file(name), e2e::fixture(fixture));
  }
  e2e::run_result run(const std::vector<std::string>& args, const std::string& names = "", bool with_stdin = false) {
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = names;
    options.stdin_given = with_stdin;
    return run_telvar(args, options);
  }
  // A loop into a fresh "out" folder: args, then "-dst out", the action and "-quiet"; names
  // (when there are any) are piped to it.
  e2e::run_result run_into_out(std::vector<std::string> args, const std::string& names = "",
                               const char* action = "-csv_to_html") {
    std::filesystem::remove_all(dir_.file("out"));
    for (const char* more : {"-dst", "out", action, "-quiet"}) {
      if (more != nullptr) args.push_back(more);
    }
    return run(args, names, !names.empty());
  }
  std::string get(const std::string& name) { return e2e::read_file(dir_.file(name)); }
  bool exists(const std::string& name) { return std::filesystem::exists(dir_.file(name)); }
  // The names of the files in the folder, sorted; none when it does not exist.
  std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    if (!exists(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  temp_folder dir_{"telvar_loop"};
};

// A loop that takes no source (nothing matched its filters, nothing at the depth it walks, no name
// piped) says so, ends 0, and leaves no empty database or results file that would pass for the
// result of a conversion; a database that stood before stays as it was.
TEST_F(file_loop, ALoopThatTakesNoSourceSaysSoAndLeavesNoEmptyOutput) {
  put_fixture("no_banner.csv", "in/a.csv");
  put_fixture("no_banner.csv", "deep/sub/b.csv");
  e2e::write_file(dir_.file("earlier.db"), "");
  ASSERT_EQ(run({"-src", "in/a.csv", "-dst", "earlier.db", "-csv_to_sqlite", "-quiet"}).status, 0);
  const std::string earlier = get("earlier.db");
  struct none_case {
    const char* name;
    std::vector<std::string> args;
    std::string names;              // piped, when not empty
    std::vector<std::string> gone;  // what the run leaves no file at
    std::string note = "";          // what the run says before it says that no source matched
  } const cases[] = {
      {"a filter that no piped name matches, into a database",
       {"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-filter", "*.txt"}, "in/a.csv\n", {"case.db"}},
      {"no name piped, documents and a results file", {"-pipe", "-dst", "out", "-csv_to_html", "-out", "r.txt"}, "\n",
       {"r.txt"}, "note: -out r.txt gets nothing: -dst out is the output\n"},
      {"no file at the depth walked", {"-enumdir", "deep", "-dst", "case.db", "-csv_to_sqlite"}, "", {"case.db"}},
      {"every file skipped, into a database that stood before",
       {"-enumdir", "in", "-dst", "earlier.db", "-csv_to_sqlite", "-filter_skip", "*.csv"}, "", {}},
  };
  for (const none_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    const e2e::run_result result = run(args, c.names, !c.names.empty());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.note + "note: no source matched; nothing was converted\n");
    for (const std::string& name : c.gone) EXPECT_FALSE(exists(name)) << name;
    EXPECT_EQ(get("earlier.db"), earlier);
  }
}

TEST_F(file_loop, PipedNamesAreConvertedOneByOne) {
  put_fixture("registry_groups.csv", "registry_groups.csv");
  put_fixture("no_banner.csv", "in/no_banner.csv");
  put_fixture("no_banner.csv", "no_banner.csv");
  // An empty line is passed over; a missing file is reported; a second source of the same
  // base name gets a numbered document rather than replacing the first; untitled groups are
  // numbered on across the sources.
  const e2e::run_result run = this->run({"-pipe", "-dst", "out", "-csv_to_html", "-quiet"},
                                        "registry_groups.csv\n\nmissing.csv\r\nin/no_banner.csv\nno_banner.csv\n",
                                        true);
  // The missing file fails the run, after the others were converted.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "analyzing registry_groups.csv\n"
            "prob reading missing.csv, aborting: No such file or directory\n"
            "prob analyzing missing.csv\n"
            "analyzing in/no_banner.csv\n"
            "analyzing no_banner.csv\n");
  EXPECT_EQ(get("out/registry_groups.html"), e2e::fixture("expected/registry_groups.html"));
  EXPECT_FALSE(exists("out/missing.html"));
  e2e::expect_matches_file(get("out/no_banner.html"), "loop_in_no_banner.html");
  e2e::expect_matches_file(get("out/no_banner-2.html"), "loop_no_banner_2.html");
}

TEST_F(file_loop, EnumdirWalksTheFolderThroughTheFilter) {
  put_fixture("registry_groups.csv", "in/registry_groups.csv");
  put_fixture("registry_groups.csv", "in/registry_groups.txt");
  put_fixture("bodyfile.csv", "in/sub/bodyfile.csv");
  put_fixture("no_banner.csv", "in/sub/deeper/no_banner.csv");
  const e2e::run_result run =
      this->run({"-enumdir", "in", "-num_subdirs", "1", "-filter", "*.csv", "-dst", "out", "-csv_to_html", "-quiet"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"bodyfile.html", "registry_groups.html"}));
  EXPECT_NE(run.err.find("analyzing in/registry_groups.csv\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("analyzing in/sub/bodyfile.csv\n"), std::string::npos) << run.err;
  // The documents match those of single runs except for the source path in the title.
  std::string registry = get("out/registry_groups.html");
  const std::string from = "of in/registry_groups.csv to html";
  ASSERT_NE(registry.find(from), std::string::npos);
  registry.replace(registry.find(from), from.size(), "of registry_groups.csv to html");
  EXPECT_EQ(registry, e2e::fixture("expected/registry_groups.html"));
}

TEST_F(file_loop, EnumdirNeedsADestinationAndAFolder) {
  put_fixture("no_banner.csv", "in/no_banner.csv");
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const row rows[] = {
      {"no -dst", {"-enumdir", "in"}, "need to provide -dst <dst file> with -enumdir option\n"},
      {"missing folder", {"-enumdir", "nowhere", "-dst", "out"},
       "prob reading folder nowhere: No such file or directory\n"},
      {"a file, not a folder", {"-enumdir", "in/no_banner.csv", "-dst", "out"},
       "prob reading folder in/no_banner.csv: it is not a folder\n"},
      {"a folder whose name is not UTF-8", {"-enumdir", "in/bad\xff", "-dst", "out"},
       "prob reading folder in/bad\\xff: name is not valid UTF-8\n"},
  };
  std::filesystem::create_directories(dir_.file("in/bad\xff"));
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    args.push_back("-csv_to_html");
    args.push_back("-quiet");
    const e2e::run_result run = this->run(args);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, r.message);
    EXPECT_FALSE(exists("out"));
  }
}

// A name whose document cannot be written is reported; the loop goes on and ends with 255.
TEST_F(file_loop, ANameWhoseOutputFailsIsReportedAndTheLoopGoesOn) {
  // A CSV source named like the document it would get, converted into its own folder: its
  // document would be the source itself.
  put_fixture("no_banner.csv", "in/report.html");
  // A folder stands where the document of blocked.csv would go.
  put_fixture("no_banner.csv", "blocked.csv");
  std::filesystem::create_directories(dir_.file("in/blocked.html"));
  put_fixture("registry_groups.csv", "registry_groups.csv");
  const e2e::run_result run = this->run({"-pipe", "-dst", "in", "-csv_to_html", "-quiet"},
                                        "in/report.html\nblocked.csv\nregistry_groups.csv\n", true);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            "analyzing in/report.html\n"
            "prob analyzing in/report.html: it is its own output file\n"
            "analyzing blocked.csv\n"
            "prob analyzing blocked.csv: opening in/blocked.html: Is a directory\n"
            "analyzing registry_groups.csv\n");
  EXPECT_EQ(get("in/report.html"), e2e::fixture("no_banner.csv"));
  EXPECT_EQ(get("in/registry_groups.html"), e2e::fixture("expected/registry_groups.html"));
}

// The loop converts every source it can, then ends with 255 when any failed: a script must
// see the failure. Sources the filter skips are no failure.
TEST_F(file_loop, AFailedSourceFailsTheRunAfterTheOthersAreConverted) {
  put_fixture("registry_groups.csv", "in/good.csv");
  e2e::write_file(dir_.file("in/empty.csv"), "");                   // no banner to read
  e2e::write_file(dir_.file("in/cr_only.csv"), "a,b,c\r1,2,3\r");  // refused: lines end with CR alone
  e2e::write_file(dir_.file("in/skipped.txt"), "");                 // never looked at
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string names;  // piped to standard input
    int status;
    int problems;  // "prob analyzing" lines
  };
  const row rows[] = {
      {"piped: one good, two bad", {"-pipe"}, "in/good.csv\nin/empty.csv\nin/cr_only.csv\n", 255, 2},
      {"piped: one good, one missing", {"-pipe"}, "in/missing.csv\nin/good.csv\n", 255, 1},
      {"piped: all good", {"-pipe"}, "in/good.csv\n", 0, 0},
      {"walked: one good, two bad", {"-enumdir", "in", "-filter", "*.csv"}, "", 255, 2},
      {"walked: the bad ones filtered out", {"-enumdir", "in", "-filter", "good*"}, "", 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const e2e::run_result run = run_into_out(r.args, r.names);
    EXPECT_EQ(run.status, r.status) << run.err;
    size_t problems = 0;
    for (size_t at = run.err.find("prob analyzing"); at != std::string::npos; at = run.err.find("prob analyzing", at + 1))
      ++problems;
    EXPECT_EQ(problems, static_cast<size_t>(r.problems)) << run.err;
    EXPECT_EQ(get("out/good.html").empty(), false) << "the good source is converted whatever fails";
  }
}

// "-filter_skip" skips every name one of its elements passes; "-filter_path" holds the list
// it follows (the exclusion list when there is one) to names in that folder.
TEST_F(file_loop, ExclusionListAndFolderRestrictionAreApplied) {
  put_fixture("no_banner.csv", "in/keep/report.csv");
  put_fixture("no_banner.csv", "in/keep/report_draft.csv");
  put_fixture("no_banner.csv", "in/old/legacy.csv");
  const std::string piped = "in/keep/report.csv\nin/keep/report_draft.csv\nin/old/legacy.csv\n";
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> written;
  };
  const row rows[] = {
      {"piped, drafts skipped", {"-pipe", "-filter_skip", "*draft*"}, {"legacy.html", "report.html"}},
      {"walked, drafts skipped", {"-enumdir", "in", "-num_subdirs", "1", "-filter", "*.csv", "-filter_skip", "*DRAFT*"},
       {"legacy.html", "report.html"}},
      {"skip list restricted to a folder", {"-pipe", "-filter_skip", "*.csv", "-filter_path", "in/old"},
       {"report.html", "report_draft.html"}},
      {"inclusion list restricted to a folder", {"-pipe", "-filter", "*.csv", "-filter_path", "in/keep"},
       {"report.html", "report_draft.html"}},
      {"walked, inclusion list restricted", {"-enumdir", "in", "-num_subdirs", "1", "-filter", "*.csv", "-filter_path", "in/old/"},
       {"legacy.html"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const e2e::run_result run = run_into_out(r.args, r.args[0] == "-pipe" ? piped : "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing("out"), r.written);
  }
}

// An output file's extension follows what is written into it, also when options add the
// cleanup flag beside another action.
TEST_F(file_loop, OutputExtensionFollowsTheWriter) {
  put_fixture("no_banner.csv", "in/run1.csv");
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* written;
    const char* opening;  // what the document begins with
  };
  const row rows[] = {
      {"html", {"-csv_to_html"}, "run1.html", "<"},
      {"html with another separator", {"-csv_to_html", "-change_csv_separator", ";"}, "run1.html", "<"},
      {"json with another separator", {"-csv_to_json", "-change_csv_separator", ";"}, "run1.json", "{"},
      {"cleanup", {"-no_whitespace"}, "run1.csv", ""},
      {"cleanup with another separator", {"-change_csv_separator", ";"}, "run1.csv", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = {"-pipe"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const e2e::run_result run = run_into_out(args, "in/run1.csv\n", nullptr);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing("out"), std::vector<std::string>{r.written});
    EXPECT_EQ(get(std::string("out/") + r.written).rfind(r.opening, 0), 0u);
  }
}

// A name that is not valid UTF-8 cannot be opened through the file layer: it is reported,
// its bytes escaped, and counts as a failed source, never skipped without a word. The filters
// still apply to it (not to a folder the walk could not enter).
TEST_F(file_loop, NamesThatAreNotUtf8AreReportedAndFail) {
  put_fixture("no_banner.csv", "in/good.csv");
  put_fixture("no_banner.csv", "in/bad\xff.csv");
  put_fixture("no_banner.csv", "in/junk\xff.txt");
  put_fixture("no_banner.csv", "in/sub\xfe/inner.csv");
  // A file whose name ends in '\' is no folder: the filter skips it like any other file.
  put_fixture("no_banner.csv", "in/junk\xfe\\");
  const std::string refused = "prob reading in/bad\\xff.csv: name is not valid UTF-8\nprob analyzing in/bad\\xff.csv\n";
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string names;  // piped to standard input
    std::vector<std::string> messages;
  };
  const row rows[] = {
      {"piped", {"-pipe"}, "in/good.csv\nin/bad\xff.csv\nin/junk\xff.txt\n",
       {"analyzing in/good.csv\n", refused,
        "prob reading in/junk\\xff.txt: name is not valid UTF-8\nprob analyzing in/junk\\xff.txt\n"}},
      {"piped through a filter", {"-pipe", "-filter", "*.csv"}, "in/bad\xff.csv\nin/junk\xff.txt\nin/good.csv\n",
       {refused, "analyzing in/good.csv\n"}},
      {"walked", {"-enumdir", "in", "-num_subdirs", "1", "-filter", "*.csv"}, "",
       {"analyzing in/good.csv\n", refused,
        "prob reading in/sub\\xfe/: name is not valid UTF-8\nprob analyzing in/sub\\xfe/\n"}},
      {"walked, the bad name skipped", {"-enumdir", "in", "-filter", "*.csv", "-filter_skip", "bad*"}, "",
       {"analyzing in/good.csv\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const e2e::run_result run = run_into_out(r.args, r.names);
    EXPECT_EQ(run.status, r.messages.size() > 1 ? 255 : 0) << run.err;
    size_t length = 0;
    for (const std::string& message : r.messages) {
      EXPECT_NE(run.err.find(message), std::string::npos) << message << "in\n" << run.err;
      length += message.size();
    }
    EXPECT_EQ(run.err.size(), length) << run.err;
    EXPECT_TRUE(exists("out/good.html"));
  }
  const e2e::run_result single = this->run({"-src", "in/bad\xff.csv", "-csv_to_html", "-quiet"});
  EXPECT_EQ(single.status, 255);
  EXPECT_EQ(single.err, refused);
}

// A walk takes the names it finds as they are: "%X%" in a file name is no environment name.
// A link to a folder is passed over like a folder the walk does not enter, a link to a file
// converted like the file.
TEST_F(file_loop, EnumdirTakesWhatItFindsAsItIs) {
  put_fixture("no_banner.csv", "in/%X%.csv");
  put_fixture("registry_groups.csv", "in/a.csv");
  std::filesystem::create_directories(dir_.file("elsewhere"));
  put_fixture("no_banner.csv", "elsewhere/c.csv");
  std::filesystem::create_directory_symlink("../elsewhere", dir_.file("in/up"));
  std::filesystem::create_symlink("../elsewhere/c.csv", dir_.file("in/c_link.csv"));
  e2e::run_options options;
  options.cwd = dir_.path();
  options.environment = {"X=a"};
  const e2e::run_result run = run_telvar({"-enumdir", "in", "-dst", "out", "-csv_to_html", "-quiet"}, options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"%X%.html", "a.html", "c_link.html"}));
  EXPECT_EQ(run.err.find("in/up"), std::string::npos) << run.err;
  EXPECT_EQ(get("out/a.html").find("no_banner"), std::string::npos);
}

// A walk never enters the outputs of its own run, wherever they lie in the tree: a second run
// into the same place meets only the sources, and its outputs are those of the first.
TEST_F(file_loop, EnumdirNeverReadsTheOutputsOfItsOwnRun) {
  put_fixture("registry_groups.csv", "in/a.csv");
  put_fixture("no_banner.csv", "in/sub/b.csv");
  struct writer {
    const char* name;
    std::vector<std::string> args;
    const char* dst;
  } const writers[] = {
      {"split files", {"-split_into_files"}, "in/sub/groups"},
      {"cleanup", {"-no_whitespace"}, "in/clean"},
      {"json", {"-csv_to_json"}, "in/json"},
      {"database", {"-csv_to_sqlite"}, "in/sub/case.db"},
  };
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    for (const writer& earlier : writers) std::filesystem::remove_all(dir_.file(earlier.dst));
    std::vector<std::string> args = {"-enumdir", "in", "-num_subdirs", "3", "-dst", w.dst, "-quiet"};
    args.insert(args.end(), w.args.begin(), w.args.end());
    std::vector<std::string> first_outputs;
    for (int round = 0; round < 2; ++round) {
      const e2e::run_result run = this->run(args);
      EXPECT_EQ(run.status, 0) << run.err;
      std::string analyzed = run.err;
      for (const char* source : {"analyzing in/a.csv\n", "analyzing in/sub/b.csv\n"}) {
        const size_t at = analyzed.find(source);
        ASSERT_NE(at, std::string::npos) << run.err;
        analyzed.erase(at, std::string(source).size());
      }
      // The database keeps the first round's rows and takes them again: the second round says so.
      const std::string again = "note: in/sub/case.db already holds the rows of in/a.csv from a run at ";
      if (w.dst == std::string("in/sub/case.db") && round == 1 && analyzed.rfind(again, 0) == 0) {
        analyzed.erase(0, analyzed.find('\n') + 1);
      }
      // So do the split files, once for the run.
      const bool appended = w.dst == std::string("in/sub/groups") && round == 1;
      EXPECT_EQ(analyzed, appended ? "note: in/sub/groups already held 4 files of these groups; rows were appended\n" : "")
          << "round " << round;
      if (std::filesystem::is_directory(dir_.file(w.dst))) {
        if (round == 0) first_outputs = listing(w.dst);
        EXPECT_EQ(listing(w.dst), first_outputs);
      }
    }
  }
}

// A document is written only into a file of "-dst" that is no other file: never through a
// link there (it would land where the link leads), into a file with other names (they would
// change too), or over an earlier source of the run (here one reached through a link); a name
// that ends in no file name gives its output none. Each is refused with its cause and the loop
// goes on.
TEST_F(file_loop, AnOutputNeverReplacesASourceOrAFileElsewhere) {
  put_fixture("no_banner.csv", "in/linked.csv");
  put_fixture("no_banner.csv", "in/named.csv");
  put_fixture("no_banner.csv", "in/kept.csv");
  put_fixture("no_banner.csv", "in/good.csv");
  put_fixture("registry_groups.csv", "victim.csv");
  put_fixture("registry_groups.csv", "out/kept.html");
  std::filesystem::create_symlink("../victim.csv", dir_.file("out/linked.html"));
  std::filesystem::create_hard_link(dir_.file("victim.csv"), dir_.file("out/named.html"));
  std::filesystem::create_symlink("out/kept.html", dir_.file("kept_link.csv"));
  const e2e::run_result run =
      this->run({"-pipe", "-dst", "out", "-csv_to_html", "-quiet"},
                "in/linked.csv\nin/named.csv\nkept_link.csv\nin/kept.csv\nin/good.csv/\nin/good.csv\n", true);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            "analyzing in/linked.csv\n"
            "prob analyzing in/linked.csv: opening out/linked.html: it is a symbolic link\n"
            "analyzing in/named.csv\n"
            "prob analyzing in/named.csv: opening out/named.html: it has other names (hard links)\n"
            "analyzing kept_link.csv\n"
            "analyzing in/kept.csv\n"
            "prob analyzing in/kept.csv: opening out/kept.html: it is another source of this run\n"
            "analyzing in/good.csv/\n"
            "prob analyzing in/good.csv/: its name ends in no file name to name its output after\n"
            "analyzing in/good.csv\n");
  EXPECT_EQ(get("victim.csv"), e2e::fixture("registry_groups.csv"));
  EXPECT_EQ(get("out/kept.html"), e2e::fixture("registry_groups.csv"));
  EXPECT_EQ(listing("out"), (std::vector<std::string>{"good.html", "kept.html", "kept_link.html", "linked.html",
                                                      "named.html"}));
}

// Whoever may write into "-dst" may put a link to any file at an output's name between a look
// at the name and its open; the shim does it at the open itself. What the open then reaches is
// judged as it is, before a byte of it changes: a loop's output must be a regular file of one
// name that no source of the run is, never reached through a symbolic link; the "-dst" file and
// the "-out" file of one source must not be that source (under another name). Each is refused
// with its cause, 255, and the file the link leads to stays as it was, a FIFO without a wait.
TEST_F(file_loop, AnOutputSwappedForALinkAtItsOpenIsRefused) {
  const std::string out = dir_.file("out");
  ASSERT_EQ(mkfifo(dir_.file("fifo").c_str(), 0644), 0);
  struct swap_case {
    const char* name;
    std::vector<std::string> args;
    std::string names;    // piped to standard input
    std::string swapped;  // the output's name, in "out"
    std::string target;   // what a link at that name leads to, in the test's folder
    bool symbolic;        // a symbolic link, else a hard one
    std::string message;  // the run's last line
    int open = 1;         // the open of the name (no exclusive create) that the link comes before
  };
  const std::string html = out + "/a.html";
  const std::vector<std::string> piped_html = {"-pipe", "-dst", out, "-csv_to_html"};
  const swap_case cases[] = {
      {"piped, a file elsewhere", piped_html, "in/a.csv\n", "a.html", "victim.txt", false,
       "prob analyzing in/a.csv: opening " + html + ": it has other names (hard links)\n"},
      {"walked, a file elsewhere", {"-enumdir", "in", "-filter", "a.csv", "-dst", out, "-csv_to_json"}, "", "a.json",
       "victim.txt", false, "prob analyzing in/a.csv: opening " + out + "/a.json: it has other names (hard links)\n"},
      {"piped cleanup, an earlier source", {"-pipe", "-dst", out, "-no_whitespace"}, "in/a.csv\nin/b.csv\n", "b.csv",
       "in/a.csv", false, "prob analyzing in/b.csv: opening " + out + "/b.csv: it is another source of this run\n"},
      {"piped, a symbolic link elsewhere", piped_html, "in/a.csv\n", "a.html", "victim.txt", true,
       "prob analyzing in/a.csv: opening " + html + ": it is a symbolic link\n"},
      {"piped, a FIFO elsewhere", piped_html, "in/a.csv\n", "a.html", "fifo", false,
       "prob analyzing in/a.csv: opening " + html + ": it is a FIFO\n"},
      // A symbolic link at any output's name is refused as one: these are the source's other names.
      {"one source, its -dst file", {"-src", "in/a.csv", "-dst", html, "-csv_to_html"}, "", "a.html", "in/a.csv", false,
       "prob analyzing in/a.csv: it is its own output file\n"},
      {"one source, its -out file", {"-src", "in/a.csv", "-out", out + "/results.txt", "-csv_to_json"}, "",
       "results.txt", "in/a.csv", false, "prob analyzing in/a.csv: it is the results file of this run\n", 2},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    put_fixture("registry_groups.csv", "in/a.csv");
    put_fixture("no_banner.csv", "in/b.csv");
    e2e::write_file(dir_.file("victim.txt"), "case notes\n");
    // An output from an earlier run stands at the name, so that the run opens what stands there.
    e2e::write_file(dir_.file("out/" + c.swapped), "an earlier document\n");
    const std::string target = dir_.file(c.target);
    const std::string before = c.target == "fifo" ? std::string() : get(c.target);
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = c.names;
    options.stdin_given = !c.names.empty();
    options.environment = e2e::fault_shim_environment(
        dir_.file("no_faults"), {"TELVAR_FAULT_SWAP_NAME=" + out + "/" + c.swapped, "TELVAR_FAULT_SWAP_TO=" + target,
                                 "TELVAR_FAULT_SWAP_NTH=" + std::to_string(c.open),
                                 std::string("TELVAR_FAULT_SWAP_SYMBOLIC=") + (c.symbolic ? "1" : "0")});
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_TRUE(run.err.ends_with(c.message)) << run.err;
    // The link was put in: the shim did its part.
    struct stat at_name = {};
    struct stat linked = {};
    EXPECT_TRUE(c.symbolic ? std::filesystem::is_symlink(out + "/" + c.swapped)
                           : stat((out + "/" + c.swapped).c_str(), &at_name) == 0 &&
                                 stat(target.c_str(), &linked) == 0 && at_name.st_ino == linked.st_ino);
    if (c.target != "fifo") {
      EXPECT_TRUE(get(c.target) == before) << c.target << " changed";
    }
  }
}

// A folder the walk cannot read (its modes keep the user out) hides the sources in it: the walk
// names it and goes on, and the run ends with 255 as for a source that failed. A folder below
// the depth the walk goes to is never read, and says nothing. Run as a user the modes bind.
TEST_F(file_loop, EnumdirNamesAFolderItCannotRead) {
  if (geteuid() == 0 && e2e::telvar_for_other_users().empty()) {
    GTEST_SKIP() << "no folder that user " << e2e::other_user << " can enter could be made for a copy of telvar";
  }
  put_fixture("no_banner.csv", "in/good.csv");
  put_fixture("no_banner.csv", "in/WS-9/hidden.csv");
  put_fixture("no_banner.csv", "in/sub/deeper/WS-3/deep.csv");
  std::filesystem::create_directories(dir_.file("out"));
  const auto open_to_all = std::filesystem::perms::all;
  using std::filesystem::perms;
  const perms readable = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec;
  std::filesystem::permissions(dir_.path(), open_to_all);
  std::filesystem::permissions(dir_.file("out"), open_to_all);
  struct walk_case {
    const char* name;
    std::vector<std::string> args;
    std::string locked;   // the folder the user may not read
    std::string message;  // what the run says of it; empty: nothing
    std::vector<std::string> written;  // the outputs
  };
  const walk_case cases[] = {
      {"a subfolder", {"-num_subdirs", "1"}, "in/WS-9", "prob reading folder in/WS-9: Permission denied\n",
       {"good.html"}},
      {"a subfolder deeper down", {"-num_subdirs", "3"}, "in/sub/deeper/WS-3",
       "prob reading folder in/sub/deeper/WS-3: Permission denied\n", {"good.html", "hidden.html"}},
      {"the folder walked", {}, "in", "prob reading folder in: Permission denied\n", {}},
      {"below the depth walked", {"-num_subdirs", "1"}, "in/sub/deeper", "", {"good.html", "hidden.html"}},
  };
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& file : listing("out")) std::filesystem::remove(dir_.file("out/" + file));
    std::filesystem::permissions(dir_.file(c.locked), std::filesystem::perms::none);
    std::vector<std::string> args = {"-enumdir", "in"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    for (const char* more : {"-dst", "out", "-csv_to_html", "-quiet"}) args.push_back(more);
    e2e::run_options options;
    options.cwd = dir_.path();
    options.drop_root = true;
    const e2e::run_result run = run_telvar(args, options);
    std::filesystem::permissions(dir_.file(c.locked), readable);
    EXPECT_EQ(run.status, c.message.empty() ? 0 : 255) << run.err;
    if (!c.message.empty()) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(run.err.find("prob"), c.message.empty() ? std::string::npos : run.err.find(c.message)) << run.err;
    EXPECT_EQ(listing("out"), c.written);
  }
}

// Beside "-sqlite" a loop writes every document into one stream, "-out" or standard output. A
// source refused for its header rows puts nothing there, so that a loop whose every source is
// refused leaves "-out" byte for byte (no "{}" or closed page of a refused source after what it
// held); documents of any length reach it whole, what it held gone (kept before them with
// "-append").
TEST_F(file_loop, DocumentsBesideADatabaseGoIntoTheResultsStreamWhole) {
  put_fixture("header_below_minimum.csv", "short.csv");
  put_fixture("header_below_minimum.csv", "in/short.csv");
  put_fixture("registry_groups.csv", "a.csv");
  // Longer than the stream's buffer, so that the first of it leaves before the run ends. Its
  // groups are titled: a document reads the same in the loop as alone.
  std::string big = e2e::fixture("registry_groups.csv");
  for (int i = 0; i < 8000; ++i) big += "Services\\svc" + std::to_string(i) + ",ImagePath,C:\\svc.exe\n";
  e2e::write_file(dir_.file("big.csv"), big);
  ASSERT_EQ(run({"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}).status, 0);
  // Each document as a conversion of its source alone writes it.
  const auto document = [this](const std::string& source, const char* action) {
    const e2e::run_result alone = run({"-src", source, action, "-quiet"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    return alone.out;
  };
  const std::string refused = "prob analyzing short.csv: no header row with enough columns\n";
  const std::string stood = "results of an earlier run\n";
  struct stream_case {
    const char* name;
    std::vector<std::string> args;  // after the loop's "-sqlite case.db"
    std::string names;              // piped
    const char* results;            // the "-out" file; null: standard output
    bool results_stood;             // the "-out" file held `stood` before the run
    std::string expected;           // what the results hold after the run
    int status;
    std::string err;
  };
  const std::string big_json = document("big.csv", "-csv_to_json");
  const stream_case cases[] = {
      {"every source refused, -out stood", {"-pipe", "-csv_to_json", "-out", "r.txt"}, "short.csv\n", "r.txt", true,
       stood, 255, "analyzing short.csv\n" + refused},
      {"every source refused, pages", {"-pipe", "-csv_to_html", "-out", "r.txt"}, "short.csv\n", "r.txt", true, stood,
       255, "analyzing short.csv\n" + refused},
      {"every source refused, walked", {"-enumdir", "in", "-csv_to_html", "-out", "r.txt"}, "", "r.txt", true, stood,
       255, "analyzing in/short.csv\nprob analyzing in/short.csv: no header row with enough columns\n"},
      {"every source refused, standard output", {"-pipe", "-csv_to_json"}, "short.csv\n", nullptr, false, "", 255,
       "analyzing short.csv\n" + refused},
      {"a refused source between two others", {"-pipe", "-csv_to_html", "-out", "r.txt"}, "a.csv\nshort.csv\nbig.csv\n",
       "r.txt", true, document("a.csv", "-csv_to_html") + document("big.csv", "-csv_to_html"), 255,
       "analyzing a.csv\nanalyzing short.csv\n" + refused + "analyzing big.csv\n"},
      {"documents longer than the stream's buffer", {"-pipe", "-csv_to_json", "-out", "r.txt"}, "big.csv\nbig.csv\n",
       "r.txt", true, big_json + big_json, 0, "analyzing big.csv\nanalyzing big.csv\n"},
      {"documents after what stood, -append", {"-pipe", "-csv_to_json", "-out", "r.txt", "-append"},
       "big.csv\nshort.csv\n", "r.txt", true, stood + big_json, 255, "analyzing big.csv\nanalyzing short.csv\n" + refused},
      {"documents into standard output", {"-pipe", "-csv_to_json"}, "short.csv\nbig.csv\n", nullptr, false, big_json,
       255, "analyzing short.csv\n" + refused + "analyzing big.csv\n"},
      // A source of the run is never emptied: the documents follow what it held.
      {"the results file among the sources", {"-pipe", "-csv_to_json", "-out", "r.txt"}, "r.txt\nbig.csv\n", "r.txt",
       true, stood + big_json, 255, "prob analyzing r.txt: it is the results file of this run\nanalyzing big.csv\n"},
  };
  for (const stream_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.file("r.txt"));
    if (c.results_stood) e2e::write_file(dir_.file("r.txt"), stood);
    std::vector<std::string> args = {"-dst", "out", "-sqlite", "case.db", "-quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const e2e::run_result result = run(args, c.names, !c.names.empty());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (c.results != nullptr) {
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(get(c.results) == c.expected) << get(c.results).size() << " bytes, " << c.expected.size() << " expected";
    } else {
      EXPECT_TRUE(result.out == c.expected) << result.out.size() << " bytes, " << c.expected.size() << " expected";
    }
  }
}

// A folder's name may hold '\': a walk from it finds its files, as from any other folder.
TEST_F(file_loop, EnumdirWalksAFolderWhoseNameHoldsABackslash) {
  put_fixture("no_banner.csv", "case\\1/a.csv");
  const e2e::run_result run = this->run({"-enumdir", "case\\1", "-dst", "out", "-csv_to_html", "-quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "analyzing case\\1/a.csv\n");
  EXPECT_EQ(listing("out"), std::vector<std::string>{"a.html"});
}

}  // namespace
