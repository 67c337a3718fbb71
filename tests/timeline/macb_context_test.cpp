/*
 * Checks macb_context, which keeps MACB flag strings and seen counters for the si, fn and fn8.3
 * attributes plus sets of names, and add_macb_times, which merges one attribute's four times into
 * a macb_context_map keyed by instant.
 */
#include "timeline/macb_context.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string flags_text(const macb_context& context, macb_context::flags_shown shown) {
  std::ostringstream out;
  context.write_flags(out, shown);
  return out.str();
}

TEST(macb_context, write_flags_prints_the_attributes_seen) {
  macb_context context;
  // With no attribute seen the output is empty, even with end_line set.
  EXPECT_EQ(flags_text(context, {.end_line = true, .with_fn83 = true, .with_fn = true}),
            "");  // nothing seen: not even a line end
  context.set_si_m();
  context.set_si_c();
  EXPECT_EQ(flags_text(context, {.with_fn83 = true, .with_fn = true}), "si:[m.c.]");
  // Attributes print in si, fn, fn8.3 order joined by "; "; end_line adds one "\n".
  context.set_fn_b();
  context.set_fn83_a();
  EXPECT_EQ(flags_text(context, {.end_line = true, .with_fn83 = true, .with_fn = true}),
            "si:[m.c.]; fn:[...b]; fn8.3[.a..]\n");
  EXPECT_EQ(flags_text(context, {.with_fn = true}), "si:[m.c.]; fn:[...b]");
  EXPECT_EQ(flags_text(context, {.with_fn83 = true}), "si:[m.c.]; fn8.3[.a..]");
  macb_context fn_only;
  // set_b(2) marks b for fn; set_m(4) names no attribute and changes nothing shown.
  fn_only.set_b(2);
  fn_only.set_m(4);  // no such attribute
  EXPECT_EQ(flags_text(fn_only, {.with_fn83 = true}), "");
  EXPECT_EQ(flags_text(fn_only, {.with_fn = true}), "fn:[...b]");
  fn_only.names.insert("n");
  // reset_macb clears flags and seen counters but keeps the names.
  fn_only.reset_macb();
  EXPECT_EQ(fn_only.macb_fn, "....");
  EXPECT_EQ(fn_only.seen_fn, 0);
  EXPECT_EQ(fn_only.names.size(), 1u);
}

TEST(add_macb_times, equal_instants_share_one_entry_across_attributes) {
  macb_context_map map;
  // Attribute 1 fills si: m and c at 100 share one entry, a at 200 gets another, and zero times
  // add nothing.
  add_macb_times(map, 1, 100, 200, 100, 0, L"name.txt", false);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[100].macb_si, "m.c.");
  EXPECT_EQ(map[100].seen_si, 1);
  EXPECT_EQ(map[200].macb_si, ".a..");
  add_macb_times(map, 2, 100, 0, 0, 300, L"NAME~1.TXT", false);
  // With the last argument true the name goes into paths, converted to UTF-8, not into names.
  add_macb_times(map, 3, 0, 0, 0, 300, L"\u00e9t\u00e9", true);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map[100].macb_si, "m.c.");
  EXPECT_EQ(map[100].macb_fn, "m...");
  EXPECT_EQ(map[100].names, (std::set<std::string>{"NAME~1.TXT", "name.txt"}));
  EXPECT_EQ(map[300].macb_fn, "...b");
  EXPECT_EQ(map[300].macb_fn83, "...b");
  EXPECT_EQ(map[300].paths, std::set<std::string>{"\xc3\xa9t\xc3\xa9"});
  EXPECT_EQ(map[300].seen_si, 0);

  // All times zero: no entry is made and the name is dropped.
  add_macb_times(map, 1, 0, 0, 0, 0, L"x", false);
  EXPECT_EQ(map.size(), 3u);
  // Attribute 4 still creates the entry at 400, with no flags set and nothing added for a null
  // name.
  add_macb_times(map, 4, 400, 0, 0, 0, nullptr, false);
  ASSERT_EQ(map.count(400), 1u);
  EXPECT_EQ(map[400].macb_si + map[400].macb_fn + map[400].macb_fn83, "............");
  EXPECT_EQ(map[400].seen_si + map[400].seen_fn + map[400].seen_fn83, 0);
  EXPECT_TRUE(map[400].names.empty());
  EXPECT_TRUE(map[400].paths.empty());
}

}  // namespace
