/*
 * Tests the platform layer over POSIX file calls. It covers status records taken by path, by link
 * and by descriptor, and three ways of asking whether two paths reach one file: same_file,
 * same_place and same_place_or_companion. It also covers a read-only open, a folder handle whose
 * operations stay inside the folder it opened, block device sizes and the running program's path.
 * gtest builds a fresh fixture for each TEST_F, so each test starts with a new temporary folder
 * holding only data.bin with ten bytes. The expected size of 10 and every inode comparison rest on
 * that one file.
 */
#include "framework/io/qz_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/text/temp_folder.h"

namespace {

// dir_ and file_ are initialised from folder_ in declaration order, so folder_ must stay declared
// above them. SetUp fails the test at once when the temporary folder could not be made.
class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    folder_.put("data.bin", "0123456789");
  }
  temp_folder folder_{"qz_platform"};
  const std::string dir_ = folder_.path();
  const std::string file_ = folder_.file("data.bin");
};

// path_status follows links as stat does. Each field is compared with the matching stat field,
// timestamps in whole seconds, so a field copied from the wrong member shows.
TEST_F(PlatformTest, PathStatusMatchesStatAndGivesBirthTime) {
  qz_platform::file_status status;
  ASSERT_TRUE(qz_platform::path_status(file_, status));
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(status.inode, st.st_ino);
  EXPECT_EQ(status.size, 10);
  EXPECT_TRUE(status.is_regular());
  EXPECT_EQ(status.mode, st.st_mode);
  EXPECT_EQ(status.link_count, 1u);
  EXPECT_EQ(status.modify_seconds, st.st_mtim.tv_sec);
  EXPECT_EQ(status.change_seconds, st.st_ctim.tv_sec);
  EXPECT_EQ(status.access_seconds, st.st_atim.tv_sec);
  // Birth time: 0 where the file system keeps none, else close to now.
  if (status.birth_seconds != 0) {
    // The absolute difference allows the clock to be either side of the birth time; ten minutes of
    // slack covers a slow run.
    EXPECT_LE(std::llabs(status.birth_seconds - time(nullptr)), 600);
  }

  // The same record is reused: a second successful call must overwrite every field, and a folder
  // answers is_directory but not is_regular.
  ASSERT_TRUE(qz_platform::path_status(dir_, status));
  EXPECT_TRUE(status.is_directory());
  EXPECT_FALSE(status.is_regular());
}

// Each failing call starts from a filled record, so zeroed fields prove the call cleared it
// instead of leaving stale values. A missing file, an empty path and descriptor -1 all fail the
// same way.
TEST_F(PlatformTest, FailuresClearTheRecord) {
  qz_platform::file_status status;
  ASSERT_TRUE(qz_platform::path_status(file_, status));
  EXPECT_FALSE(qz_platform::path_status(dir_ + "/missing", status));
  EXPECT_EQ(status.inode, 0u);
  EXPECT_EQ(status.size, 0);
  EXPECT_EQ(status.mode, 0u);

  ASSERT_TRUE(qz_platform::path_status(file_, status));
  EXPECT_FALSE(qz_platform::path_status("", status));
  EXPECT_EQ(status.inode, 0u);

  ASSERT_TRUE(qz_platform::path_status(file_, status));
  EXPECT_FALSE(qz_platform::descriptor_status(-1, status));
  EXPECT_EQ(status.inode, 0u);
}

TEST_F(PlatformTest, LinkStatusDoesNotFollowTheLink) {
  std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
  qz_platform::file_status followed, itself;
  ASSERT_TRUE(qz_platform::path_status(link, followed));
  ASSERT_TRUE(qz_platform::link_status(link, itself));
  EXPECT_TRUE(followed.is_regular());
  EXPECT_EQ(followed.size, 10);
  // Only the type bits are compared, with the permission bits masked off.
  EXPECT_EQ(itself.mode & qz_platform::mode_type_mask, qz_platform::mode_link);
  // A link has its own inode, so a different inode proves link_status described the link and not
  // its target.
  EXPECT_NE(itself.inode, followed.inode);
}

// The guard that keeps a source from being opened for writing as a results file.
TEST_F(PlatformTest, SameFileFollowsLinksAndNeedsBothFilesToExist) {
  // other.bin holds the same ten bytes as data.bin, so its false result shows same_file compares
  // identity, not content.
  folder_.put("other.bin", "0123456789");
  ASSERT_EQ(symlink(file_.c_str(), (dir_ + "/soft").c_str()), 0);
  ASSERT_EQ(link(file_.c_str(), (dir_ + "/hard").c_str()), 0);
  struct {
    const char* name;
    std::string first, second;
    bool same;
  } const cases[] = {
      {"one path", file_, file_, true},
      {"another spelling", file_, dir_ + "/./data.bin", true},
      {"symbolic link", dir_ + "/soft", file_, true},
      {"hard link", file_, dir_ + "/hard", true},
      {"equal content, other file", file_, folder_.file("other.bin"), false},
      {"second missing", file_, dir_ + "/missing", false},
      // Two failed look-ups leave equal cleared records; that is no match.
      {"both missing", dir_ + "/missing", dir_ + "/missing", false},
      {"empty paths", "", "", false},
  };
  // Each pair is checked in both orders, so the answer must not depend on argument order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz_platform::same_file(c.first, c.second), c.same);
    EXPECT_EQ(qz_platform::same_file(c.second, c.first), c.same);
  }
}

// The guard of the files a run writes: a file still to be made matches by its folder and name.
TEST_F(PlatformTest, SamePlaceMatchesExistingFilesByIdentityAndMissingOnesByFolderAndName) {
  ASSERT_EQ(symlink(file_.c_str(), (dir_ + "/soft").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink((dir_ + "/sub").c_str(), (dir_ + "/sub_link").c_str()), 0);
  // Links whose targets do not exist yet: writing through one makes its target.
  ASSERT_EQ(symlink("x.db-wal", (dir_ + "/sub/dangling").c_str()), 0);
  // chain points at dangling, so resolving it takes two steps before it reaches the missing
  // sub/x.db-wal.
  ASSERT_EQ(symlink("dangling", (dir_ + "/sub/chain").c_str()), 0);
  // The relative target leaves sub and comes back, so it must be read from the link's own folder,
  // not the caller's.
  ASSERT_EQ(symlink("../sub/x.db-shm", (dir_ + "/sub/up_and_back").c_str()), 0);
  // The absolute target leads into the chain above, ending at the same missing x.db-wal.
  ASSERT_EQ(symlink((dir_ + "/sub/chain").c_str(), (dir_ + "/absolute_chain").c_str()), 0);
  // loop_a and loop_b name each other, so resolving either never reaches a file; same_place must
  // answer false instead of following them forever.
  ASSERT_EQ(symlink("loop_b", (dir_ + "/loop_a").c_str()), 0);
  ASSERT_EQ(symlink("loop_a", (dir_ + "/loop_b").c_str()), 0);
  struct {
    const char* name;
    std::string first, second;
    bool same;
  } const cases[] = {
      {"existing file through a link", dir_ + "/soft", file_, true},
      {"dangling link and its target", dir_ + "/sub/dangling", dir_ + "/sub/x.db-wal", true},
      {"dangling link, target read from the link's folder", dir_ + "/sub/dangling", dir_ + "/x.db-wal", false},
      {"dangling link through a linked folder", dir_ + "/sub_link/dangling", dir_ + "/sub/x.db-wal", true},
      {"chain of links", dir_ + "/sub/chain", dir_ + "/sub/x.db-wal", true},
      {"chain from an absolute link", dir_ + "/absolute_chain", dir_ + "/sub_link/x.db-wal", true},
      {"target through the parent folder", dir_ + "/sub/up_and_back", dir_ + "/sub/x.db-shm", true},
      {"two links to one missing file", dir_ + "/sub/chain", dir_ + "/sub_link/dangling", true},
      {"links to other missing files", dir_ + "/sub/chain", dir_ + "/sub/up_and_back", false},
      {"a loop of links", dir_ + "/loop_a", dir_ + "/loop_b", false},
      {"missing folder named with a slash at its end", dir_ + "/sub/x.db-wal/", dir_ + "/sub/x.db-wal", true},
      {"existing and missing", file_, dir_ + "/data.bin-wal", false},
      {"missing, folder spelled two ways", dir_ + "/sub/x.db-wal", dir_ + "/sub_link/../sub/./x.db-wal", true},
      {"missing, folder through a link", dir_ + "/sub/x.db-wal", dir_ + "/sub_link/x.db-wal", true},
      {"missing, other names", dir_ + "/sub/x.db-wal", dir_ + "/sub/x.db-shm", false},
      {"missing, other folders", dir_ + "/sub/x.db-wal", dir_ + "/x.db-wal", false},
      {"missing folder", dir_ + "/none/x", dir_ + "/none/x", false},
      {"empty paths", "", "", false},
  };
  // As above, each pair is checked both ways round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz_platform::same_place(c.first, c.second), c.same);
    EXPECT_EQ(qz_platform::same_place(c.second, c.first), c.same);
  }
  // A bare name lies in the current folder.
  char saved[4096];
  // chdir changes the current folder for the whole process, so it is saved here and restored
  // before the test ends.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // new.txt does not exist, so these match only by folder and name: a bare name and ./new.txt both
  // lie in the folder chdir set.
  EXPECT_TRUE(qz_platform::same_place("new.txt", dir_ + "/new.txt"));
  EXPECT_TRUE(qz_platform::same_place("new.txt", "./new.txt"));
  ASSERT_EQ(chdir(saved), 0);
}

// A database's companion files lie beside the file its name finally leads to, never beside a
// link to it; a path reaches one when it would write the file of that name there.
TEST_F(PlatformTest, CompanionsLieBesideTheFileALinkLeadsTo) {
  ASSERT_EQ(mkdir((dir_ + "/ev").c_str(), 0777), 0);
  folder_.put("ev/case.db", "database");
  folder_.put("ev/case.db-journal", "");
  // linked.db reaches ev/case.db in one step and twice.db in two; new.link and log.link dangle
  // into ev.
  ASSERT_EQ(symlink("ev/case.db", (dir_ + "/linked.db").c_str()), 0);
  ASSERT_EQ(symlink("linked.db", (dir_ + "/twice.db").c_str()), 0);
  ASSERT_EQ(symlink("ev/new.db", (dir_ + "/new.link").c_str()), 0);
  ASSERT_EQ(symlink("ev/case.db-wal", (dir_ + "/log.link").c_str()), 0);
  // The suffixes are appended to the final file's name, so ev/case.db has companions ending
  // -journal, -wal and -shm; -log is none of them.
  const char* const suffixes[] = {"-journal", "-wal", "-shm"};
  struct {
    const char* name;
    std::string path, file;
    bool reached;
  } const cases[] = {
      {"the file itself through its link", dir_ + "/ev/case.db", dir_ + "/linked.db", true},
      {"existing journal beside the target", dir_ + "/ev/case.db-journal", dir_ + "/linked.db", true},
      {"missing log beside the target", dir_ + "/ev/case.db-wal", dir_ + "/twice.db", true},
      {"dangling link to the log", dir_ + "/log.link", dir_ + "/linked.db", true},
      {"dangling link to the log of the file named directly", dir_ + "/log.link", dir_ + "/ev/case.db", true},
      {"beside the link, not the target", dir_ + "/linked.db-wal", dir_ + "/linked.db", false},
      {"a file still to be made through a link", dir_ + "/ev/new.db-shm", dir_ + "/new.link", true},
      {"another suffix", dir_ + "/ev/case.db-log", dir_ + "/linked.db", false},
      {"empty path", "", dir_ + "/linked.db", false},
  };
  // path and file play different roles, the place written and the database, so only this order is
  // checked.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz_platform::same_place_or_companion(c.path, c.file, suffixes), c.reached);
  }
}

// A descriptor and the path it was opened from must give the same inode and size.
TEST_F(PlatformTest, DescriptorStatusOfAnOpenFile) {
  int fd = open(file_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  qz_platform::file_status by_fd, by_path;
  EXPECT_TRUE(qz_platform::descriptor_status(fd, by_fd));
  ASSERT_TRUE(qz_platform::path_status(file_, by_path));
  EXPECT_EQ(by_fd.inode, by_path.inode);
  EXPECT_EQ(by_fd.size, 10);
  EXPECT_EQ(qz_platform::block_device_size(fd), 0u);  // a regular file is no device
  close(fd);
}

// A file opened to be read alone is taken by its name's bytes (UTF-8 or not, never shortened at
// a NUL), never made, never waited on (a FIFO without a writer reads as empty at once), and
// refuses every write.
TEST_F(PlatformTest, ReadOnlyOpenNeitherWritesNorMakes) {
  // The name holds a byte that is never valid UTF-8 on its own, so the open must pass the name's
  // bytes through unchanged.
  folder_.put("a\xFF", "bytes");
  // The FIFO has no writer; a plain read-only open would not return until one appeared, so the
  // open must not wait, and a read gives 0 bytes.
  ASSERT_EQ(mkfifo(folder_.file("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    const char* content;  // null: not opened, errno error
    int error;
  } cases[] = {
      {file_, "0123456789", 0},
      {folder_.file("a\xFF"), "bytes", 0},
      {folder_.file("fifo"), "", 0},
      {folder_.file("missing"), nullptr, ENOENT},
      {std::string(), nullptr, ENOENT},
      {file_ + std::string("\0", 1) + "x", nullptr, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // errno is cleared first so that a value left by an earlier case cannot satisfy the check on a
    // failure.
    errno = 0;
    const int fd = qz_platform::open_read_only(c.path);
    if (c.content == nullptr) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    const ssize_t got = read(fd, buffer, sizeof buffer);
    ASSERT_GE(got, 0);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(got)), c.content);
    // EBADF shows the descriptor itself was opened without write access, not that the write failed
    // for another reason.
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    // Close-on-exec keeps the descriptor out of any program this process starts.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
  }
  // The failed open of a missing name must not have created it.
  EXPECT_NE(access(folder_.file("missing").c_str(), F_OK), 0);
  EXPECT_EQ(folder_.get("data.bin"), "0123456789");
}

// A folder held open stays the folder that was opened when its path is swapped for a link,
// and no operation on it follows a link or a name with more than one component.
TEST_F(PlatformTest, FolderHandleNeverLeavesTheFolder) {
  for (const char* folder : {"sub", "out"}) ASSERT_EQ(mkdir(folder_.file(folder).c_str(), 0700), 0);
  folder_.put("sub/f", "tree");
  folder_.put("out/f", "keep");
  ASSERT_EQ(symlink(folder_.file("out").c_str(), folder_.file("sub/link_dir").c_str()), 0);
  ASSERT_EQ(symlink(folder_.file("out/f").c_str(), folder_.file("sub/link_file").c_str()), 0);
  qz_platform::dir_handle sub;
  // false asks the open not to follow a link at the last component; sub is still a real folder at
  // this point.
  ASSERT_TRUE(sub.open_path(folder_.file("sub"), false));
  // The folder's path now leads outside; the handle does not.
  ASSERT_EQ(rename(folder_.file("sub").c_str(), folder_.file("sub.aside").c_str()), 0);
  // After the swap, sub names a link to out, so anything that reached through the path would now
  // land in out.
  ASSERT_EQ(symlink(folder_.file("out").c_str(), folder_.file("sub").c_str()), 0);

  // opened is reused by several cases. The entries of a braced list are evaluated in order, so
  // each call below runs once, top to bottom, as the array is built.
  qz_platform::dir_handle opened;
  qz_platform::file_status status;
  const struct {
    const char* name;
    bool refused;
  } cases[] = {
      {"subfolder that is a link", !opened.open_at(sub, "link_dir")},
      {"file that is a link", sub.open_regular("link_file", status) == -1},
      {"file through a link", sub.open_regular("link_dir/f", status) == -1},
      {"status of the parent", !sub.entry_status("..", status)},
      {"removing a link as a folder", !sub.remove_folder("link_dir")},
      {"removing through a link", !sub.remove_entry("link_dir/f")},
      {"renaming over an entry", !sub.rename_no_replace("f", sub, "link_file")},
      {"renaming into a link", !sub.rename_no_replace("f", sub, "link_dir/g")},
      {"path opened without following its last link", !opened.open_path(folder_.file("sub"), false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.refused);
  }
  // readdir gives no fixed order, so the names are sorted before comparing.
  std::vector<std::string> names;
  EXPECT_TRUE(sub.list(names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f", "link_dir", "link_file"}));
  EXPECT_TRUE(sub.entry_status("link_dir", status));
  EXPECT_EQ(status.mode & qz_platform::mode_type_mask, qz_platform::mode_link);
  EXPECT_TRUE(sub.rename_no_replace("f", sub, "g"));
  EXPECT_TRUE(sub.remove_entry("g"));
  // Removing link_dir removes only the link, so out/f still reads keep below.
  EXPECT_TRUE(sub.remove_entry("link_dir"));
  EXPECT_EQ(folder_.get("out/f"), "keep");
  // g turning up under sub.aside proves the handle still named the folder that was moved, not the
  // link now at its old path.
  EXPECT_EQ(folder_.get("sub.aside/g"), "");
  EXPECT_TRUE(opened.open_path(folder_.file("sub"), true));  // following it is the caller's choice
}

TEST(PlatformDevice, BlockDeviceSizeMatchesTheKernelsCount) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The open just above puts a descriptor for the character device in fd.
  EXPECT_EQ(qz_platform::block_device_size(fd), 0u);  // a character device has no size
  close(fd);

  // Any readable block device will do; the kernel lists each one's size in 512-byte sectors.
  DIR* devices = opendir("/sys/block");
  if (devices == nullptr) GTEST_SKIP() << "no /sys/block";
  bool checked = false;
  while (dirent* entry = readdir(devices)) {
    std::string name = entry->d_name;
    // Skips "." and ".." along with any other name that starts with a dot.
    if (name[0] == '.') continue;
    unsigned long long sectors = 0;
    std::ifstream sizes("/sys/block/" + name + "/size");
    // Devices that list no size are skipped, since 0 is also what block_device_size gives for
    // something that is no block device.
    if (!(sizes >> sectors) || sectors == 0) continue;
    // O_NONBLOCK asks the open not to wait on the device.
    int device = open(("/dev/" + name).c_str(), O_RDONLY | O_NONBLOCK);
    if (device < 0) continue;
    // A device listing 2048 sectors, for example, must report 2048 × 512 = 1048576 bytes.
    EXPECT_EQ(qz_platform::block_device_size(device), sectors * 512) << name;
    close(device);
    checked = true;
    // One device that could be opened and checked is enough.
    break;
  }
  closedir(devices);
  if (!checked) GTEST_SKIP() << "no readable block device";
}

TEST(PlatformExecutable, PathOfTheRunningProgram) {
  char resolved[4096] = {};
  // readlink does not add a terminating NUL, so the length comes from its return value, and one
  // byte of the buffer is held back.
  ssize_t length = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
  ASSERT_GT(length, 0);
  std::string expected(resolved, static_cast<size_t>(length));
  EXPECT_EQ(qz_platform::executable_path(1023), expected);
  // A limit equal to the path's length still succeeds, so the limit counts the path's characters
  // without a terminator.
  EXPECT_EQ(qz_platform::executable_path(expected.size()), expected);
  // A path that needs more room than allowed gives nothing, never a cut path.
  EXPECT_EQ(qz_platform::executable_path(expected.size() - 1), "");
  // A limit of 0 leaves no room for any path.
  EXPECT_EQ(qz_platform::executable_path(0), "");
}

}  // namespace
