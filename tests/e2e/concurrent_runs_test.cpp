// Two runs at once never write one output file: while one run writes it, a second run that
// would write the same file is refused with a message and 255 and leaves it alone, and the first
// run's file comes out whole, as if it had run alone. Runs into one database share it: a run
// waits for another connection's write, and one that waits in vain stops there and says what
// it could not write.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/sqlite_store/shell_tools.h"

namespace {

class concurrent_runs : public testing::Test {
 protected:
  // A source large enough that the first run is still writing when it is stopped.
  static void SetUpTestSuite() {
    sources_ = new temp_folder("telvar_concurrent_src");
    std::ofstream out(sources_->file("big.csv"), std::ios::binary);
    out << "id,host,description\n";
    for (int i = 0; i < 400000; ++i) out << i << ",host-" << i % 13 << "," << std::string(i % 97, 'e') << "\n";
  }
  static void TearDownTestSuite() {
    delete sources_;
    sources_ = nullptr;
  }
  void SetUp() override {
    if (std::string(TELVAR_BINARY).empty()) GTEST_SKIP() << "telvar is not built";
    ASSERT_FALSE(dir_.path().empty());
    std::filesystem::create_symlink(sources_->file("big.csv"), dir_.file("x.csv"));
    e2e::write_file(dir_.file("small.csv"), "id,host,description\n1,h,d\n");
    std::string rows = "id,host,description\n";
    for (int i = 0; i < mid_rows; ++i) rows += std::to_string(i) + ",host-" + std::to_string(i % 13) + ",d\n";
    e2e::write_file(dir_.file("mid.csv"), rows);
  }

  e2e::run_options options(const std::string& names = "") const {
    e2e::run_options o;
    o.cwd = dir_.path();
    o.stdin_text = names;
    o.stdin_given = !names.empty();
    return o;
  }
  // Stops the run once the file has content; false when it ended before that.
  bool stop_while_writing(const e2e::started_telvar& run, const std::string& name) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    struct stat status {};
    while (stat(dir_.file(name).c_str(), &status) != 0 || status.st_size == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(run.pid, SIGSTOP);
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(run.pid), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
           info.si_code == CLD_STOPPED;
  }

  // Three batches of the database writer.
  static constexpr int mid_rows = 45000;
  static temp_folder* sources_;
  temp_folder dir_{"telvar_concurrent"};
};

temp_folder* concurrent_runs::sources_ = nullptr;

TEST_F(concurrent_runs, a_second_writer_of_one_output_is_refused) {
  // The split file of the sources' one group, named after their header.
  ASSERT_EQ(e2e::run_telvar({"-src", "small.csv", "-dst", "probe", "-split_into_files", "-quiet"}, options()).status, 0);
  const auto probe = std::filesystem::directory_iterator(dir_.file("probe"));
  ASSERT_NE(probe, std::filesystem::directory_iterator());
  const std::string group = "out/" + probe->path().filename().string();
  struct output_case {
    const char* name;
    std::vector<std::string> args;  // of both runs, after the source
    std::string output;             // the file both would write
    bool piped;                     // the source is piped rather than named by "-src"
    std::string message;            // the second run's
  } const cases[] = {
      {"a loop's file per source", {"-pipe", "-dst", "out", "-csv_to_json"}, "out/x.json", true,
       "analyzing x.csv\nprob opening out/x.json for writing: another run is writing it\n"},
      {"the -dst file", {"-dst", "out/x.json", "-csv_to_json"}, "out/x.json", false,
       "prob opening out/x.json for writing: another run is writing it\n"},
      {"the results file", {"-csv_to_json", "-out", "results.json"}, "results.json", false,
       "prob opening results file: results.json for writing: another run is writing it\n"},
      {"a split file", {"-dst", "out", "-split_into_files"}, group, false,
       "prob opening out for writing: another run is writing it\n"},
  };
  for (const output_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::create_directories(dir_.file("out"));
    std::filesystem::remove(dir_.file("results.json"));
    auto args_for = [&](const std::string& source) {
      std::vector<std::string> args = c.args;
      if (!c.piped) args.insert(args.begin(), {"-src", source});
      args.push_back("-quiet");
      return args;
    };
    e2e::started_telvar first = e2e::start_telvar(args_for("x.csv"), options(c.piped ? "x.csv\n" : ""));
    ASSERT_TRUE(stop_while_writing(first, c.output)) << "the first run ended before it could be stopped";
    const std::string written_so_far = e2e::read_file(dir_.file(c.output));
    const e2e::run_result second = e2e::run_telvar(args_for("small.csv"), options(c.piped ? "x.csv\n" : ""));
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.err, c.message);
    // Compared whole, without a diff of megabytes on failure.
    EXPECT_TRUE(e2e::read_file(dir_.file(c.output)) == written_so_far) << "the second run changed the output";
    kill(first.pid, SIGCONT);
    const e2e::run_result first_end = e2e::wait_telvar(first);
    EXPECT_EQ(first_end.status, 0) << first_end.err;

    // What the first run wrote is what it writes alone.
    const std::string output = e2e::read_file(dir_.file(c.output));
    std::filesystem::remove(dir_.file(c.output));
    const e2e::run_result alone = e2e::run_telvar(args_for("x.csv"), options(c.piped ? "x.csv\n" : ""));
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(output == e2e::read_file(dir_.file(c.output))) << "the output differs from that of a run alone";
  }
}

// An exclusive lock on a file or folder, as another program holds it, for as long as the object
// lives; held() is false when it could not be taken.
class held_lock {
 public:
  explicit held_lock(const std::string& path) : descriptor_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ >= 0 && flock(descriptor_, LOCK_EX | LOCK_NB) != 0) release();
  }
  ~held_lock() { release(); }
  held_lock(const held_lock&) = delete;
  held_lock& operator=(const held_lock&) = delete;
  bool held() const { return descriptor_ >= 0; }
  void release() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

// Every file under folder by its path there, with its bytes.
std::map<std::string, std::string> folder_contents(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? e2e::read_file(entry.path().string()) : std::string("<folder>");
  }
  return files;
}

// A split run writes its whole "-dst" folder as one output: while another run or program
// holds the folder, a split run into it is refused before it writes a row, whatever its
// sources and however the folder is named, and every file there stays as it was. In the last
// case the holder is a split run stopped while it writes the second group of the refused
// run's source: a run that locked file by file wrote its first group before it met that one.
TEST_F(concurrent_runs, a_split_run_into_a_folder_in_use_changes_nothing) {
  std::filesystem::copy_file(e2e::fixtures_dir + "/split_sources/regkeys_a.csv", dir_.file("regkeys.csv"));
  std::filesystem::create_directories(dir_.file("in"));
  std::filesystem::copy_file(e2e::fixtures_dir + "/split_sources/regkeys_a.csv", dir_.file("in/regkeys.csv"));
  std::filesystem::create_directory_symlink("out", dir_.file("link"));
  // The banner and second group of regkeys.csv with rows enough for a run to be stopped while
  // it writes them.
  {
    const std::string source = e2e::read_file(dir_.file("regkeys.csv"));
    std::ofstream out(dir_.file("services.csv"), std::ios::binary);
    out << source.substr(0, source.find("Artifact: Run keys")) << "Artifact: Services\nRegistry key: S\n"
        << "date,time,service name,image path\n";
    for (int i = 0; i < 400000; ++i)
      out << "2024-03-02,22:41:12,svc" << i << "," << std::string(i % 97, 'p') << "\n";
  }
  const std::string busy = "prob opening out for writing: another run is writing it\n";
  struct folder_case {
    const char* name;
    std::vector<std::string> args;
    std::string names;    // on standard input
    bool stopped_holder;  // held by a split run stopped while it writes, else by the test's lock
    std::string message;
  } const cases[] = {
      {"-src", {"-src", "regkeys.csv", "-dst", "out"}, "", false, busy},
      {"-src -raw", {"-src", "regkeys.csv", "-dst", "out", "-raw"}, "", false, busy},
      {"-pipe", {"-pipe", "-dst", "out"}, "regkeys.csv\nsmall.csv\n", false,
       "analyzing regkeys.csv\nprob opening out for writing: another run is writing it\n"
       "analyzing small.csv\nprob writing rows into out: no data row of small.csv was written\n"},
      {"-enumdir", {"-enumdir", "in", "-dst", "out"}, "", false, "analyzing in/regkeys.csv\n" + busy},
      {"the folder through a link", {"-src", "regkeys.csv", "-dst", "link"}, "", false,
       "prob opening link for writing: another run is writing it\n"},
      {"a split run writing", {"-src", "regkeys.csv", "-dst", "out"}, "", true, busy},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::create_directory(dir_.file("out"));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-split_into_files", "-quiet"});
    e2e::started_telvar holder_run;
    std::unique_ptr<held_lock> holder;
    if (c.stopped_holder) {
      holder_run = e2e::start_telvar({"-src", "services.csv", "-dst", "out", "-split_into_files", "-quiet"}, options());
      ASSERT_TRUE(stop_while_writing(holder_run, "out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv"))
          << "the first run ended before it could be stopped";
    } else {
      // The files of an earlier run, which a second run would append to.
      ASSERT_EQ(e2e::run_telvar(args, options(c.names)).status, 0);
      e2e::write_file(dir_.file("out/notes.txt"), "not telvar's\n");
      holder = std::make_unique<held_lock>(dir_.file("out"));
      ASSERT_TRUE(holder->held());
    }
    const std::map<std::string, std::string> before = folder_contents(dir_.file("out"));
    const e2e::run_result refused = e2e::run_telvar(args, options(c.names));
    EXPECT_EQ(refused.status, 255);
    EXPECT_EQ(refused.err, c.message);
    EXPECT_TRUE(folder_contents(dir_.file("out")) == before) << "the refused run changed the folder";
    if (c.stopped_holder) {
      kill(holder_run.pid, SIGCONT);
      const e2e::run_result first_end = e2e::wait_telvar(holder_run);
      EXPECT_EQ(first_end.status, 0) << first_end.err;
    }
  }
}

// The folder stays held from the run's first source to its end, also between the sources of a
// loop, when every split file of the source before is closed.
TEST_F(concurrent_runs, a_split_run_holds_its_folder_to_its_end) {
  std::filesystem::copy_file(e2e::fixtures_dir + "/split_sources/regkeys_a.csv", dir_.file("regkeys.csv"));
  e2e::run_options held_open = options();
  held_open.stdin_held_open = true;
  e2e::started_telvar run =
      e2e::start_telvar({"-pipe", "-dst", "out", "-split_into_files", "-quiet"}, held_open);
  const std::string file = "out/dorvel.Services-f4afda7a70966ae0482af1dc551cf170.csv";
  ASSERT_EQ(write(run.stdin_writer, "regkeys.csv\n", 12), 12);
  // The first source's last group is written, in one piece, when the source ends; its rows end
  // with their source's name.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (e2e::read_file(dir_.file(file)).find("regkeys.csv\n") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the first source was never written";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(held_lock(dir_.file("out")).held()) << "the folder was free between two sources";
  ASSERT_EQ(write(run.stdin_writer, "small.csv\n", 10), 10);
  const e2e::run_result end = e2e::wait_telvar(run);
  EXPECT_EQ(end.status, 0) << end.err;
  EXPECT_TRUE(held_lock(dir_.file("out")).held());
}

// Another connection holds the database's write lock (as a second run or a user's sqlite3
// shell writing would) when the run comes to write. Held for less than the run's wait, the run
// waits and stores every row; held past it, the run stops at the batch that could not be
// written, leaves none of its rows after it, ends 255 and says which rows are not in the
// database.
TEST_F(concurrent_runs, a_database_another_connection_writes_is_waited_for) {
  // A write lock leaves the database readable; an exclusive one (another connection's commit)
  // keeps the run from even reading it as it opens it.
  struct lock_case {
    const char* name;
    const char* begin;
    bool held_past_the_wait;
    const char* message;
  } const cases[] = {
      {"write lock held for a moment", "begin immediate;", false, ""},
      {"write lock held past the wait", "begin immediate;", true,
       "prob writing rows into case.db: no data row of mid.csv was stored: database is locked\n"},
      {"exclusive lock held for a moment", "begin exclusive;", false, ""},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = dir_.file("case.db");
    std::filesystem::remove(db);
    ASSERT_EQ(e2e::run_telvar({"-src", "small.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options()).status, 0);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &other), SQLITE_OK);
    // Its commit waits for the run's reads to end, as the run waits for its write.
    sqlite3_busy_timeout(other, 10000);
    ASSERT_EQ(sqlite3_exec(other, c.begin, nullptr, nullptr, nullptr), SQLITE_OK);
    e2e::started_telvar run = e2e::start_telvar({"-src", "mid.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options());
    e2e::run_result result;
    if (c.held_past_the_wait) {
      result = e2e::wait_telvar(run);
      sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ASSERT_EQ(sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr), SQLITE_OK);
      result = e2e::wait_telvar(run);
    }
    sqlite3_close(other);
    const std::vector<std::string> stored =
        db_rows(db, "select count(*) from metadata where file_other = 'mid.csv';");
    if (c.held_past_the_wait) {
      EXPECT_EQ(result.status, 255);
      EXPECT_EQ(result.err, c.message);
      EXPECT_EQ(stored, std::vector<std::string>{"0"});
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, c.message);
      EXPECT_EQ(db_rows(db, "select sum(row_data_end - row_data_start + 1) from metadata where file_other = 'mid.csv';"),
                std::vector<std::string>{std::to_string(mid_rows)});
    }
    expect_whole(db);
  }
}

}  // namespace
