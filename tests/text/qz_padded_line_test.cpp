#include "framework/text/qz_padded_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// A line is padded only where it lies within a room, the room's slack after it; a line that
// reaches into the slack, starts before the room or lies elsewhere has nothing readable past it.
TEST(PaddedLine, OnlyALineWithinTheRoomIsPadded) {
  const std::size_t slack = padded_line::slack_bytes;
  const std::string buffer(slack + 8, 'x');
  const std::string elsewhere(buffer);
  const line_room room = line_room::over(buffer);
  struct line_case {
    const char* name;
    std::string_view text;
    bool padded;
  };
  const line_case cases[] = {
      {"the room's first bytes", std::string_view(buffer).substr(0, 3), true},
      {"the whole room", std::string_view(buffer).substr(0, 8), true},
      {"a line ending at the room's end", std::string_view(buffer).substr(5, 3), true},
      {"an empty line at the room's end", std::string_view(buffer).substr(8, 0), true},
      {"a line reaching into the slack", std::string_view(buffer).substr(0, 9), false},
      {"a line within the slack", std::string_view(buffer).substr(9, 4), false},
      {"a line starting before the room", std::string_view(buffer.data() - 1, 4), false},
      {"a line of another buffer", std::string_view(elsewhere).substr(0, 3), false},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.name);
    const padded_line line = room.line(c.text);
    EXPECT_EQ(line.padded(), c.padded);
    EXPECT_EQ(line.text().data(), c.text.data());
    EXPECT_EQ(line.text().size(), c.text.size());
  }
}

// Without a room, or over a buffer shorter than its slack, no line is padded; a buffer of the
// slack alone pads the empty line at its start.
TEST(PaddedLine, NoRoomPadsNothing) {
  const std::string buffer(padded_line::slack_bytes, 'x');
  const std::string_view first = std::string_view(buffer).substr(0, 0);
  EXPECT_FALSE(line_room().line(first).padded());
  EXPECT_FALSE(line_room::over(std::string_view(buffer).substr(0, buffer.size() - 1)).line(first).padded());
  EXPECT_TRUE(line_room::over(buffer).line(first).padded());
  EXPECT_FALSE(line_room::over(buffer).line(std::string_view(buffer).substr(0, 1)).padded());
  EXPECT_FALSE(padded_line(buffer).padded());
  EXPECT_FALSE(padded_line().padded());
}

}  // namespace
