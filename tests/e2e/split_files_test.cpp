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
#include <string>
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

// A "-dst" that is no folder: every group's file is reported and the run fails.
TEST_F(split_files, AnUnwritableDestinationFailsTheRun) {
  e2e::write_file(dir_.file("blocker"), "a file, not a folder\n");
  const e2e::run_result result =
      run({"-src", "split_sources/regkeys_a.csv", "-dst", "blocker/out", "-split_into_files", "-quiet"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "prob writing blocker/out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv: Not a directory\n"
            "prob writing blocker/out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv: Not a directory\n");
  EXPECT_EQ(e2e::read_file(dir_.file("blocker")), "a file, not a folder\n");
}

// One group's file cannot be made: it is reported once, the other groups are written, and the
// run ends with a failure.
TEST_F(split_files, AFileThatCannotBeMadeIsReportedOnce) {
  fs::create_directories(dir_.file("out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv"));
  const e2e::run_result result = run({"-pipe", "-dst", "out", "-split_into_files", "-quiet"},
                                     "split_sources/regkeys_a.csv\nsplit_sources/regkeys_b.csv\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            "analyzing split_sources/regkeys_a.csv\n"
            "analyzing split_sources/regkeys_b.csv\n"
            "prob writing out/dorvel.Run_keys-754ab6811d9db6a942ec561ff24a2f8c.csv: Is a directory\n");
  expect_folder_matches(dir_.file("out"), "blocked_group");
}

// A group's file on a full disk: its rows are written only when the file is closed, at the end of
// the run, and that failure is reported too.
TEST_F(split_files, AFullDiskIsReported) {
  fs::create_directories(dir_.file("out"));
  fs::create_symlink("/dev/full", dir_.file("out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv"));
  const e2e::run_result result =
      run({"-src", "split_sources/regkeys_a.csv", "-dst", "out", "-split_into_files", "-quiet"});
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            "prob writing out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv: No space left on device\n");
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
  const std::string refusal = "prob opening " + run_keys + " for writing, another run is writing it\n";
  std::string said;
  for (int waited_ms = 0; said.find(refusal) == std::string::npos; waited_ms += 10) {
    ASSERT_LT(waited_ms, 60000) << said;
    pollfd ready{run.err_reader, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(run.err_reader, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << said;
    said.append(buffer, static_cast<size_t>(got));
  }
  close(holder);
  const std::string second = "split_sources/regkeys_b.csv\n";
  ASSERT_EQ(write(run.stdin_writer, second.data(), second.size()), static_cast<ssize_t>(second.size()));
  const e2e::run_result result = e2e::wait_telvar(run);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(said + result.err, "analyzing split_sources/regkeys_a.csv\n" + refusal +
                                   "analyzing split_sources/regkeys_b.csv\nprob writing " + run_keys +
                                   ": another run is writing it\n");
  EXPECT_EQ(e2e::read_file(dir_.file(run_keys)), "an earlier file\n");
  const std::string services = "dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv";
  EXPECT_EQ(e2e::read_file(dir_.file("out/" + services)), e2e::read_file(expected_root + "/blocked_group/" + services));
}

}  // namespace
