// A writer's hook called as the dispatcher calls it, for the tests that drive a writer by hand:
// the hook gets the parts of the run context it takes, made from ctx at the call.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "tool/csv_writer_rules.h"
#include "tool/quazel_tool_metadata.h"

// What the dispatcher does with a hook's result: a row written marks its group as one that took
// rows, and end_group tells whether the group's rows may come from their lines.
inline int take_hook_result(quazel_tool_metadata& ctx, int result, bool row_hook) {
  if (row_hook && result != 0 && result != hook_row_not_written) ctx.conversion.group_has_rows = 1;
  return result;
}
inline int take_hook_result(quazel_tool_metadata& ctx, const group_opening& opening, bool) {
  ctx.conversion.group_lines_at_once = opening.rows_from_lines ? 1 : 0;
  return opening.result;
}

// hook(args..., input, its writer's parts), called as the dispatcher's hook table calls it
// (call_writer_hook: 0, the hook not called, where the run lacks the writer's own state), its
// result taken as the dispatcher takes it. A write_head is called as the dispatcher calls it,
// once per source after the dispatcher's step (begin_writer_head); 0 without a call once the
// head is made.
template <typename Result, typename... Params, typename... Args>
int call_hook(Result (*hook)(Params...), quazel_tool_metadata& ctx, Args&&... args) {
  const csv_writer_input input = ctx.writer_input();
  const csv_writer_call call = writer_call(ctx.conversion, ctx.writer_outputs());
  if constexpr (sizeof...(Params) == 2) {
    return call_writer_hook(hook, input, call);
  } else {
    // write_row and write_line take the output, then the cells or the line.
    using first_two = std::tuple<std::remove_cvref_t<Params>...>;
    if constexpr (sizeof...(Params) == 3 && std::is_same_v<std::tuple_element_t<0, first_two>, std::ostringstream>) {
      if (!begin_writer_head(ctx.banner, ctx.conversion)) return 0;
    }
    constexpr bool row_hook = std::is_same_v<std::tuple_element_t<0, first_two>, std::ostream> &&
                              (std::is_same_v<std::tuple_element_t<1, first_two>, std::vector<std::string_view>> ||
                               std::is_same_v<std::tuple_element_t<1, first_two>, std::string_view>);
    return take_hook_result(ctx, call_writer_hook(hook, std::forward<Args>(args)..., input, call), row_hook);
  }
}

// A write_row hook called with its cells held in strings, as views of them.
template <class Out, class Parts>
int call_hook(int (*hook)(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&, const Parts&),
              quazel_tool_metadata& ctx, Out& out, std::vector<std::string>& cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  return call_hook(hook, ctx, out, views);
}
