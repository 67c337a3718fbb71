/*
 * Holds the rules that every writer shares. They read banner values and the licence number, reset
 * a source's group state at its head, lay out a group's columns, and title and name groups, where
 * a name ends in an MD5 digest of the group's column text. They also fold a row's surplus fields
 * into one cell and read nested cells. The nested readers walk a string_view of the cell where it
 * stands, group by group and value by value, so parse_tagged_groups and widest_nested_row copy
 * only what they return.
 */
#include "tool/csv_writer_rules.h"

#include <algorithm>

#include "framework/text/qz_md5.h"
#include "framework/text/qz_number_parse.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_string.h"

bool begin_writer_head(const parsed_banner& banner, csv_group_source& group) {
  if (!group.head_pending) return false;
  // head_pending is cleared before any other step, so a second call for the same source returns
  // false and leaves the columns and the layout as the header rows rebuilt them.
  group.head_pending = 0;
  if (banner.banner_found && !banner.is_bodyfile) {
    group.columns.clear();
    group.layout = group_layout();
  }
  return true;
}

void reset_column_indexes(std::vector<tag_instr>& tags) {
  for (tag_instr& tag : tags) tag.column_index = -1;
}

std::string banner_value(const std::string& line, const tag_instr& tag) {
  // A line no longer than the tag gives an empty value. For example, tag "Host:" and line "Host:
  // C:\data " give "C:/data".
  std::string value = line.size() > tag.tag.size() ? line.substr(tag.tag.size()) : std::string();
  trim_whitespace(value);
  replace_char(value, '\\', '/', false);
  return value;
}

u64 banner_licence_number(const parsed_banner& banner) {
  std::string number = "0x";
  // The word's first letter is skipped: "L1a2f" becomes "0x1a2f", which reads as 6703; an empty
  // word, or a parse that fails, gives 0.
  if (!banner.licence_word.empty()) number.append(banner.licence_word, 1, std::string::npos);
  u64 licence = 0;
  if (!parse_u64_string(number, licence)) licence = 0;
  return licence;
}

int store_banner_value(const std::string& line, const tag_instr& tag, csv_writer_shared& shared,
                       u32 title_bit, u32 column_bit) {
  // A tag with neither bit stores nothing and returns 0.
  if ((tag.line_flags & (title_bit | column_bit)) == 0) return 0;
  std::string value = banner_value(line, tag);
  // The first banner line of a kind before a header row wins.
  if (tag.line_flags & title_bit) shared.title_fields.emplace(tag.tag, value);
  // The column key drops every ':' of the tag, so "Host:" stores under "Host"; emplace leaves a
  // key that is already stored unchanged.
  if (tag.line_flags & column_bit) shared.pending_columns.emplace(strip_char_copy(tag.tag, ':'), value);
  return 1;
}

void apply_group_rule(const parsed_banner& banner, const std::vector<std::string>& columns,
                      std::vector<tag_instr>& tags, u32 column_bits, bool match_whole) {
  if (banner.is_bodyfile) return;
  for (tag_instr& tag : tags) {
    // Tags without the bits, and tags that match no column, keep the column_index they had; only
    // reset_column_indexes sets them back to -1.
    if ((tag.column_flags & column_bits) == 0) continue;
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string& name = columns[i];
      // Without match_whole a tag matches any name that contains it, so "Type" matches "FileType".
      // The break keeps the first matching column.
      if (match_whole ? name == tag.tag : name.find(tag.tag) != std::string::npos) {
        tag.column_index = static_cast<int>(i);
        break;
      }
    }
  }
}

group_layout make_group_layout(const std::vector<std::string>& source_names,
                               const std::map<std::string, std::string>& extras, bool overflow) {
  group_layout layout;
  layout.names.reserve(source_names.size() + extras.size() + 1);
  layout.names = source_names;
  // The extra values go on being appended to every row, so the group names them too, also
  // when they carry over from the previous group.
  for (const auto& [name, value] : extras) layout.names.push_back(name);
  if (overflow) layout.names.emplace_back(overflow_column_name);
  // Only the header names count as source fields. For example, 3 names, 2 extras and an overflow
  // column give 6 names in all.
  layout.source_fields = source_names.size();
  layout.extra_fields = extras.size();
  layout.overflow = overflow;
  return layout;
}

void open_group_layout(const parsed_banner& banner, csv_conversion_state& conv, bool overflow_cell) {
  // A bodyfile keeps its eleven columns: no banner value and no surplus cell joins them.
  if (banner.is_bodyfile) {
    conv.layout = make_group_layout(conv.columns, {}, false);
    return;
  }
  if (!conv.pending_columns.empty()) {
    // The map is cleared after the move so that it is known empty, since a moved-from map's
    // contents are left unspecified; with nothing pending, the previous group's extra columns
    // stay.
    conv.extra_columns = std::move(conv.pending_columns);
    conv.pending_columns.clear();
  }
  conv.layout = make_group_layout(conv.columns, conv.extra_columns, overflow_cell);
}

std::string title_field_text(const csv_writer_shared& shared) {
  std::string text;
  for (const auto& [tag, value] : shared.title_fields) {
    // Values are joined in the map's order, so title fields A="x" and B="y" give "x - y".
    if (!text.empty()) text += " - ";
    text += value;
  }
  return text;
}

void begin_headed_group(const csv_writer_input& in, const std::vector<std::string>& columns,
                        csv_writer_shared& shared, u32 column_bits, bool title_from_fields) {
  apply_group_rule(in.banner, columns, shared.tags, column_bits, false);
  shared.title_text.str("");
  shared.title_text << (title_from_fields && !shared.title_fields.empty() ? title_field_text(shared)
                                                                           : in.banner.short_tool_name);
  shared.group_title.clear();
  shared.title_fields.clear();
}

void begin_named_group(const csv_writer_input& in, csv_writer_shared& shared, bool names_kind) {
  shared.group_title.clear();
  std::string title;
  // With grp_like_formats, a source that is neither a bodyfile nor csvl2t gets an empty base
  // title, so group_title builds the name from tag parts or falls back to the untitled name.
  if (in.options.grp_like_formats) {
    if (in.banner.is_bodyfile) {
      title = "bodyfile";
    } else if (in.banner.is_csvl2t) {
      title = "csvl2t";
    }
  } else {
    title = in.banner.short_tool_name;
    if (names_kind && in.banner.is_csvl2t) title += ".csvl2t";
    if (names_kind && in.banner.is_bodyfile) title += ".bodyfile";
    if (!shared.title_fields.empty()) {
      title += '.';
      title += title_field_text(shared);
    }
  }
  shared.title_text.str(title);
  shared.title_text.clear();
  shared.title_fields.clear();
}

std::string group_title(csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                        u32 title_bit, const group_title_style& style,
                        const char* untitled_prefix) {
  auto source_text = [&style](std::string_view text) {
    // Only the parts taken from the source pass through escape; the separators are added as they
    // stand.
    return style.escape ? style.escape(std::string(text)) : std::string(text);
  };
  std::string title = source_text(shared.title_text.str());
  for (const tag_instr& tag : shared.tags) {
    if ((tag.column_flags & title_bit) == 0) continue;
    const std::string_view* cell = tag_cell(tag, cells);
    if (cell == nullptr) continue;
    // With name_title_style, base "tool" plus tag "User" with cell "bob" gives "tool.User-bob",
    // and an empty base still gives ".User-bob". With heading_title_style they give "tool -
    // User->bob" and "User->bob".
    if (style.leads_always || !title.empty()) title += style.part_separator;
    title += source_text(tag.tag);
    title += style.value_separator;
    title += source_text(*cell);
  }
  // Only a title that is still empty takes "<prefix><counter>", which moves the counter on.
  if (title.empty()) title = untitled_group_name(shared, untitled_prefix);
  return title;
}

std::string group_name(const std::string& title, const std::string& column_text, const group_name_rule& rule) {
  constexpr size_t digest_part = 33;  // "-" and 32 hex digits
  std::string name = title.substr(0, rule.title_bytes);
  name += '-';
  name += md5_hex(column_text);
  std::string safe;
  sanitize_identifier(safe, name);
  // The erase stops right before the last 33 bytes, so the digest part survives. For example, with
  // name_bytes 40 and a 50-byte name, 10 bytes are erased from offset 7, which leaves 40 bytes.
  if (safe.size() > rule.name_bytes) safe.erase(rule.name_bytes - digest_part, safe.size() - rule.name_bytes);
  return safe;
}

void name_group(const parsed_banner& banner, csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                const group_name_rule& rule, const std::string& column_text, std::string& artifact_type,
                std::string* source) {
  const std::string title = group_title(shared, cells, rule.title_bit, name_title_style, "Group-");
  for (const tag_instr& tag : shared.tags) {
    const std::string_view* cell = tag_cell(tag, cells);
    if (cell == nullptr) continue;
    // Each matching tag overwrites the one before, so the last tag with a cell wins; the source
    // value is set the same way.
    if (tag.column_flags & rule.artifact_type_bit) artifact_type = banner.artifact_type + "-" + std::string(*cell);
    if ((tag.column_flags & rule.source_bit) && source != nullptr) *source = *cell;
  }
  shared.group_title = group_name(title, column_text, rule);
  // title_text is emptied so that the next group builds its title afresh from begin_named_group or
  // begin_headed_group.
  shared.title_text.str(std::string());
  shared.title_text.clear();
}

void mark_nested_columns(csv_writer_shared& shared, const std::vector<std::string_view>& cells,
                         u32 nested_bit) {
  for (const tag_instr& tag : shared.tags) {
    if ((tag.column_flags & nested_bit) == 0 || tag_cell(tag, cells) == nullptr) continue;
    shared.nested_flag = 1;
    // Marks add up from row to row: nothing here clears nested_columns or nested_flag.
    shared.nested_columns.insert(tag.column_index);
  }
}

std::string untitled_group_name(csv_writer_shared& shared, const char* prefix) {
  // The counter is read before it moves on, so the first name takes its current value.
  return prefix + std::to_string(shared.group_counter++);
}

bool merge_surplus_fields(std::vector<std::string_view>& row, const group_layout& layout,
                          const std::string& separator, bool into_last_column, std::string& surplus) {
  size_t columns = layout.width();
  if (into_last_column && columns > 0) --columns;
  const size_t cells = row.size();
  if (cells <= columns) return false;
  // The min keeps regular from going below zero when the layout has more extras than counted
  // columns.
  const size_t extras = std::min(layout.extra_fields, columns);
  const size_t regular = columns - extras;

  // The dispatcher appended the extra values after the source's fields: the surplus fields
  // stand between the regular ones and them.
  surplus.clear();
  for (size_t i = regular; i < cells - extras; ++i) {
    if (i > regular) surplus += separator;
    surplus += row[i];
  }
  // Take columns a,b,c,E1,E2,overflow with into_last_column, which counts 5, and the row a b c s1
  // s2 E1 E2. Surplus becomes "s1<sep>s2", the row becomes a b c E1 E2, and the surplus joins it
  // as a sixth cell.
  for (size_t k = 0; k < extras; ++k) row[regular + k] = row[cells - extras + k];
  row.resize(columns);
  // The last cell views the caller's surplus string, so that string must outlive every use of the
  // row.
  row.push_back(surplus);
  return true;
}

bool read_nested_names(std::string_view cell, std::string_view prefix, std::string_view& names) {
  names = std::string_view();
  // For nested_cell_prefix, the prefix's own '<' opens the first group.
  if (!cell.starts_with(prefix)) return false;
  nested_group_reader groups(cell);
  std::string_view content;
  bool is_names = false;
  bool has_rows = false;
  while (groups.next(content, is_names)) {
    if (is_names) {
      // A later names group replaces an earlier one.
      names = content;
    } else {
      has_rows = true;
    }
  }
  if (groups.stray()) {
    // Stray text clears any names found and makes the cell no nested cell.
    names = std::string_view();
    return false;
  }
  return has_rows;
}

std::size_t widest_nested_row(std::string_view cell, char separator) {
  nested_group_reader groups(cell);
  std::string_view content;
  bool is_names = false;
  std::size_t widest = 0;
  while (groups.next(content, is_names)) {
    if (is_names) continue;
    // A sub-row "a|b|c" has 2 separators and so 3 values. Empty groups never reach this point.
    const auto separators = std::count(content.begin(), content.end(), separator);
    widest = std::max(widest, static_cast<std::size_t>(separators) + 1);
  }
  return widest;
}

namespace {

std::vector<std::string> nested_values(std::string_view content, char separator) {
  std::vector<std::string> values;
  nested_value_reader reader(content, separator);
  for (std::string_view value; reader.next(value);) values.emplace_back(value);
  return values;
}

}  // namespace

bool parse_tagged_groups(std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows,
                         const std::string& cell, const std::string& prefix, char separator) {
  header.clear();
  rows.clear();
  std::string_view names;
  const bool found = read_nested_names(cell, prefix, names);
  // The names fill the header even when no sub-row was found; stray text has already emptied them.
  if (!names.empty()) header = nested_values(names, separator);
  if (!found) return false;
  // A second pass over the cell collects the sub-rows once read_nested_names has accepted it.
  nested_group_reader groups(cell);
  std::string_view content;
  bool is_names = false;
  while (groups.next(content, is_names)) {
    if (!is_names) rows.push_back(nested_values(content, separator));
  }
  return true;
}

nested_group_reader::nested_group_reader(std::string_view cell) : cell_(cell), open_(cell.find('<')) {}

bool nested_group_reader::next(std::string_view& content, bool& names) {
  while (open_ != std::string_view::npos) {
    const std::size_t open = open_;
    const std::size_t close = cell_.find('>', open + 1);
    // A last group that lost its ">" still holds values: it runs to the end of the cell.
    const std::size_t end = close == std::string_view::npos ? cell_.size() : close;
    names = open + 1 < end && cell_[open + 1] == '[';
    const std::size_t begin = open + (names ? 2 : 1);
    std::size_t stop = end;
    // Only a names group loses a trailing ']': "<[a|b]>" gives "a|b", while a names group without
    // ']' keeps its last byte.
    if (names && stop > begin && cell_[stop - 1] == ']') --stop;
    content = cell_.substr(begin, stop - begin);
    // A group without '>' runs to the end of the cell, so no group can follow it.
    open_ = close == std::string_view::npos ? close : cell_.find('<', close + 1);
    if (close != std::string_view::npos) {
      // Text outside the groups has no place in a nested table: such a cell is shown as it is.
      const std::size_t gap_end = open_ == std::string_view::npos ? cell_.size() : open_;
      for (std::size_t i = close + 1; i < gap_end; ++i) {
        // Only spaces may stand between or after groups: a tab or any other byte, as in "<a>
        // x<b>", marks the cell stray.
        if (cell_[i] != ' ') {
          stray_ = true;
          open_ = std::string_view::npos;
          return false;
        }
      }
    }
    // An empty group such as "<>" is skipped, and the loop moves on to the next '<'.
    if (!content.empty()) return true;
  }
  return false;
}

bool nested_value_reader::next(std::string_view& value) {
  if (done_) return false;
  std::size_t end = content_.find(separator_, from_);
  if (end == std::string_view::npos) {
    end = content_.size();
    // The last value runs to the end of the content, even when it is empty: "a| b |" gives "a",
    // "b" and "".
    done_ = true;
  }
  std::size_t begin = from_;
  // from_ goes past the separator; after the last value done_ stops the reader before from_ is
  // used again.
  from_ = end + 1;
  while (begin < end && is_trim_whitespace(content_[begin])) ++begin;
  while (end > begin && is_trim_whitespace(content_[end - 1])) --end;
  value = content_.substr(begin, end - begin);
  return true;
}
