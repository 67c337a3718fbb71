#include "framework/io/qz_output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "tests/text/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class output_file : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dir_.put("victim.txt", "case notes\n");
    dir_.put("source.csv", "a,b\n1,2\n");
  }

  file_identity identity(const std::string& name) const {
    qz_platform::file_status status;
    EXPECT_TRUE(qz_platform::path_status(dir_.file(name), status));
    return identity_of(status);
  }

  temp_folder dir_{"qz_output_file"};
};

// What stands at an output's name before the open decides what the open does, on the file the
// open reached: nothing is made there (and only there), a regular file of one name is taken (and
// emptied where the rules say), anything else is refused and left exactly as it was, a FIFO
// without a wait. The same holds for a name in a folder held open.
TEST_F(output_file, WhatStandsAtTheNameIsJudgedOnTheOpenedFile) {
  struct judge_case {
    const char* name;
    std::function<void(const temp_folder&)> put;  // what stands at "out" before the open
    output_file_rules rules;
    output_open how;
    std::string cause{};    // refused, is_input
    int error = 0;          // failed
    bool made = false;      // the open made the file
    std::string content{};  // of "out" after an open that took it
  };
  run_files inputs;
  inputs.add(identity("source.csv"), "the source");
  const judge_case cases[] = {
      {"nothing", [](const temp_folder&) {}, {}, output_open::opened, "", 0, true, ""},
      {"a file, emptied", [](const temp_folder& d) { d.put("out", "earlier\n"); }, {}, output_open::opened, "", 0, false,
       ""},
      {"a file, kept", [](const temp_folder& d) { d.put("out", "earlier\n"); }, {.empty = false}, output_open::opened, "",
       0, false, "earlier\n"},
      {"a link to a file", [](const temp_folder& d) { fs::create_symlink(d.file("victim.txt"), d.file("out")); }, {},
       output_open::refused, "is a symbolic link"},
      {"a dangling link", [](const temp_folder& d) { fs::create_symlink(d.file("nowhere.txt"), d.file("out")); }, {},
       output_open::refused, "is a symbolic link"},
      {"a link to a device", [](const temp_folder& d) { fs::create_symlink("/dev/null", d.file("out")); },
       {.devices = true}, output_open::refused, "is a symbolic link"},
      {"a second name of a file", [](const temp_folder& d) { fs::create_hard_link(d.file("victim.txt"), d.file("out")); },
       {}, output_open::refused, "has other names (hard links)"},
      {"a second name of the source", [](const temp_folder& d) { fs::create_hard_link(d.file("source.csv"), d.file("out")); },
       {.inputs = &inputs}, output_open::is_input, "the source"},
      {"a FIFO", [](const temp_folder& d) { ASSERT_EQ(mkfifo(d.file("out").c_str(), 0644), 0); }, {}, output_open::failed,
       "", uni::fileio::refused_fifo},
      {"a folder", [](const temp_folder& d) { fs::create_directory(d.file("out")); }, {}, output_open::failed, "",
       EISDIR},
  };
  for (const bool in_folder : {false, true}) {
    for (const judge_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (in_folder ? ", in a folder held open" : ", by path"));
      fs::remove_all(dir_.file("out"));
      c.put(dir_);
      const std::string victim = dir_.get("victim.txt");
      uni::fileio file;
      made_file made;
      qz_platform::dir_handle folder;
      ASSERT_TRUE(folder.open_path(dir_.path(), true));
      const output_outcome opened = in_folder ? open_output_file_at(file, folder, "out", c.rules, &made)
                                              : open_output_file(file, dir_.file("out"), c.rules, &made);
      EXPECT_EQ(opened.how, c.how);
      EXPECT_EQ(opened.cause, c.cause);
      EXPECT_EQ(opened.error, c.error);
      EXPECT_EQ(made.is_set(), c.made);
      EXPECT_EQ(file.is_open(), c.how == output_open::opened);
      file.close();
      if (c.how == output_open::opened) {
        EXPECT_EQ(dir_.get("out"), c.content);
      }
      EXPECT_EQ(dir_.get("victim.txt"), victim);
      EXPECT_FALSE(fs::exists(dir_.file("nowhere.txt")));
      EXPECT_EQ(dir_.get("source.csv"), "a,b\n1,2\n");
    }
  }
}

// Every way an open ends is worded as one clause about the file, the reason a message gives
// after its own text and ": " ("prob opening x, aborting: it is a symbolic link"); the opens are
// real, so that a cause worded otherwise (a role where a rule stands, a noun for a verb) shows.
TEST_F(output_file, EveryOutcomeIsWordedAsAClauseAboutTheFile) {
  struct wording_case {
    const char* name;
    std::function<void(const temp_folder&)> put;  // what stands at "out" before the open
    output_file_rules rules;
    output_open how;
    std::string words;
  };
  run_files inputs;
  inputs.add(identity("source.csv"), "the source");
  const auto nothing = [](const temp_folder&) {};
  const wording_case cases[] = {
      {"opened", nothing, {}, output_open::opened, ""},
      {"one of the run's files", [](const temp_folder& d) { fs::create_hard_link(d.file("source.csv"), d.file("out")); },
       {.inputs = &inputs}, output_open::is_input, "it is the source"},
      {"a symbolic link", [](const temp_folder& d) { fs::create_symlink(d.file("victim.txt"), d.file("out")); }, {},
       output_open::refused, "it is a symbolic link"},
      {"a second name", [](const temp_folder& d) { fs::create_hard_link(d.file("victim.txt"), d.file("out")); }, {},
       output_open::refused, "it has other names (hard links)"},
      {"held by another open", [](const temp_folder& d) { d.put("out", "rows\n"); }, {}, output_open::busy,
       "another run is writing it"},
      {"a FIFO", [](const temp_folder& d) { ASSERT_EQ(mkfifo(d.file("out").c_str(), 0644), 0); }, {}, output_open::failed,
       "it is a FIFO"},
      {"a folder", [](const temp_folder& d) { fs::create_directory(d.file("out")); }, {}, output_open::failed,
       uni::fileio::error_text(EISDIR)},
  };
  std::set<output_open> worded;
  for (const wording_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.file("out"));
    c.put(dir_);
    int holder = -1;
    if (c.how == output_open::busy) {
      holder = open(dir_.file("out").c_str(), O_RDWR);
      ASSERT_GE(holder, 0);
      ASSERT_EQ(flock(holder, LOCK_EX), 0);
    }
    uni::fileio file;
    const output_outcome opened = open_output_file(file, dir_.file("out"), c.rules);
    if (holder >= 0) close(holder);
    EXPECT_EQ(opened.how, c.how);
    EXPECT_EQ(output_open_reason(opened), c.words);
    worded.insert(opened.how);
  }
  // A file that is no regular file, reached without a link: a device opened by its own name.
  uni::fileio device;
  EXPECT_EQ(output_open_reason(open_output_file(device, "/dev/null", {})), "it is no regular file");
  EXPECT_EQ(worded, (std::set<output_open>{output_open::opened, output_open::is_input, output_open::refused,
                                           output_open::busy, output_open::failed}));
}

// A device is written as it stands where the rules take one, and refused where they do not.
TEST_F(output_file, ADeviceIsTakenOnlyWhereTheRulesSay) {
  uni::fileio file;
  EXPECT_EQ(open_output_file(file, "/dev/null", {}).how, output_open::refused);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(open_output_file(file, "/dev/null", {.devices = true}).how, output_open::opened);
  EXPECT_TRUE(file.write("x", 1));
  // No one writer's: it opens for every caller.
  uni::fileio second;
  EXPECT_EQ(open_output_file(second, "/dev/null", {.devices = true}).how, output_open::opened);
}

// A file another open holds locked is left as it is: not emptied, not taken.
TEST_F(output_file, AFileAnotherOpenHoldsIsBusy) {
  dir_.put("out", "another run's rows\n");
  const int holder = open(dir_.file("out").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  uni::fileio file;
  EXPECT_EQ(open_output_file(file, dir_.file("out"), {}).how, output_open::busy);
  close(holder);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(dir_.get("out"), "another run's rows\n");
  // A file an output open made is held the same way.
  uni::fileio made;
  ASSERT_EQ(open_output_file(made, dir_.file("new"), {}).how, output_open::opened);
  EXPECT_EQ(open_output_file(file, dir_.file("new"), {}).how, output_open::busy);
  EXPECT_TRUE(made.write("x", 1));
  EXPECT_TRUE(made.close());
  EXPECT_EQ(open_output_file(file, dir_.file("new"), {}).how, output_open::opened);
  EXPECT_EQ(dir_.get("new"), "");
}

// A file the run made is removed through the folder it was made in, and only while its entry
// there is still that file: a folder moved away and another put at its name, or another file put
// at the entry, is left alone. The removal says which it was, and why a file made stays.
TEST_F(output_file, AMadeFileIsRemovedByItsIdentityInItsFolder) {
  struct removal_case {
    const char* name;
    std::function<void(const temp_folder&)> meanwhile;
    const char* removed;  // the file gone afterwards; null: none
    const char* kept;     // a file left as it was; null: none
    made_state state = made_state::removed;
    int error = 0;
  };
  const bool modes_bind = geteuid() != 0;
  const removal_case cases[] = {
      {"left as made", [](const temp_folder&) {}, "d/out", nullptr},
      {"its entry removed", [](const temp_folder& d) { fs::remove(d.file("d/out")); }, nullptr, nullptr,
       made_state::replaced},
      {"its folder shut to removals",
       [](const temp_folder& d) { fs::permissions(d.file("d"), fs::perms::owner_read | fs::perms::owner_exec); },
       modes_bind ? nullptr : "d/out", modes_bind ? "d/out" : nullptr,
       modes_bind ? made_state::kept : made_state::removed, modes_bind ? EACCES : 0},
      {"its folder moved, another one at its name",
       [](const temp_folder& d) {
         fs::rename(d.file("d"), d.file("moved"));
         fs::create_directory(d.file("d"));
         d.put("d/out", "");
       },
       "moved/out", "d/out"},
      {"its folder swapped for a link to another",
       [](const temp_folder& d) {
         fs::rename(d.file("d"), d.file("moved"));
         fs::create_directory(d.file("elsewhere"));
         d.put("elsewhere/out", "");
         fs::create_directory_symlink(d.file("elsewhere"), d.file("d"));
       },
       "moved/out", "elsewhere/out"},
      {"another file put at its entry",
       [](const temp_folder& d) {
         d.put("other", "");
         fs::rename(d.file("other"), d.file("d/out"));
       },
       nullptr, "d/out", made_state::replaced},
  };
  for (const removal_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"d", "moved", "elsewhere"}) {
      if (fs::exists(dir_.file(name))) fs::permissions(dir_.file(name), fs::perms::owner_all);
      fs::remove_all(dir_.file(name));
    }
    fs::create_directory(dir_.file("d"));
    uni::fileio file;
    made_file made;
    ASSERT_EQ(open_output_file(file, dir_.file("d/out"), {}, &made).how, output_open::opened);
    file.close();
    ASSERT_TRUE(made.is_set());
    EXPECT_EQ(made.path, dir_.file("d/out"));
    c.meanwhile(dir_);
    const made_outcome taken = made.take_away();
    EXPECT_EQ(taken.state, c.state);
    EXPECT_EQ(taken.error, c.error);
    EXPECT_EQ(made.remove(), false) << "removed once";
    if (c.removed != nullptr) {
      EXPECT_FALSE(fs::exists(dir_.file(c.removed)));
    }
    if (c.kept != nullptr) {
      EXPECT_TRUE(fs::exists(dir_.file(c.kept)));
    }
  }
  fs::permissions(dir_.file("d"), fs::perms::owner_all);
}

// A folder the user may enter and write but not list takes an output, and a folder made
// through one, as a write by path would: nothing is opened for reading on the way.
TEST_F(output_file, AFolderThatCannotBeListedTakesAnOutput) {
  if (geteuid() == 0) GTEST_SKIP() << "the folder's modes do not bind root";
  fs::create_directory(dir_.file("drop"));
  fs::permissions(dir_.file("drop"), fs::perms::owner_write | fs::perms::owner_exec);
  uni::fileio file;
  made_file made;
  EXPECT_EQ(open_output_file(file, dir_.file("drop/out"), {}, &made).how, output_open::opened);
  file.close();
  EXPECT_TRUE(made.remove());
  qz_platform::dir_handle folder;
  EXPECT_TRUE(open_folder_made(dir_.file("drop/inner/deeper"), folder));
  fs::permissions(dir_.file("drop"), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_directory(dir_.file("drop/inner/deeper")));
}

// Folders are made on the path as it is named: '\' and '"' are bytes of a name, a link the user
// made on the way is followed, and a file on the way stops it.
TEST_F(output_file, FoldersAreMadeOnThePathAsNamed) {
  fs::create_directory(dir_.file("real"));
  fs::create_directory_symlink(dir_.file("real"), dir_.file("via"));
  struct folder_case {
    const char* path;
    const char* made;  // the folder that stands afterwards; null: none is made
  };
  const folder_case cases[] = {
      {"sp\\lit", "sp\\lit"},
      {"a\"b/c", "a\"b/c"},
      {"x/./y//z/", "x/y/z"},
      {"via/inner", "real/inner"},
      {"victim.txt/inner", nullptr},
  };
  for (const folder_case& c : cases) {
    SCOPED_TRACE(c.path);
    qz_platform::dir_handle folder;
    const bool opened = open_folder_made(dir_.file(c.path), folder);
    EXPECT_EQ(opened, c.made != nullptr);
    if (c.made != nullptr) {
      EXPECT_TRUE(fs::is_directory(dir_.file(c.made)));
      qz_platform::file_status held;
      qz_platform::file_status named;
      ASSERT_TRUE(folder.status(held));
      ASSERT_TRUE(qz_platform::path_status(dir_.file(c.made), named));
      EXPECT_EQ(identity_of(held), identity_of(named));
    }
  }
  EXPECT_FALSE(fs::exists(dir_.file("sp")));
  EXPECT_FALSE(fs::exists(dir_.file("a")));
}

// A private file leaves no entry in its folder, whichever way it is made, and only its owner
// could have opened it while it had a name; a folder that is none makes no file.
TEST_F(output_file, APrivateFileLeavesNoEntryBehind) {
  fs::create_directory(dir_.file("tmp"));
  qz_platform::dir_handle tmp;
  ASSERT_TRUE(tmp.open_search(dir_.file("tmp")));
  const struct {
    const char* name;
    std::function<int()> make;
  } ways[] = {
      {"without a name", [this] { return open_unnamed_file(dir_.file("tmp")); }},
      {"named for a moment", [&tmp] { return open_briefly_named_file(tmp); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const int fd = way.make();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::is_empty(dir_.file("tmp")));
    struct stat status {};
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0077, 0u);
    EXPECT_EQ(status.st_nlink, 0u);
    char back[4] = {};
    EXPECT_EQ(pwrite(fd, "copy", 4, 0), 4);
    EXPECT_EQ(pread(fd, back, 4, 0), 4);
    EXPECT_EQ(std::string(back, 4), "copy");
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
  }
  EXPECT_EQ(open_unnamed_file(dir_.file("victim.txt")), -1);
  EXPECT_EQ(open_unnamed_file(dir_.file("missing")), -1);
  EXPECT_FALSE(fs::exists(dir_.file("missing")));
  EXPECT_EQ(fs::file_size(dir_.file("victim.txt")), 11u);
}

}  // namespace
