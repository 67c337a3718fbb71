/*
 * Checks that write_bodyfile_header writes exactly the eleven pipe-separated column names with no
 * trailing line end. Splitting that text on '|' with trimming and empty fields kept gives the same
 * eleven names back, in order.
 */
#include "sqlite_store/bodyfile_columns.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/text/qz_split.h"

namespace {

TEST(bodyfile_columns, column_line_holds_the_eleven_names_without_a_line_end) {
  std::ostringstream out;
  write_bodyfile_header(out);
  EXPECT_EQ(out.str(), "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time");
  std::vector<std::string> names;
  split_string(out.str(), '|', names, {.trim = true, .keep_empty = true});
  EXPECT_EQ(names, (std::vector<std::string>{"md5", "name", "inode", "mode as string", "uid", "gid", "size",
                                             "access time", "modify time", "mft time", "create time"}));
}

}  // namespace
