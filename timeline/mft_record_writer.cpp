/*
 * Prints one NTFS file record, given as its per-instant MACB map, through the typed-cell row
 * writer. On an output's first call build_template fills params.source_columns and the caller's
 * mft_record_columns with each column's index, then the header is written or registered with the
 * store; later calls reuse those indices. Each instant inside the window gets a base row of
 * record-level cells, copied once per name and once per path, with the MACB summary, name and path
 * set on the copy.
 */
#include "timeline/mft_record_writer.h"

#include <sstream>
#include <string>

#include "framework/text/qz_hex.h"
#include "sqlite_store/sqlite_artifact.h"
#include "timeline/variant_render.h"

namespace {

// Puts the template of this writer into params and records where each column lies.
void build_template(cmd_params& params, const l2t_output_context& ctx, mft_record_columns& columns) {
  // Resetting to all -1 first means a column the options leave out (size in compact mode, the
  // hashes, the last column) keeps -1, which set_number_cell rejects through its position < 0
  // test.
  columns = mft_record_columns();
  std::vector<qz_variant_lite>& cells = params.source_columns;
  cells.clear();
  // Each index is the cell count before the push, so indices follow the order of the add calls;
  // type 0 selects the name-and-width cell, any other type is passed on.
  auto add = [&cells](i32* position, const char* name, u64 width, u16 type) {
    if (position != nullptr) *position = static_cast<i32>(cells.size());
    cells.push_back(type == 0 ? qz_variant_lite(name, width) : qz_variant_lite(name, width, type, 0));
  };
  const bool compact = ctx.mft_option_compact != 0;
  add(&columns.entry, "mft entry", 10, 0);
  add(&columns.seqnum, "mft seqnum", 10, 0);
  add(&columns.parent, "parent mft", 10, 0);
  add(&columns.parent_seqnum, "par seqnum", 10, 0);
  add(&columns.type, "type", 7, 0);
  add(&columns.extension, "ext", 9, 0);
  add(&columns.ref_count, "ref", 3, 0);
  if (!compact) add(&columns.size, "size data", 10, 0);
  if (!params.pair_datetime) {
    add(&columns.date, "date", ctx.date_format.size(), 0);
    // The time column gets no position: it is the second half of the type-12 date cell stored at
    // columns.date, which the row writer reaches by stepping its index; "yyyy-mm-dd" and
    // "hh:mm:ss.xxx" give widths 10 and 12.
    add(nullptr, "time-utc", ctx.time_format.size(), 24);
  } else {
    // In pair mode one type-13 column holds date, blank and time, so its width is 10 + 1 + 12 = 23
    // for the default formats.
    add(&columns.date, "date/time-utc", ctx.date_format.size() + 1 + ctx.time_format.size(), 13);
  }
  add(&columns.macb, "MACB", 33, 0);
  if (!compact) add(&columns.data_type, "data type", 14, 0);
  add(&columns.other_info, "other info", 14, 0);
  if (ctx.hash_md5) add(&columns.md5, "MD5 hash", 32, 0);
  if (ctx.hash_sha1) add(&columns.sha1, "SHA1 hash", 40, 0);
  if (ctx.hash_sha1_second) add(&columns.sha1_second, "SHA1 hash", 40, 0);
  add(&columns.name, "name", 15, 0);
  add(&columns.path, "path", 60, 0);
  if (!compact && ctx.mft_option_clusters) {
    add(&columns.clusters, "clusters/relevant data", 80, 0);
  } else {
    add(&columns.clusters, "various data types", 100, 0);
  }
  if (ctx.mft_option_extracted_path) {
    add(&columns.last, "extracted path/file", 0, 0);
  } else if (ctx.mft_option_header_info) {
    add(&columns.last, "header info", 0, 0);
  }
  // Under trim_fields every template width (aux) is zeroed, so the header and the cells are
  // written without padding.
  if (params.trim_fields) {
    for (qz_variant_lite& cell : cells) cell.aux = 0;
  }
}

// A number cell stored as it is, without a setter.
void set_number_cell(variant_row& row, i32 position, u64 number, u16 type, u32 flags) {
  // An invalid row or an index outside the row, including -1 for an absent column, leaves the row
  // unchanged; the row's default flags (the quoted flag from the constructor) are kept beside the
  // given ones.
  if (row.valid != 1 || position < 0 || position >= row.count) return;
  qz_variant_lite& cell = row.cells[static_cast<size_t>(position)];
  cell.clear();
  cell.number = number;
  cell.type = type;
  cell.flags = row.default_flags | flags;
}

std::string last_column_text(const l2t_output_context& ctx) {
  // A non-empty extracted path wins over header info; header bytes are written as hex, or as
  // strings when header_info_as_strings is set, joined by "; ".
  if (!ctx.extracted_path.empty()) return ctx.extracted_path;
  if (ctx.header_info.empty()) return std::string();
  std::ostringstream text;
  write_hex_or_strings(text, ctx.header_info.data(), static_cast<u32>(ctx.header_info.size()),
                       ctx.header_info_as_strings != 0, 5, "; ");
  return text.str();
}

// write_flags of entry as a text.
std::string flags_text(const macb_context& entry, macb_context::flags_shown shown) {
  std::ostringstream text;
  entry.write_flags(text, shown);
  return text.str();
}

}  // namespace

int write_mft_record_csv(bool* first, std::ostream* out, macb_context_map& entries, l2t_output_context& ctx,
                         mft_record_columns& columns) {
  cmd_params* params = ctx.params;
  std::ostringstream unused;
  // Without a stream the header and rows go into a throwaway buffer, so the database route still
  // works with a null out.
  std::ostream& sink = out != nullptr ? *out : unused;
  bool written = true;
  // *first is cleared before the header is tried, so a header that fails is not attempted again on
  // later calls.
  if (first != nullptr && *first) {
    *first = false;
    if (params != nullptr) {
      params->non_xml_output = 0;
      build_template(*params, ctx, columns);
      // With SQLite on, the store is reset to no file and given this writer's generic_data column
      // description before the header registers its column line.
      if (params->sqlite_on && ctx.store != nullptr) {
        ctx.store->set_file("");
        ctx.store->set_gen_hdrs(mft_generic_headers);
      }
      if (!write_variant_header(sink, *params)) written = false;
    }
  }
  if (params == nullptr) return 1;
  // The rows go where the row writer delivers them: the run's database, or the stream.
  if (out == nullptr && variant_row_database(*params) == nullptr) return 0;
  const i32 cell_count = static_cast<i32>(params->source_columns.size());
  for (auto& [instant, entry] : entries) {
    // window_start 0 turns the window off; otherwise start 100 and end 200 keep instants 100 and
    // 200 and drop 99 and 201.
    if (ctx.window_start != 0 && (instant < ctx.window_start || instant > ctx.window_end)) continue;
    // The base row holds the cells common to the instant; each name and path row works on a copy,
    // so cells set for one name never carry into the next row.
    variant_row base(cell_count, false, params->quoted_fields ? cell_flag_quoted : 0);
    base.set_text(columns.entry, ctx.inode, variant_text, 0);
    set_number_cell(base, columns.seqnum, ctx.inode_seqnum, variant_u16, cell_flag_decimal);
    set_number_cell(base, columns.parent, ctx.parent_inode, variant_u64, 0);
    set_number_cell(base, columns.parent_seqnum, ctx.parent_seqnum, variant_u16, cell_flag_decimal);
    base.set_text(columns.type, ctx.notes, variant_text, 0);
    base.set_text(columns.extension, ctx.extension, variant_text, 0);
    set_number_cell(base, columns.ref_count, ctx.ref_count, variant_u32, cell_flag_decimal);
    set_number_cell(base, columns.size, ctx.size_data, variant_u64, 4);
    // Type 12 when date and time are separate columns, 13 for the single date/time column.
    base.set_number(columns.date, instant, params->pair_datetime ? u16{13} : u16{12}, 1);
    base.set_text(columns.data_type, ctx.desc, variant_text, 0);
    base.set_text(columns.other_info, ctx.extra, variant_text, 0);
    base.set_text(columns.md5, ctx.md5_text, variant_text, 0);
    base.set_text(columns.sha1, ctx.sha1_text, variant_text, 0);
    base.set_text(columns.sha1_second, ctx.sha1_second_text, variant_text, 0);
    base.set_text(columns.clusters, ctx.clusters, variant_text, 0);
    base.set_text(columns.last, last_column_text(ctx), variant_text, 0);
    // Names get the si and fn summaries; paths below get si and fn8.3 and a type text with " (FN
    // 8.3)" appended. Empty texts make no row.
    for (const std::string& name : entry.names) {
      if (name.empty()) continue;
      variant_row row = base;
      row.set_text(columns.macb, flags_text(entry, {.with_fn = true}), variant_text, 32);
      row.set_text(columns.name, entry.stream_name.empty() ? name : name + ":" + entry.stream_name, variant_text, 0);
      row.set_text(columns.path, entry.path, variant_text, 64);
      // A failed row does not stop the loop: the remaining rows are still written and only the
      // result becomes 0.
      if (!write_variant_row(sink, row, *params)) written = false;
    }
    for (const std::string& path_text : entry.paths) {
      if (path_text.empty()) continue;
      variant_row row = base;
      row.set_text(columns.macb, flags_text(entry, {.with_fn83 = true}), variant_text, 32);
      row.set_text(columns.type, ctx.notes + " (FN 8.3)", variant_text, 0);
      row.set_text(columns.name, path_text, variant_text, 0);
      row.set_text(columns.path, entry.path, variant_text, 64);
      if (!write_variant_row(sink, row, *params)) written = false;
    }
  }
  return written ? 1 : 0;
}
