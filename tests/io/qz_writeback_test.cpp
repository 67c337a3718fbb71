#include "framework/io/qz_writeback.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/io/folder_fixture.h"

namespace {

using writeback_test = folder_fixture;

// The write-out starts only through a descriptor held, and changes nothing in the file; letting
// go of the descriptor leaves it open for its owner.
TEST_F(writeback_test, starts_only_through_a_descriptor_held) {
  write(at("data"), std::string(100000, 'x'));
  file_writeback file;
  EXPECT_FALSE(file.start());
  file.borrow(-1);
  EXPECT_FALSE(file.is_held());
  EXPECT_FALSE(file.start());
  const int owned = ::open(at("data").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(owned, 0);
  file.borrow(owned);
  EXPECT_TRUE(file.is_held());
  EXPECT_TRUE(file.start());
  // The file's pages are still there to read: starting their write-out changes nothing in them.
  EXPECT_EQ(read(at("data")), std::string(100000, 'x'));
  file.forget();
  EXPECT_FALSE(file.is_held());
  EXPECT_FALSE(file.start());
  EXPECT_EQ(fcntl(owned, F_GETFD), FD_CLOEXEC);
  ::close(owned);
}

}  // namespace
