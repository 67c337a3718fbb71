// The ways a source's rows are cut where they lie in the read buffer against the ways that
// copy them: split_csv_row_views gives split_csv_row's fields, with its notes or without, and
// tells of a quote left open as scan_quotes does and of a CR wherever one is; the line reader's
// views are the lines its copied mode gives, at any chunk size; and a whole conversion gives the
// same JSON, HTML or cleaned-up CSV whatever the size of the reads, read from the file or from
// the bytes the banner read took, whatever the form of the scans, and whether its rows are
// written straight from their lines or cut first (nested and flat JSON, paths turned or kept,
// HTML, and the split files); the line rules of HTML, which trims its lines,
// and of JSON, which does not, hand the writer the same cells, row for row.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_simd.h"
#include "framework/text/qz_split.h"
#include "fuzz/conversion_support.h"
#include "fuzz/fuzz_support.h"
#include "tool/csv_quoted_rows.h"
#include "tool/html_writer.h"
#include "tool/json_writer.h"
#include "tool/made_files.h"

namespace {

// ---- Fields.

// split_csv_row_views against split_csv_row on one text, with every trim and keep_empty.
void check_fields(const std::string& text, char separator) {
  for (const bool trim : {false, true}) {
    for (const bool keep_empty : {false, true}) {
      const split_options pieces{.trim = trim, .keep_empty = keep_empty};
      std::vector<std::string> copied;
      const bool cut = split_csv_row(text, separator, copied, pieces);
      // Cut with and without notes: the fields are the same either way.
      csv_row_notes notes{.open_quote = !text.empty(), .has_cr = text.empty()};
      for (csv_row_notes* asked : {&notes, static_cast<csv_row_notes*>(nullptr)}) {
        std::vector<std::string_view> viewed = {"left over"};
        const bool cut_views = split_csv_row_views(text, separator, viewed, pieces, asked);
        fuzz::require(cut == cut_views, "the views refuse a row the copies take, or the other way");
        fuzz::require(viewed.size() == copied.size(), "the views cut the row into another number of fields");
        for (size_t i = 0; i < viewed.size(); ++i) {
          fuzz::require(viewed[i] == copied[i], "a field's view differs from its copy");
          fuzz::require(viewed[i].empty() || (viewed[i].data() >= text.data() &&
                                              viewed[i].data() + viewed[i].size() <= text.data() + text.size()),
                        "a field's view points outside the row");
        }
      }
      fuzz::require(notes.has_cr == (text.find('\r') != std::string::npos), "the notes miss a CR, or see one");
      // Where blanks or quotes separate, the dispatcher asks scan_quotes itself.
      if (separator != ' ' && separator != '"') {
        fuzz::require(notes.open_quote == scan_quotes(text, separator).in_quotes,
                      "the views' open quote differs from scan_quotes");
      }
    }
  }
}

// ---- Lines.

struct read_lines {
  std::vector<std::string> lines;
  std::vector<u64> offsets;
  uni::fileio::line_reading result;
};

u64 take_copies(uni::fileio&, read_lines& into, std::vector<std::string>& lines, u32 count, u64 offset) {
  into.lines.insert(into.lines.end(), lines.begin(), lines.begin() + count);
  into.offsets.push_back(offset);
  return 1;
}

u64 take_views(uni::fileio&, read_lines& into, std::vector<std::string_view>& lines, u32 count, u64 offset,
               line_room room) {
  // The views live only as long as the call: they are copied here.
  for (u32 i = 0; i < count; ++i) {
    fuzz::require(room.line(lines[i]).padded(), "a view lies outside the reader's room");
    into.lines.emplace_back(lines[i]);
  }
  into.offsets.push_back(offset);
  return 1;
}

read_lines lines_of(const std::vector<u8>& bytes, bool views, u32 chunk_bytes, bool detect_bom, u64 max_line_bytes) {
  uni::fileio file(bytes, {.text_mode = true});
  read_lines into;
  const uni::fileio::line_options options{.detect_bom = detect_bom, .chunk_bytes = chunk_bytes,
                                          .keep_line_ends = true, .max_line_bytes = max_line_bytes};
  into.result = views ? file.for_each_line_view(take_views, into, options) : file.for_each_line(take_copies, into, options);
  return into;
}

void check_lines(const std::vector<u8>& bytes, u32 derived_chunk, u64 max_line_bytes) {
  for (const bool detect_bom : {false, true}) {
    for (const u32 chunk : {1u, 2u, 3u, 7u, 64u, derived_chunk, uni::fileio::default_chunk_bytes}) {
      const read_lines copies = lines_of(bytes, false, chunk, detect_bom, max_line_bytes);
      const read_lines views = lines_of(bytes, true, chunk, detect_bom, max_line_bytes);
      fuzz::require(views.result.how == copies.result.how && views.result.line == copies.result.line,
                    "the view mode ends the reading otherwise than the copied mode");
      fuzz::require(views.lines == copies.lines, "the view mode gives other lines than the copied mode");
      fuzz::require(views.offsets == copies.offsets, "the view mode reports other chunk offsets");
    }
  }
}

// ---- Conversions.

// A source of the fuzzer's bytes after a mark (none, UTF-8, UTF-16LE): as they are, or as the
// rows under a banner and a header row of the separator (all of it UTF-16LE after that mark).
std::string source_of(const std::string& body, unsigned shape, char separator, unsigned mark) {
  static const char* const marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE"};
  if (shape == 0) return marks[mark] + body;
  const std::string s(1, separator);
  std::string text;
  if (shape == 1) {
    text =
        "dorvel - 64 ver: 1.31; (c) Quazel LLC\n"
        "License: L7c2 issued to the lab\n"
        "Run time: 2024-03-11 14:22:05; UTC\n"
        "cmd line: dorvel64 -hive SOFTWARE -csv;\n"
        "-------------------------------------------------------------------------------\n"
        "Artifact: Run keys\n";
  }
  text += "date" + s + "time" + s + "value name" + s + "value data\n" + body;
  if (mark != 2) return marks[mark] + text;
  std::string wide = marks[mark];
  for (const char c : text) {
    wide += c;
    wide += '\0';
  }
  return wide;
}

void check_conversions(const std::string& source, unsigned writer, u32 derived_chunk) {
  // Eight actions, one for each value of the writer's three bits; nested and flat JSON each with
  // paths turned and kept, as their straight records are written apart.
  static const std::vector<std::vector<std::string>> actions = {
      {"-csv_to_json"}, {"-csv_to_json", "-flat"}, {"-csv_to_html"},
      {"-change_csv_separator", ";"}, {"-align_cols"}, {"-pair_fields", "1:2"},
      {"-csv_to_json", "-esc_path"}, {"-csv_to_json", "-flat", "-esc_path"},
  };
  const std::vector<std::string>& action = actions[writer % actions.size()];
  const std::string path = fuzz::work_folder() + "/rows.csv";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(source.data(), static_cast<std::streamsize>(source.size()));
  const fuzz::converted whole = fuzz::convert(path, action);
  // A row written straight from its line is the row the cut would give the writer, in every
  // form of the scans.
  const fuzz::converted cut_rows = fuzz::convert(path, action, uni::fileio::default_chunk_bytes, false, false);
  fuzz::require(cut_rows.how == whole.how && cut_rows.text == whole.text,
                "a row written from its line differs from the row cut first");
  const scan_path widest = chosen_scan_path();
  for (const scan_path form : {scan_path::scalar, scan_path::sse2}) {
    choose_scan_path(form);
    const fuzz::converted narrow = fuzz::convert(path, action);
    choose_scan_path(widest);
    fuzz::require(narrow.how == whole.how && narrow.text == whole.text, "the form of the scans changes the output");
  }
  // Read in single bytes the file costs a system call a byte: the smallest reads go through
  // the bytes the banner read took (a source no longer than the banner's prefix), the others
  // through the file as well.
  const bool small = source.size() <= 16384;
  for (const u32 chunk : {1u, 2u, 3u, 7u, 64u, derived_chunk, uni::fileio::default_chunk_bytes}) {
    for (const bool from_file : {false, true}) {
      if (from_file ? chunk < (small ? 7u : 64u) : !small) continue;
      const fuzz::converted cut = fuzz::convert(path, action, chunk, from_file);
      fuzz::require(cut.how == whole.how, "the size of the reads changes how the conversion ends");
      fuzz::require(cut.text == whole.text, "the size of the reads changes the output");
    }
  }
}

// The split files of the source in folder, and how the run ended.
std::pair<std::string, csv_conversion> split_files(const std::string& path, const std::string& folder,
                                                   bool lines_at_once) {
  std::filesystem::remove_all(folder);
  const fuzz::converted run = fuzz::convert(path, {"-split_into_files", "-dst", folder}, uni::fileio::default_chunk_bytes,
                                            false, lines_at_once);
  std::string files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::ostringstream text;
    text << std::ifstream(entry.path(), std::ios::binary).rdbuf();
    files += entry.path().filename().string() + "\n" + text.str() + "\n";
  }
  return {files, run.how};
}

// The split files of rows taken straight from their lines are the files of the cut rows.
void check_split(const std::string& source) {
  const std::string path = fuzz::work_folder() + "/split.csv";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(source.data(), static_cast<std::streamsize>(source.size()));
  const std::string folder = fuzz::work_folder() + "/split";
  fuzz::require(split_files(path, folder, true) == split_files(path, folder, false),
                "a split file of rows taken from their lines differs from the file of the rows cut first");
}

// ---- Cells.

using noted_rows = std::vector<std::vector<std::string>>;
noted_rows* noted = nullptr;

int note_cells(std::ostream&, std::vector<std::string_view>& cells, const csv_writer_input&,
               const csv_writer_parts<no_writer_state>&) {
  noted->emplace_back(cells.begin(), cells.end());
  return 1;
}

// The cells of each row the JSON writer would be handed, under the line rules of the writer
// `rules` (every row cut first), and whether the conversion ended whole.
std::pair<noted_rows, bool> cells_under(const std::string& path, const csv_writer_hooks& rules) {
  std::vector<std::string> args = {"telvar", "-src", path, "-quiet", "-csv_to_json"};
  quazel_tool_metadata ctx;
  ctx.status_display = 0;
  source_banner named_source;
  made_files made;  // what the set-up makes stays, as the library would have made it
  noted_rows rows;
  if (!parse_tool_options(ctx, args, "ver: 1") || !set_up_run(ctx, args, named_source, made) || !named_source.reading) {
    return {rows, false};
  }
  csv_writer_hooks noting = json_writer_hooks;
  noting.write_row = writer_hook<note_cells>;
  noting.write_line = nullptr;
  noting.trims_lines = rules.trims_lines;
  noted = &rows;
  std::ostringstream out;
  const csv_conversion how = convert_csv_file(out, ctx, &noting, uni::fileio::default_chunk_bytes,
                                              &named_source.whole_source).how;
  noted = nullptr;
  return {rows, how == csv_conversion::converted};
}

// HTML trims its lines and JSON does not; otherwise their line rules are one. Neither may read
// a row into other cells, or into another number of rows, for it.
void check_cells(const std::string& source) {
  fuzz::require(html_writer_hooks.pads_short_rows == json_writer_hooks.pads_short_rows &&
                    html_writer_hooks.overflow_cell == json_writer_hooks.overflow_cell &&
                    html_writer_hooks.copies_lines == json_writer_hooks.copies_lines,
                "the HTML and JSON writers take rows by other rules than the trim of their lines");
  const std::string path = fuzz::work_folder() + "/cells.csv";
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(source.data(), static_cast<std::streamsize>(source.size()));
  const auto html = cells_under(path, html_writer_hooks);
  const auto json = cells_under(path, json_writer_hooks);
  fuzz::require(html.second == json.second, "the HTML line rules end the conversion otherwise than JSON's");
  fuzz::require(html.first.size() == json.first.size(), "the HTML line rules give another number of rows than JSON's");
  fuzz::require(html.first == json.first, "the HTML line rules cut a row into other cells than JSON's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in(data, size);
  // A separator the sources use, or any byte but NUL and LF.
  static const char separators[] = {',', ';', '\t', '|', ' ', '"', ':', '\''};
  const uint8_t pick = in.byte();
  char separator = separators[pick % sizeof separators];
  if (pick >= 0xC0) {
    const char any = static_cast<char>(in.byte());
    if (any != 0 && any != '\n') separator = any;
  }
  const uint8_t choices = in.byte();
  const unsigned mark = (choices >> 1) % 3;  // none, UTF-8, UTF-16LE
  const unsigned shape = (choices >> 3) % 3;
  const unsigned writer = choices >> 5;
  const u32 derived_chunk = in.in_range(1, static_cast<uint32_t>(in.size()) + 8);
  const std::string body = in.rest();

  // Every line, without its line end as the dispatcher cuts it and with it, and the whole
  // text as a row joined over several lines.
  check_fields(body, separator);
  for (size_t begin = 0; begin < body.size();) {
    size_t end = body.find('\n', begin);
    end = end == std::string::npos ? body.size() : end + 1;
    const std::string line = body.substr(begin, end - begin);
    check_fields(line, separator);
    if (!line.empty() && line.back() == '\n') check_fields(line.substr(0, line.size() - 1), separator);
    begin = end;
  }

  const std::string marked = source_of(body, 0, ',', mark);
  const std::vector<u8> bytes(marked.begin(), marked.end());
  // Now and then a line limit the lines can reach.
  const u64 max_line_bytes = (choices & 1) != 0 ? 1 + derived_chunk % 97 : uni::fileio::default_max_line_bytes;
  check_lines(bytes, derived_chunk, max_line_bytes);

  // The banner reader knows sources cut at commas, bars and TABs.
  const char header_separator = separator == '|' || separator == '\t' ? separator : ',';
  const std::string source = source_of(body, shape, header_separator, mark);
  check_conversions(source, writer, derived_chunk);
  if (writer == 0) check_split(source);
  check_cells(source);
  return 0;
}
