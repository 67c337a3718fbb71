#include "tool/quazel_tool_metadata.h"

#include <utility>

#include "framework/time/qz_clock.h"
#include "sqlite_store/sqlite_artifact.h"
#include "tool/csv_split_state.h"

tag_instr::tag_instr(std::string tag_text, u32 line_word, u32 column_word)
    : tag(std::move(tag_text)), line_flags(line_word), column_flags(column_word) {}

quazel_tool_metadata::quazel_tool_metadata()
    : cmd_params(current_time().filetime, true),
      sqlite_store_(std::make_unique<sqlite_cmd_params>()),
      sqlite_state(*sqlite_store_) {
  clear();
}

quazel_tool_metadata::~quazel_tool_metadata() {
  // The split files close before the database and the base go.
  split_state.reset();
  sqlite_store_.reset();
}

csv_writer_outputs quazel_tool_metadata::writer_outputs() { return {sqlite_state, split_state.get()}; }

void quazel_tool_metadata::clear() {
  split_state.reset();
  cmd_params::clear();
  sqlite_state.reset_run_state();
  options = quazel_options();
  conversion = csv_conversion_state();
  sources_accepted = 0;
  clear_find_signature_vars();
}

void quazel_tool_metadata::clear_find_signature_vars() {
  sqlite_state.meta_row.clear();
  sqlite_state.runtime = 0;
  // A source whose banner cannot be read must not inherit the previous source's column names.
  source_columns.clear();
  banner = parsed_banner();
  conversion.begin_source();
}
