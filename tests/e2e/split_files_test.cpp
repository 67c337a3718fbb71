// "-split_into_files": the files a run leaves in its "-dst" folder, compared with the expected
// files in fixtures/split_expected/<case>/, and what it reports when a file cannot be written.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/telvar_process.h"

namespace {

namespace fs = std::filesystem;

const std::string expected_root = e2e::fixtures_dir + "/split_expected";

// The regular files of folder, by name.
std::map<std::string, std::string> read_folder(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = e2e::read_file(entry.path().string());
  }
  return files;
}

// Compares the files of folder with fixtures/split_expected/<name>/: the same names, the same
// bytes. Under TELVAR_UPDATE_EXPECTED=1 the folder's files become the expected ones instead.
void expect_folder_matches(const std::string& folder, const std::string& name) {
  const std::string expected_dir = expected_root + "/" + name;
  const std::map<std::string, std::string> actual = read_folder(folder);
  const char* update = std::getenv("TELVAR_UPDATE_EXPECTED");
  if (update && std::string(update) == "1") {
    fs::remove_all(expected_dir);
    fs::create_directories(expected_dir);
    for (const auto& [file, content] : actual) e2e::write_file(expected_dir + "/" + file, content);
    return;
  }
  const std::map<std::string, std::string> expected = read_folder(expected_dir);
  std::vector<std::string> actual_names;
  std::vector<std::string> expected_names;
  for (const auto& entry : actual) actual_names.push_back(entry.first);
  for (const auto& entry : expected) expected_names.push_back(entry.first);
  ASSERT_EQ(actual_names, expected_names) << "expected folder " << expected_dir;
  for (const auto& [file, content] : actual) EXPECT_EQ(content, expected.at(file)) << expected_dir << "/" << file;
}

// Reads what fd gives onto said until said holds text; false (a test failure said) after a minute
// or at the end of what fd gives.
bool read_until(int fd, const std::string& text, std::string& said) {
  for (int waited_ms = 0; said.find(text) == std::string::npos; waited_ms += 10) {
    EXPECT_LT(waited_ms, 60000) << said;
    if (waited_ms >= 60000) return false;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    EXPECT_GT(got, 0) << said;
    if (got <= 0) return false;
    said.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// Runs in a fresh folder holding copies of the split sources (split_sources/) and the samples
// (samples/), so that the "csv src" values are the relative paths given on the command line.
class split_files : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    fs::copy(e2e::fixtures_dir + "/split_sources", dir_.file("split_sources"));
    if (fs::exists(e2e::samples_dir)) fs::copy(e2e::samples_dir, dir_.file("samples"));
  }
  e2e::run_result run(const std::vector<std::string>& args, const std::string& names = "") {
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = names;
    options.stdin_given = !names.empty();
    return e2e::run_telvar(args, options);
  }

  temp_folder dir_{"telvar_split"};
};

TEST_F(split_files, SamplesSplitOneByOneAndPiped) {
  std::vector<std::string> samples;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir_.file("samples"), error)) {
    if (entry.path().extension() == ".csv") samples.push_back(entry.path().filename().string());
  }
  if (samples.empty()) GTEST_SKIP() << "no samples";
  std::sort(samples.begin(), samples.end());
  std::string names;
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    const std::string stem = fs::path(sample).stem().string();
    const e2e::run_result result =
        run({"-src", "samples/" + sample, "-dst", "out/" + stem, "-split_into_files", "-quiet"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    expect_folder_matches(dir_.file("out/" + stem), "samples/" + stem);
    names += "samples/" + sample + "\n";
  }
  const e2e::run_result piped = run({"-pipe", "-dst", "piped", "-split_into_files", "-quiet"}, names);
  EXPECT_EQ(piped.status, 0);
  expect_folder_matches(dir_.file("piped"), "samples_piped");
}

TEST_F(split_files, RunsAndTheirFiles) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string names;  // on standard input
    std::string err;
  };
  const row rows[] = {
      // Like groups of two sources share one file with one header line; each source's rows
      // carry its own provenance, a source without a banner empty values and its own separator.
      {"pipe_shared",
       {"-pipe", "-dst", "out", "-split_into_files", "-quiet"},
       "split_sources/regkeys_a.csv\nsplit_sources/plain.csv\nsplit_sources/regkeys_b.csv\n",
       "analyzing split_sources/regkeys_a.csv\n"
       "analyzing split_sources/plain.csv\n"
       "analyzing split_sources/regkeys_b.csv\n"},
      {"raw", {"-src", "split_sources/regkeys_a.csv", "-dst", "out", "-split_into_files", "-raw", "-quiet"}, "", ""},
      // Bodyfile and log2timeline-layout sources are grouped by their format, whatever tool
      // wrote them.
      {"grp_like_formats",
       {"-pipe", "-dst", "out", "-split_into_files", "-grp_like_formats", "-quiet"},
       "split_sources/mft_bodyfile.csv\nsplit_sources/reg_timeline.csv\nsplit_sources/usn_bodyfile.csv\n"
       "split_sources/etl_timeline.csv\n",
       "analyzing split_sources/mft_bodyfile.csv\n"
       "analyzing split_sources/reg_timeline.csv\n"
       "analyzing split_sources/usn_bodyfile.csv\n"
       "analyzing split_sources/etl_timeline.csv\n"},
      // Fields beyond a group's columns follow the provenance values; empty ones go. Rows
      // that lack fields get empty ones.
      {"surplus", {"-src", "split_sources/surplus.csv", "-dst", "out", "-split_into_files", "-quiet"}, "", ""},
      {"tab_separated", {"-src", "split_sources/tabbed.csv", "-dst", "out", "-split_into_files", "-quiet"}, "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(dir_.file("out"));
    const e2e::run_result result = run(r.args, r.names);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, r.err);
    expect_folder_matches(dir_.file("out"), r.name);
  }
}

// One source gives the same files whether "-src" names it or a "-pipe" list does: the same
// names, header lines, provenance values, and the same stand-in for the separator inside a
// quoted cell.
TEST_F(split_files, EitherRouteGivesTheSameFiles) {
  const char* const sources[] = {"regkeys_a.csv", "regkeys_b.csv", "surplus.csv", "tabbed.csv",
                                 "mft_bodyfile.csv", "etl_timeline.csv", "reg_timeline.csv"};
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string path = std::string("split_sources/") + source;
    const e2e::run_result named = run({"-src", path, "-dst", std::string("src/") + source, "-split_into_files", "-quiet"});
    EXPECT_EQ(named.status, 0) << named.err;
    const e2e::run_result listed = run({"-pipe", "-dst", std::string("pipe/") + source, "-split_into_files", "-quiet"},
                                       path + "\n");
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::map<std::string, std::string> files = read_folder(dir_.file(std::string("src/") + source));
    EXPECT_FALSE(files.empty());
    EXPECT_EQ(read_folder(dir_.file(std::string("pipe/") + source)), files);
  }
}

// A "-dst" that is no folder: every group's file is reported, and the source whose rows none of
// them took, and the run fails.
TEST_F(split_files, AnUnwritableDestinationFailsTheRun) {
  e2e::write_file(dir_.file("blocker"), "a file, not a folder\n");
  const e2e::run_result result =
      run({"-src", "split_sources/regkeys_a.csv", "-dst", "blocker/out", "-split_into_files", "-quiet"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "prob writing blocker/out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv: Not a directory\n"
            "prob writing blocker/out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv: Not a directory\n"
            "prob writing rows into blocker/out: no data row of split_sources/regkeys_a.csv was written\n");
  EXPECT_EQ(e2e::read_file(dir_.file("blocker")), "a file, not a folder\n");
}

// One group's file cannot be made: it is reported once, as it fails, the other groups are
// written, each source whose rows it did not take is named, and the run ends with a failure.
TEST_F(split_files, AFileThatCannotBeMadeIsReportedOnce) {
  fs::create_directories(dir_.file("out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv"));
  const e2e::run_result result = run({"-pipe", "-dst", "out", "-split_into_files", "-quiet"},
                                     "split_sources/regkeys_a.csv\nsplit_sources/regkeys_b.csv\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            "analyzing split_sources/regkeys_a.csv\n"
            "prob writing out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv: Is a directory\n"
            "prob writing rows into out: 2 data rows of split_sources/regkeys_a.csv were not written\n"
            "analyzing split_sources/regkeys_b.csv\n"
            "prob writing rows into out: no data row of split_sources/regkeys_b.csv was written\n");
  expect_folder_matches(dir_.file("out"), "blocked_group");
}

// A group's file on a full disk, written when the source ends: the file is reported, and so is
// the source, from the first of its rows that did not reach it. (A link to /dev/full at the
// file's name would be refused as a link: the test's library makes that file's disk full.)
TEST_F(split_files, AFullDiskIsReported) {
  fs::create_directories(dir_.file("out"));
  e2e::run_options options;
  options.cwd = dir_.path();
  options.environment = e2e::fault_shim_environment(dir_.file("out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv"),
                                                    {"TELVAR_FAULT_WRITE_BYTES=0"});
  const e2e::run_result result =
      e2e::run_telvar({"-src", "split_sources/regkeys_a.csv", "-dst", "out", "-split_into_files", "-quiet"}, options);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            "prob writing out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv: No space left on device\n"
            "prob writing rows into out: the rows of split_sources/regkeys_a.csv from data row 3 on were not written\n");
}

// The lines of a split source with three groups, each data row named by its source and number
// ("a#17") so that a test can tell which rows reached which file.
std::string numbered_source(const std::string& name, const std::vector<std::pair<std::string, int>>& groups) {
  std::string text =
      "dorvel - 64 ver: 1.31; (c) Quazel LLC\n"
      "License: L7c2 issued to Harbor County Digital Forensics Unit\n"
      "Run time: 2024-03-11 14:22:05; UTC\n"
      "cmd line: dorvel64 -hive /cases/a/SOFTWARE -csv;\n";
  int row = 0;
  for (const auto& [artifact, rows] : groups) {
    text += "----------------------------------------\nArtifact: " + artifact + "\ndate,time,key,detail\n";
    for (int i = 0; i < rows; ++i) {
      ++row;
      text += "2024-02-27,08:14:51," + name + "#" + std::to_string(row) + ",C:\\Windows\\System32\\task" +
              std::to_string(row) + ".exe " + std::string(500, 'p') + "\n";
    }
  }
  return text;
}

// The source ("a.csv") and number of a row of numbered_source as a split file holds it; false for
// its header line.
bool numbered_row(const std::string& line, std::string& source, unsigned long long& row) {
  const size_t key = line.find(',', line.find(',') + 1) + 1;
  const size_t mark = line.find('#', key);
  if (key == 0 || mark == std::string::npos || mark != key + 1) return false;
  source = line.substr(key, 1) + ".csv";
  row = std::stoull(line.substr(mark + 1, line.find(',', mark) - mark - 1));
  return true;
}

// What the run said of a source.
struct source_report {
  bool named = false;
  bool none_written = false;
  unsigned long long stopped_at = 0;  // 0: not stopped
  unsigned long long dropped = 0;
};

// A split file or disk that fails stops the source it fails in: the failed file is reported as it
// fails, and the source is named once with the first of its rows that reached no file and the
// files whose rows, taken, it left unwritten. A file that failed gets no row more in the run; a
// later source whose rows it refuses is named with their number. Under every failure the rows
// in the files are what the source's message says they are (compared with a run without faults),
// no file ends in part of a row, and no line is said twice.
TEST_F(split_files, AFailedFileNamesTheSourcesAndFilesItLeftShort) {
  using groups = std::vector<std::pair<std::string, int>>;
  // Rows of about 600 bytes: a group of 2500 is written on the writer thread, one of 400 or 500
  // in place.
  e2e::write_file(dir_.file("a.csv"), numbered_source("a", groups{{"Run keys", 2500}, {"Services", 400},
                                                                    {"Tasks", 2500}, {"Run keys", 400}}));
  e2e::write_file(dir_.file("b.csv"), numbered_source("b", groups{{"Services", 500}, {"Run keys", 500},
                                                                    {"Tasks", 500}}));
  // Groups that come back to files open already: their batches queue on the writer thread.
  e2e::write_file(dir_.file("c.csv"), numbered_source("c", groups{{"Run keys", 2500}, {"Tasks", 2500},
                                                                    {"Run keys", 2500}, {"Tasks", 2500},
                                                                    {"Run keys", 400}, {"Tasks", 2500}}));
  const std::vector<std::string> single = {"-src", "a.csv", "-dst", "out", "-split_into_files", "-quiet"};
  const std::vector<std::string> single_c = {"-src", "c.csv", "-dst", "out", "-split_into_files", "-quiet"};
  const std::vector<std::string> piped = {"-pipe", "-dst", "out", "-split_into_files", "-quiet"};
  const std::string names = "a.csv\nb.csv\n";
  // The files of runs without faults.
  for (const char* folder : {"whole_a", "whole_ab", "whole_c", "out"}) fs::remove_all(dir_.file(folder));
  ASSERT_EQ(run(single).status, 0);
  fs::rename(dir_.file("out"), dir_.file("whole_a"));
  ASSERT_EQ(run(piped, names).status, 0);
  fs::rename(dir_.file("out"), dir_.file("whole_ab"));
  ASSERT_EQ(run(single_c).status, 0);
  fs::rename(dir_.file("out"), dir_.file("whole_c"));
  // Their files, and the lines of each.
  struct whole_run {
    std::map<std::string, std::string> files;
    std::map<std::string, std::set<std::string>> lines;
  };
  std::map<std::string, whole_run> wholes;
  for (const char* folder : {"whole_a", "whole_ab", "whole_c"}) {
    whole_run& run_files = wholes[folder];
    run_files.files = read_folder(dir_.file(folder));
    for (const auto& [file, content] : run_files.files) {
      std::istringstream rows(content);
      for (std::string line; std::getline(rows, line);) run_files.lines[file].insert(line);
    }
  }
  unsigned long long a_bytes = 0;
  for (const auto& [file, content] : wholes["whole_a"].files) a_bytes += content.size();
  unsigned long long c_bytes = 0;
  for (const auto& [file, content] : wholes["whole_c"].files) c_bytes += content.size();

  struct fault_case {
    const char* name;
    bool pipe;
    long long write_bytes;  // the disk's room; -1: no such fault
    rlim_t size_limit;      // every file's; 0: none
    std::set<std::string> cut;         // the sources named
    std::set<std::string> incomplete;  // the groups whose files are named incomplete
    bool source_c = false;             // a run of c.csv alone
  } const cases[] = {
      // The rows of Services wait for the failed batch of Run keys: their file is never made,
      // so it is not named incomplete.
      {"the first write", false, 0, 0, {"a.csv"}, {}},
      {"a batch written in place, mid-source", false, 1650000, 0, {"a.csv"}, {}},
      {"a batch on the writer thread, mid-source", false, 2500000, 0, {"a.csv"}, {"Run_keys"}},
      {"the first batch at the file size limit", false, -1, 1 << 20, {"a.csv"}, {}},
      {"-pipe: the disk full from the first write", true, 0, 0, {"a.csv", "b.csv"}, {}},
      {"-pipe: the disk full during the later source", true, static_cast<long long>(a_bytes) + 450000, 0, {"b.csv"},
       {}},
      {"-pipe: a file the first source filled refuses the later one", true, -1, 1 << 20, {"a.csv", "b.csv"}, {}},
      {"-pipe: files filled in both sources", true, -1, 1650000, {"a.csv", "b.csv"}, {}},
      // The third batch fails with the two after it queued behind it: neither is written, and
      // the rows of the last group, read meanwhile, leave Tasks short.
      {"a batch with later batches queued behind it", false, static_cast<long long>(c_bytes * 6250 / 12400), 0,
       {"c.csv"}, {"Tasks"}, true},
  };
  const std::regex failed_line("prob writing (out/[^:]+): (.+)");
  const std::regex source_line(
      "prob writing rows into out: (?:no data row of (\\S+) was written|the rows of (\\S+) from data row ([0-9]+) "
      "on(?:, and ([0-9]+) before it,)? were not written|([0-9]+) data rows? of (\\S+) (?:was|were) not written)"
      "(?:; (.+) (?:is|are) incomplete)?");
  for (const fault_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.file("out"));
    fs::create_directories(dir_.file("out"));
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_text = c.pipe ? names : "";
    options.stdin_given = c.pipe;
    options.file_size_limit = c.size_limit;
    if (c.write_bytes >= 0)
      options.environment =
          e2e::fault_shim_environment(dir_.file("out") + "/", {"TELVAR_FAULT_WRITE_BYTES=" + std::to_string(c.write_bytes)});
    const e2e::run_result result = e2e::run_telvar(c.source_c ? single_c : c.pipe ? piped : single, options);
    EXPECT_EQ(result.status, 255) << result.err;

    // What the run said: each line once, each failed file once, each source at most once, each
    // file incomplete once and never also as failed.
    std::map<std::string, source_report> sources;
    std::set<std::string> failed;
    std::set<std::string> incomplete;
    std::set<std::string> said_lines;
    std::istringstream said(result.err);
    for (std::string line; std::getline(said, line);) {
      EXPECT_TRUE(said_lines.insert(line).second) << "said twice: " << line;
      std::smatch parts;
      if (line.rfind("analyzing ", 0) == 0) continue;
      if (std::regex_match(line, parts, failed_line) && line.rfind("prob writing rows into ", 0) != 0) {
        EXPECT_TRUE(failed.insert(parts[1]).second) << result.err;
        continue;
      }
      ASSERT_TRUE(std::regex_match(line, parts, source_line)) << line;
      const std::string source = parts[1].matched ? parts[1] : parts[2].matched ? parts[2] : parts[6];
      source_report& report = sources[source];
      EXPECT_FALSE(report.named) << source << " named twice:\n" << result.err;
      report.named = true;
      report.none_written = parts[1].matched;
      if (parts[3].matched) report.stopped_at = std::stoull(parts[3]);
      if (parts[4].matched) report.dropped = std::stoull(parts[4]);
      if (parts[5].matched) report.dropped = std::stoull(parts[5]);
      if (parts[7].matched) {
        const std::string list = std::regex_replace(parts[7].str(), std::regex(" and |, "), "\n");
        std::istringstream files(list);
        for (std::string file; std::getline(files, file);) {
          EXPECT_TRUE(incomplete.insert(file).second) << file << " named twice:\n" << result.err;
          EXPECT_TRUE(fs::exists(dir_.file(file))) << file << " named incomplete, yet never made:\n" << result.err;
          EXPECT_EQ(failed.count(file), 0u) << file << " named as failed and as incomplete:\n" << result.err;
        }
      }
    }
    std::set<std::string> named;
    for (const auto& [source, report] : sources) named.insert(source);
    EXPECT_EQ(named, c.cut) << result.err;
    std::set<std::string> incomplete_groups;  // "out/dorvel.<group>-<digest>.csv"
    const size_t group_at = std::string("out/dorvel.").size();
    for (const std::string& file : incomplete) incomplete_groups.insert(file.substr(group_at, file.find('-') - group_at));
    EXPECT_EQ(incomplete_groups, c.incomplete) << result.err;

    // Every line in a file is a whole line that the run without faults wrote there, once; the
    // rows present are those the messages leave there.
    const char* const whole_folder = c.source_c ? "whole_c" : c.pipe ? "whole_ab" : "whole_a";
    const std::map<std::string, std::string>& whole = wholes[whole_folder].files;
    std::map<std::string, std::set<std::string>>& whole_lines = wholes[whole_folder].lines;
    const std::map<std::string, std::string> written = read_folder(dir_.file("out"));
    std::map<std::string, std::map<unsigned long long, bool>> present;  // source -> row -> in its file
    std::map<std::string, std::set<std::string>> lines_of;              // file -> its lines
    std::string source;
    unsigned long long row = 0;
    for (const auto& [file, lines] : whole_lines) {
      for (const std::string& line : lines) {
        if (numbered_row(line, source, row)) present[source][row] = false;
      }
    }
    for (const auto& [file, content] : written) {
      SCOPED_TRACE(file);
      ASSERT_EQ(whole.count(file), 1u);
      size_t foreign = 0;
      size_t repeated = 0;
      std::istringstream rows(content);
      for (std::string line; std::getline(rows, line);) {
        if (whole_lines[file].count(line) == 0) ++foreign;
        if (!lines_of[file].insert(line).second) ++repeated;
        if (numbered_row(line, source, row)) present[source][row] = true;
      }
      EXPECT_EQ(foreign, 0u) << "lines the run without faults did not write";
      EXPECT_EQ(repeated, 0u) << "lines written twice";
      EXPECT_TRUE(content.empty() || content.back() == '\n') << "ends in part of a row";
    }
    const auto stopped_after = [&](const std::string& name, unsigned long long number) {
      const auto found = sources.find(name);
      return found != sources.end() &&
             (found->second.none_written || (found->second.stopped_at != 0 && number >= found->second.stopped_at));
    };
    for (const auto& [name, rows] : present) {
      SCOPED_TRACE(name);
      const source_report report = sources.count(name) != 0 ? sources.at(name) : source_report();
      unsigned long long missing_before = 0;
      unsigned long long written_after = 0;
      for (const auto& [number, in_file] : rows) {
        if (stopped_after(name, number)) {
          if (in_file) ++written_after;
        } else if (!in_file) {
          ++missing_before;
        }
      }
      EXPECT_EQ(written_after, 0u) << "rows from the stop on were written";
      EXPECT_EQ(missing_before, report.none_written ? 0 : report.dropped) << result.err;
    }
    // A file named incomplete lacks rows of the run without faults; one not named holds every row
    // but those of a stopped source from its stop on.
    for (const auto& [file, lines] : whole_lines) {
      SCOPED_TRACE(file);
      const std::string path = "out/" + file;
      bool lacks = false;
      size_t lacks_unsaid = 0;  // rows that no message says are missing
      for (const std::string& line : lines) {
        if (!numbered_row(line, source, row) || lines_of[file].count(line) != 0) continue;
        lacks = true;
        if (failed.count(path) == 0 && incomplete.count(path) == 0 && !stopped_after(source, row)) ++lacks_unsaid;
      }
      EXPECT_EQ(lacks_unsaid, 0u) << result.err;
      if (incomplete.count(path) != 0) {
        EXPECT_TRUE(lacks) << "named incomplete, yet whole";
      }
    }
  }
}

// A group's file that another program holds when the run first comes to it is left alone for
// the rest of the run, even when it is free again by the group's next rows: appended to then,
// it would hold a fragment of the group that the run said it did not write.
TEST_F(split_files, AFileRefusedOnceIsNotTriedAgainInTheRun) {
  const std::string run_keys = "out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv";
  fs::create_directories(dir_.file("out"));
  e2e::write_file(dir_.file(run_keys), "an earlier file\n");
  const int holder = open(dir_.file(run_keys).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  e2e::run_options options;
  options.cwd = dir_.path();
  options.stdin_held_open = true;
  options.err = e2e::stderr_to::pipe;
  e2e::started_telvar run = e2e::start_telvar({"-pipe", "-dst", "out", "-split_into_files", "-quiet"}, options);
  const std::string first = "split_sources/regkeys_a.csv\n";
  ASSERT_EQ(write(run.stdin_writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The file is released once the run has said it leaves it alone; then the next source, which
  // has rows of the same group, comes.
  const std::string refusal = "prob opening " + run_keys + " for writing: another run is writing it\n";
  std::string said;
  ASSERT_TRUE(read_until(run.err_reader, refusal, said));
  close(holder);
  const std::string second = "split_sources/regkeys_b.csv\n";
  ASSERT_EQ(write(run.stdin_writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  const e2e::run_result result = e2e::wait_telvar(run);
  EXPECT_EQ(result.status, 255);
  // The refusal is said once; each source whose rows it kept out is named.
  EXPECT_EQ(said + result.err, "analyzing split_sources/regkeys_a.csv\n" + refusal +
                                   "prob writing rows into out: 2 data rows of split_sources/regkeys_a.csv were not "
                                   "written\nanalyzing split_sources/regkeys_b.csv\nprob writing rows into out: no "
                                   "data row of split_sources/regkeys_b.csv was written\n");
  EXPECT_EQ(e2e::read_file(dir_.file(run_keys)), "an earlier file\n");
  const std::string services = "dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv";
  EXPECT_EQ(e2e::read_file(dir_.file("out/" + services)), e2e::read_file(expected_root + "/blocked_group/" + services));
}

// A run never empties a group's file: rows of an earlier run stay, and the new ones follow them, so
// that a second run of the same sources holds every row twice. The run says so once, counting the
// files that held rows before it; files it made itself, or found empty, are not counted.
TEST_F(split_files, ARunThatAppendsToEarlierFilesSaysSoOnce) {
  const std::string pair = "split_sources/regkeys_a.csv\nsplit_sources/regkeys_b.csv\n";
  const std::vector<std::string> piped = {"-pipe", "-dst", "out", "-split_into_files", "-quiet"};
  const std::string analyzed = "analyzing split_sources/regkeys_a.csv\nanalyzing split_sources/regkeys_b.csv\n";
  ASSERT_EQ(run(piped, pair).status, 0);
  const std::map<std::string, std::string> once = read_folder(dir_.file("out"));
  ASSERT_EQ(once.size(), 2u);
  const std::string run_keys = "dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv";
  ASSERT_EQ(once.count(run_keys), 1u);
  struct append_case {
    const char* name;
    void (*prepare)(const std::string& out, const std::string& run_keys);  // the folder before the run
    std::string note;
    size_t doubled;  // files that end up with their first run's rows twice
  } const cases[] = {
      {"a new folder", [](const std::string& out, const std::string&) { fs::remove_all(out); }, "", 0},
      {"the same sources again", [](const std::string&, const std::string&) {},
       "note: out already held 2 files of these groups; rows were appended\n", 2},
      {"one group's file left", [](const std::string& out, const std::string& keys) {
         for (const auto& entry : fs::directory_iterator(out))
           if (entry.path().filename() != keys) fs::remove(entry.path());
       },
       "note: out already held 1 file of these groups; rows were appended\n", 1},
      {"a group's file left empty", [](const std::string& out, const std::string& keys) {
         fs::remove_all(out);
         fs::create_directory(out);
         e2e::write_file(out + "/" + keys, "");
       },
       "", 0},
      {"files of other groups only", [](const std::string& out, const std::string&) {
         fs::remove_all(out);
         fs::create_directory(out);
         e2e::write_file(out + "/dorvel.Other-00000000000000000000000000000000.csv", "a,b\n1,2\n");
       },
       "", 0},
  };
  for (const append_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.file("out"));
    ASSERT_EQ(run(piped, pair).status, 0);
    c.prepare(dir_.file("out"), run_keys);
    const e2e::run_result again = run(piped, pair);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, analyzed + c.note);
    size_t doubled = 0;
    for (const auto& [name, content] : once) {
      const std::string now = e2e::read_file(dir_.file("out/" + name));
      const std::string rows = content.substr(content.find('\n') + 1);
      if (now == content + rows) ++doubled;
      else EXPECT_EQ(now, content) << name;
    }
    EXPECT_EQ(doubled, c.doubled);
  }
}

// A split file that a run appends to and that does not end in a line end ends in bytes that are
// no whole row (the start of a row that a run was stopped in while it wrote, or what another
// program left there): that piece is cut off, back to the file's last whole row, and said as
// what is known of it, before the new rows follow. A line end inside a quoted cell ends no row:
// the piece that holds one goes whole. A file that ends in a whole row, a quoted line end inside
// it, is appended to as it stands.
TEST_F(split_files, APieceOfARowLeftByAnEarlierRunIsCutOff) {
  // Its second row spans two lines.
  e2e::write_file(dir_.file("q.csv"), "a,b,c\n1,\"x\ny\",z\n2,q,r\n");
  const std::vector<std::string> args = {"-src", "q.csv", "-dst", "out", "-split_into_files", "-quiet"};
  ASSERT_EQ(run(args).status, 0);
  const std::map<std::string, std::string> fresh = read_folder(dir_.file("out"));
  ASSERT_EQ(fresh.size(), 1u);
  const std::string file = "out/" + fresh.begin()->first;
  const std::string& whole = fresh.begin()->second;
  const std::string rows = whole.substr(whole.find('\n') + 1);
  ASSERT_EQ(rows, "1,\"x\ny\",z\n2,q,r\n");
  struct piece_case {
    const char* name;
    std::string before;  // the file as an earlier run left it
    size_t cut;          // the bytes cut off its end
  } const cases[] = {
      {"the first cells of a row", whole + "3,p", 3},
      {"a quoted cell cut after its line end", whole + "3,\"m \"\"n\"\"\no", 12},
      {"the header line only in part", "a,b", 3},
      {"a note another program added without a line end", whole + "checked by J.", 13},
      {"a whole file", whole, 0},
  };
  for (const piece_case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::write_file(dir_.file(file), c.before);
    const e2e::run_result result = run(args);
    EXPECT_EQ(result.status, 0);
    const std::string kept = c.before.substr(0, c.before.size() - c.cut);
    // A file that keeps rows of the earlier run is appended to, and the run says so once.
    EXPECT_EQ(result.err, (c.cut == 0 ? std::string()
                                      : "note: " + file + " ended in " + std::to_string(c.cut) +
                                            " bytes that are not a whole row; they were cut off\n") +
                              (kept.empty() ? "" : "note: out already held 1 file of these groups; rows were appended\n"));
    EXPECT_EQ(e2e::read_file(dir_.file(file)), (kept.empty() ? whole : kept + rows));
  }
}

// A split run holds its "-dst" folder from its first source to its end and never makes it
// again: a folder removed between two sources of a "-pipe" run fails the sources still to come,
// named with the folder; one renamed keeps the rows of the run together where it went.
TEST_F(split_files, AFolderThatGoesAwayDuringTheRunIsNotMadeAgain) {
  e2e::write_file(dir_.file("q.csv"), "a,b,c\n1,\"x\ny\",z\n2,q,r\n");
  e2e::write_file(dir_.file("r.csv"), "a,b,c\n3,s,t\n4,u,v\n");
  struct away_case {
    const char* name;
    void (*go)(const std::string& folder, const std::string& moved);
    std::string said;  // after the last source's name
  } const cases[] = {
      {"removed", [](const std::string& folder, const std::string&) { fs::remove_all(folder); },
       "prob writing rows into out: the folder was removed while the run wrote into it; the rows it held are gone, "
       "and no more are written\nprob writing rows into out: no data row of r.csv was written\n"},
      {"renamed", [](const std::string& folder, const std::string& moved) { fs::rename(folder, moved); }, ""},
  };
  for (const away_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.file("out"));
    fs::remove_all(dir_.file("moved"));
    e2e::run_options options;
    options.cwd = dir_.path();
    options.stdin_held_open = true;
    options.err = e2e::stderr_to::pipe;
    e2e::started_telvar run = e2e::start_telvar({"-pipe", "-dst", "out", "-split_into_files"}, options);
    // The refusal of a missing source says that the first source has ended: the folder goes
    // while the run waits for the next name.
    const std::string first = "q.csv\nmissing.csv\n";
    ASSERT_EQ(write(run.stdin_writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::string said;
    ASSERT_TRUE(read_until(run.err_reader, "prob analyzing missing.csv\n", said));
    const std::map<std::string, std::string> before = read_folder(dir_.file("out"));
    ASSERT_EQ(before.size(), 1u);
    c.go(dir_.file("out"), dir_.file("moved"));
    const std::string last = "r.csv\n";
    ASSERT_EQ(write(run.stdin_writer, last.data(), last.size()), static_cast<ssize_t>(last.size()));
    const e2e::run_result result = e2e::wait_telvar(run);
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(said + result.err, "analyzing q.csv\nprob reading missing.csv, aborting: No such file or directory\n"
                                 "prob analyzing missing.csv\nanalyzing r.csv\n" + c.said);
    EXPECT_FALSE(fs::exists(dir_.file("out"))) << "the folder was made again";
    if (fs::exists(dir_.file("moved"))) {
      // The later source's untitled group is numbered on.
      const auto& [name, content] = *before.begin();
      const std::string later = "Group-2" + name.substr(std::string("Group-1").size());
      EXPECT_EQ(read_folder(dir_.file("moved")),
                (std::map<std::string, std::string>{
                    {name, content}, {later, content.substr(0, content.find('\n') + 1) + "3,s,t,,,,r.csv\n4,u,v,,,,r.csv\n"}}));
    }
  }
}

}  // namespace
