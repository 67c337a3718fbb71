/*
 * Picks a run's output writer from its action flags and returns that writer's table of hooks;
 * active_csv_writer chains the two steps, giving null when no flag chooses a writer.
 */
#include "tool/csv_writers.h"

#include "tool/cleanup_writer.h"
#include "tool/html_writer.h"
#include "tool/json_writer.h"
#include "tool/split_writer.h"
#include "tool/sqlite_writer_hooks.h"

// Flags are tested in a fixed order and the first one set wins: with both to_html and cleanup set
// the result is html, and to_sqlite outranks split.
csv_writer_kind select_csv_writer(const quazel_tool_metadata& ctx) {
  if (ctx.options.to_html) return csv_writer_kind::html;
  if (ctx.options.to_json) return csv_writer_kind::json;
  if (ctx.options.to_sqlite) return csv_writer_kind::sqlite;
  if (ctx.options.split) return csv_writer_kind::split;
  if (ctx.options.cleanup) return csv_writer_kind::cleanup;
  return csv_writer_kind::none;
}

const csv_writer_hooks* csv_writer_hooks_for(csv_writer_kind kind) {
  switch (kind) {
    case csv_writer_kind::html:
      return &html_writer_hooks;
    case csv_writer_kind::json:
      return &json_writer_hooks;
    case csv_writer_kind::cleanup:
      return &cleanup_writer_hooks;
    case csv_writer_kind::sqlite:
      return &sqlite_writer_hooks;
    case csv_writer_kind::split:
      return &split_writer_hooks;
    case csv_writer_kind::none:
      break;
  }
  // Reached for none, or for a value outside the enumeration.
  return nullptr;
}

const csv_writer_hooks* active_csv_writer(const quazel_tool_metadata& ctx) {
  return csv_writer_hooks_for(select_csv_writer(ctx));
}
