/*
 * Checks qzportdir::stdin_stream_ex, a name source that hands out one file name per read() call.
 * The names come either from the lines of standard input after init_to_stdin, or from a
 * depth-first walk of a folder after init_to_enumdir. Standard input is swapped for a pipe by
 * piped_stdin, and the folder tree is built in a temp_folder; expected_walk works out the expected
 * walk order from listing_order. Names whose bytes are not valid UTF-8 never reach the caller:
 * they are gathered in refused_names and, when a cmd_params with diags on is given, written to its
 * log.
 */
#include "framework/cmdline/qz_name_source.h"

#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/cmdline/qz_filename_filter.h"
#include "tests/io/listing_order.h"
#include "tests/text/temp_folder.h"

namespace {

// Standard input replaced by a pipe that holds `data` and then ends. The test program may run
// with standard input closed; it is left closed again afterwards.
class piped_stdin {
 public:
  explicit piped_stdin(const std::string& data) {
    // dup returns -1 when descriptor 0 is closed; saved_ then stays negative and the destructor
    // closes 0 instead of restoring it.
    saved_ = dup(0);
    int ends[2];
    if (pipe(ends) != 0) return;
    // The data fits the pipe's buffer, so it is written whole before anything reads.
    if (write(ends[1], data.data(), data.size()) != static_cast<ssize_t>(data.size())) return;
    // Closing the write end lets a reader see end of input once the data is consumed; with it
    // open, a read past the data would block.
    close(ends[1]);
    // When standard input was closed, pipe takes descriptor 0 for the read end itself, so that end
    // must be neither duplicated nor closed.
    if (ends[0] != 0) {
      dup2(ends[0], 0);
      close(ends[0]);
    }
    reset_stdio();
  }
  ~piped_stdin() {
    // Puts back the descriptor held before construction, or closes 0 again when there was none, so
    // later tests find standard input as the program started with it.
    if (saved_ >= 0) {
      dup2(saved_, 0);
      close(saved_);
    } else {
      close(0);
    }
    reset_stdio();
  }

 private:
  // stdio keeps its end-of-input flag and any read-ahead from the previous descriptor.
  static void reset_stdio() {
    clearerr(stdin);
    __fpurge(stdin);
  }

  int saved_ = -1;
};

// Counts matches that may overlap, since each search restarts one byte after the last hit: "aaa"
// holds "aa" twice.
size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(StdinStreamEx, PipedNamesOnePerLine) {
  const std::string long_line(5000, 'n');
  struct row {
    const char* name;
    std::string input;
    bool strip;
    std::vector<std::string> names;
  };
  // A line longer than the read buffer comes back in pieces of at most 4095 bytes: 5000 'n' give
  // 4095 then 905, and the line end is stripped from the second piece. With strip, every trailing
  // CR and LF goes, so "x.csv" followed by CR CR LF yields "x.csv". An empty line still yields an
  // empty name, and a last line without an end is still returned.
  const std::vector<row> rows = {
      {"crlf, empty line, last line without end",
       "a.csv\r\n\r\nb.csv",
       true,
       {"a.csv", "", "b.csv"}},
      {"line ends kept without strip", "a.csv\r\nb.csv\n", false, {"a.csv\r\n", "b.csv\n"}},
      {"long line arrives in two pieces",
       long_line + "\r\nnext\n",
       true,
       {long_line.substr(0, 4095), long_line.substr(4095), "next"}},
      {"bare cr ends stripped", "x.csv\r\r\n", true, {"x.csv"}},
      {"utf-8 name", "/d/caf\xc3\xa9.csv\n", true, {"/d/caf\xc3\xa9.csv"}},
      {"no input", "", true, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    piped_stdin input(r.input);
    // With no parameters nothing is logged; refused lines are only collected.
    qzportdir::stdin_stream_ex source(nullptr);
    ASSERT_TRUE(source.init_to_stdin(true));
    std::vector<std::string> names;
    std::string name;
    while (source.read(name, r.strip)) names.push_back(name);
    EXPECT_EQ(names, r.names);
    // The read that finds no more names empties the output string, and further reads keep
    // returning false.
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(source.read(name, r.strip));
  }
}

// They are handed to the caller apart, as their bytes stand, for it to report.
TEST(StdinStreamEx, PipedLinesThatAreNotUtf8AreSkippedNeverCut) {
  temp_folder folder("qz_names");
  const std::string log_path = folder.file("diags.log");
  {
    // Standard input first: with it closed, the log would otherwise take descriptor 0.
    piped_stdin input("one.csv\n/d/bad\xff.csv\n/d/caf\xc3\xa9.csv\n/d/cut\xc3\n");
    // The log stream is owned by params, and the log file is read only after this block ends, when
    // params is destroyed and the stream flushed and closed.
    cmd_params params(0, false);
    params.diags_stream = std::make_unique<std::ofstream>(log_path);
    params.diags_on = 1;
    qzportdir::stdin_stream_ex source(&params);
    ASSERT_TRUE(source.init_to_stdin(true));
    std::vector<std::wstring> names;
    std::wstring name;
    while (source.read(name, true)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::wstring>{L"one.csv", L"/d/caf\u00e9.csv"}));
    // Refused lines keep their bytes as they stand, with only the line end stripped. A line ending
    // in an incomplete sequence is refused whole, not cut back to its valid part.
    EXPECT_EQ(source.refused_names, (std::vector<std::string>{"/d/bad\xff.csv", "/d/cut\xc3"}));
  }
  // One log line per refused name: two refusals give two.
  EXPECT_EQ(count_of(folder.get("diags.log"), "not valid UTF-8"), 2u);

  // Without params the lone incomplete byte is still skipped, and the lines around it come
  // through.
  piped_stdin input("a\n\xc3\nb\n");
  qzportdir::stdin_stream_ex source(nullptr);
  source.init_to_stdin(true);
  std::vector<std::string> names;
  std::string name;
  while (source.read(name, true)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
}


// The names a walk of folder yields, from each folder's listing order: its files in reverse
// order, then each subfolder within the depth, the one listed last first.
void expected_walk(const std::string& folder, unsigned level, unsigned max_level,
                   std::vector<std::string>& out) {
  const std::vector<listed_entry> entries = listing_order(folder);
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (!e->is_dir) out.push_back(folder + "/" + e->name);
  }
  // Level 0 is the root: with max_level 0 only the root's files are expected, and with 1 also
  // those of its direct subfolders.
  if (level + 1 > max_level) return;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
    if (e->is_dir) expected_walk(folder + "/" + e->name, level + 1, max_level, out);
  }
}

std::vector<std::string> walk(qzportdir::stdin_stream_ex& source) {
  std::vector<std::string> names;
  std::string name;
  while (source.read(name, true)) names.push_back(name);
  return names;
}

// Builds, under a fresh temp folder, the tree R with folders down to R/A/A2/A3 and folders whose
// names hold '*'. Each folder holds at least one file, and a symbolic link R/link_to_a points at
// R/A.
class EnumdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    root_ = folder_.file("R");
    // Parents precede their children in the list, so each mkdir finds its parent already made.
    for (const char* dir : {"R", "R/A", "R/B", "R/A/A2", "R/A/A2/A3", "R/*", "R/*/*", "R/a*b", "R/a"}) {
      mkdir(folder_.file(dir).c_str(), 0777);
    }
    for (const char* file : {"R/f1.csv", "R/f2.csv", "R/f3.txt", "R/A/a1.csv", "R/A/a2.csv",
                             "R/A/A2/deep.csv", "R/A/A2/A3/deeper.csv", "R/B/b1.csv",
                             "R/*/star.csv", "R/*/*/star_star.csv", "R/a*b/a_star_b.csv",
                             "R/a/a.csv"}) {
      folder_.put(file, "x");
    }
    // The link points at a folder, yet the walk is expected to report it as a single name and not
    // enter it.
    ASSERT_EQ(symlink(folder_.file("R/A").c_str(), folder_.file("R/link_to_a").c_str()), 0);
  }

  temp_folder folder_{"qz_enumdir"};
  std::string root_;
  // Left empty: the walks using it apply no filter.
  std::vector<filename_filter> no_filters_;
};

TEST_F(EnumdirTest, DepthFirstFilesBeforeSubfoldersLastSubfolderFirst) {
  // Depths 0 to 3 cut the tree at each level; 9 goes past the deepest folder, R/A/A2/A3 at level
  // 3, and must give the same as 3.
  for (unsigned max_level : {0u, 1u, 2u, 3u, 9u}) {
    SCOPED_TRACE(max_level);
    qzportdir::stdin_stream_ex source(nullptr);
    ASSERT_TRUE(source.init_to_enumdir(root_, max_level, no_filters_));
    std::vector<std::string> expected;
    expected_walk(root_, 0, max_level, expected);
    EXPECT_EQ(walk(source), expected);
  }
  std::vector<std::string> all;
  expected_walk(root_, 0, 9, all);
  // Folders whose names hold '*' are walked as named; a link to a folder is a file.
  for (const char* name : {"/R/*/*/star_star.csv", "/R/a*b/a_star_b.csv", "/R/link_to_a",
                           "/R/A/A2/A3/deeper.csv"}) {
    EXPECT_EQ(std::count(all.begin(), all.end(), folder_.path() + name), 1) << name;
  }
  // Thirteen names in all: four in R (three files and the link), two in R/A, and one in each of
  // the other seven folders.
  EXPECT_EQ(all.size(), 13u);
}

// A folder left out is not entered under any name; the rest of the walk is unchanged.
TEST_F(EnumdirTest, SkippedFolderIsNotEnteredUnderAnyName) {
  qzportdir::stdin_stream_ex source(nullptr);
  ASSERT_TRUE(source.init_to_enumdir(root_, 9, no_filters_));
  // skip_folder accepts only an existing folder: a file or a missing name gives false.
  EXPECT_FALSE(source.skip_folder(folder_.file("R/f1.csv")));
  EXPECT_FALSE(source.skip_folder(folder_.file("R/missing")));
  // The name goes through R/B and back up, yet the skip still hits R/A, so the folder is
  // recognised by what it is rather than by the text given.
  ASSERT_TRUE(source.skip_folder(folder_.file("R/B/../A")));
  std::vector<std::string> expected;
  expected_walk(root_, 0, 9, expected);
  // Every name under R/A goes, including those of R/A/A2 and R/A/A2/A3. R/link_to_a stays, since
  // its name does not start with R/A/.
  std::erase_if(expected, [&](const std::string& name) { return name.starts_with(folder_.file("R/A/")); });
  EXPECT_EQ(walk(source), expected);
}

TEST_F(EnumdirTest, FiltersAndWideNames) {
  std::vector<filename_filter> filters;
  std::string spec = "*.CSV";
  // Matching ignores case: "*.CSV" picks the two .csv files in R at depth 0 and leaves out f3.txt
  // and the link.
  parse_filename_filters(filters, spec);
  qzportdir::stdin_stream_ex source(nullptr);
  ASSERT_TRUE(source.init_to_enumdir(root_, 0u, filters));
  std::vector<std::string> expected;
  expected_walk(root_, 0, 0, expected);
  std::erase_if(expected, [](const std::string& p) { return !p.ends_with(".csv"); });
  EXPECT_EQ(walk(source), expected);
  EXPECT_EQ(expected.size(), 2u);

  // A second init on the same source starts a fresh walk; the wide root gives wide names, read
  // here with strip off.
  ASSERT_TRUE(source.init_to_enumdir(std::wstring(root_.begin(), root_.end()), 0u, filters));
  std::wstring name;
  std::vector<std::wstring> names;
  while (source.read(name, false)) names.push_back(name);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], std::wstring(expected[0].begin(), expected[0].end()));
  EXPECT_TRUE(name.empty());
}

// They are handed to the caller apart, and so are the folders the walk would have entered.
TEST_F(EnumdirTest, NamesThatAreNotUtf8AreSkippedAndLogged) {
  // Three names in R/B that are not valid UTF-8: a stray byte, a sequence cut short, and a folder.
  folder_.put("R/B/bad\xff.csv", "x");
  folder_.put("R/B/cut\xe2\x82.csv", "x");
  ASSERT_EQ(mkdir((root_ + "/B/sub\xfe").c_str(), 0755), 0);
  const std::string log_path = folder_.file("diags.log");
  {
    cmd_params params(0, false);
    params.diags_stream = std::make_unique<std::ofstream>(log_path);
    params.diags_on = 1;
    qzportdir::stdin_stream_ex source(&params);
    ASSERT_TRUE(source.init_to_enumdir(root_ + "/B", 0u, no_filters_));
    EXPECT_EQ(walk(source), (std::vector<std::string>{root_ + "/B/b1.csv"}));
    // Sorted first, because the listing order of the refused names is not fixed.
    std::sort(source.refused_names.begin(), source.refused_names.end());
    EXPECT_EQ(source.refused_names,
              (std::vector<std::string>{root_ + "/B/bad\xff.csv", root_ + "/B/cut\xe2\x82.csv"}));

    // Cleared by hand, so the count that follows covers the second walk only.
    source.refused_names.clear();
    ASSERT_TRUE(source.init_to_enumdir(root_ + "/B", 1u, no_filters_));
    walk(source);
    // At depth 1 the folder the walk would have entered is refused once, named with a closing '/'.
    EXPECT_EQ(std::count(source.refused_names.begin(), source.refused_names.end(), root_ + "/B/sub\xfe/"), 1);
  }
  // Six log lines across both walks, counted after params and its stream are gone.
  EXPECT_EQ(count_of(folder_.get("diags.log"), "not valid UTF-8"), 6u);
}

TEST_F(EnumdirTest, RootsThatGiveNothing) {
  qzportdir::stdin_stream_ex source(nullptr);
  // init_to_enumdir refuses an empty root and a root that is not valid UTF-8.
  EXPECT_FALSE(source.init_to_enumdir(std::string(), 1u, no_filters_));
  EXPECT_FALSE(source.init_to_enumdir(std::string("/tmp/\xff"), 1u, no_filters_));

  std::string name = "old";
  // A missing root is accepted; the first read finds nothing and empties the name that held "old".
  ASSERT_TRUE(source.init_to_enumdir(root_ + "/missing", 1u, no_filters_));
  EXPECT_FALSE(source.read(name, true));
  EXPECT_TRUE(name.empty());

  // A root written without any '/' is listed with '\' as separator and finds nothing.
  char saved[4096];
  // The working directory is changed so R can be reached by a relative name, and it is put back at
  // the end.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(folder_.path().c_str()), 0);
  ASSERT_TRUE(source.init_to_enumdir(std::string("R"), 0u, no_filters_));
  EXPECT_FALSE(source.read(name, true));
  ASSERT_TRUE(source.init_to_enumdir(std::string("./R"), 0u, no_filters_));
  EXPECT_TRUE(source.read(name, true));
  // Names keep the root as it was written, so they start with "./R/".
  EXPECT_EQ(name.rfind("./R/", 0), 0u);
  ASSERT_EQ(chdir(saved), 0);
}

TEST(StdinStreamEx, ClearResetsTheWalk) {
  qzportdir::stdin_stream_ex source(nullptr);
  // One default filter, only so that its copy into filters and its removal by clear can be seen.
  std::vector<filename_filter> filters(1);
  // The root need not exist: init only queues it as the single folder at level 0, its path kept as
  // written with the trailing slash.
  ASSERT_TRUE(source.init_to_enumdir(std::string("/x/"), 4u, filters));
  EXPECT_EQ(source.enumdir, 1);
  EXPECT_EQ(source.max_level, 4u);
  EXPECT_EQ(source.filters.size(), 1u);
  ASSERT_EQ(source.folders.size(), 1u);
  EXPECT_EQ(source.folders.back().path, L"/x/");
  EXPECT_EQ(source.folders.back().level, 0u);
  // clear empties the queue, the files and the filters, drops the walk flag and sets max_level
  // back to 1.
  source.clear();
  EXPECT_EQ(source.enumdir, 0);
  EXPECT_EQ(source.max_level, 1u);
  EXPECT_TRUE(source.filters.empty() && source.folders.empty() && source.files.empty());
  EXPECT_EQ(source.params, nullptr);
}

}  // namespace
