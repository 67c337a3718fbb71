// The two cutters every source line goes through: split_buffer_lines cuts a 1 MiB chunk into
// lines (against a bare memchr scan of the same chunk, the floor), and split_csv_row (the
// dispatcher's) and split_quoted cut a row into cells (against split_string, which ignores
// quotes, on the same rows). Rows imitate the sources: comma rows with a quoted field holding
// commas in one row of eight, " | " rows with CR LF ends, and long 21-column rows with a
// nested cell.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/text/qz_split.h"

namespace {

// make_chunk stops after the row that first reaches this size, so a chunk is slightly over 1 MiB
// and always ends on a line end.
constexpr size_t chunk_bytes = 1u << 20;

// A small deterministic generator, so that every run cuts the same rows.
struct row_source {
  // Every make_rows and make_chunk call builds its own row_source, so the same kind always starts
  // from the same sequence of rows.
  unsigned seed = 2024;
  unsigned next(unsigned bound) {
    seed = seed * 1103515245u + 12345u;
    // Shifting off the low 8 bits drops the linear congruential step's weakest bits. bound must be
    // non-zero, so pick needs a non-empty word list.
    return (seed >> 8) % bound;
  }
  const char* pick(const std::vector<const char*>& words) { return words[next(unsigned(words.size()))]; }
};

const std::vector<const char*> products = {"SyncDesk", "NoteHarbor", "PixelForge", "LedgerLite",
                                           "MailPost", "ZipCrate",   "VaultKey",   "PrintHub"};
const std::vector<const char*> users = {"akeller", "bnorris", "cvance", "zoë.lambert", "svc_backup"};

std::string comma_row(row_source& rng, unsigned index) {
  std::string row = "2024-02-1" + std::to_string(rng.next(10)) + ",0" + std::to_string(rng.next(10)) +
                    ":1" + std::to_string(rng.next(10)) + ":42," + rng.pick(products) + "Helper,";
  std::string path = std::string("C:\\Program Files\\") + rng.pick(products) + "\\helper.exe";
  // One row in eight (index % 8 == 3) wraps the command in quotes around a comma, so a cutter that
  // ignores quotes finds one cell more in that row than split_csv_row does.
  row += index % 8 == 3 ? "\"rundll32.exe " + path + ",Start " + std::to_string(rng.next(9)) + "\"" : path;
  row += std::string(",") + rng.pick(users) + ",Microsoft\\Windows\\CurrentVersion\\Run";
  return row;
}

std::string bar_row(row_source& rng, unsigned index) {
  std::string row = "2024-02-13 | 04:37:09.426 | WiFiSession | Microsoft-Windows-WLAN-AutoConfig | " +
                    std::to_string(8000 + rng.next(4000)) + " | info | " + std::to_string(rng.next(9000)) +
                    " | " + std::to_string(rng.next(9000)) + " | 0x8000000000000000 | connect | ";
  // Here one row in eight (index % 8 == 5) quotes a cell that holds the '|' delimiter. Every other
  // cell keeps the spaces around " | ", which the trim option removes.
  row += index % 8 == 5 ? "\"security stop: WPA2 | key exchange timeout\"" : "connected to SSID CafeLumen";
  return row;
}

std::string wide_row(row_source& rng, unsigned) {
  std::string user = rng.pick(users);
  std::string row = "C:\\Users\\" + user + "\\AppData\\Roaming\\Microsoft\\Windows\\Recent\\budget.xlsx.lnk";
  // The path cell plus six timestamps make seven cells. The fixed tail adds fourteen more, three
  // of them empty, for 21 in all, and the last cell nests '<' and ';' but no comma.
  for (int i = 0; i < 6; ++i) row += ",2024-02-26 22:0" + std::to_string(rng.next(10)) + ":08";
  row += ',';
  row += std::to_string(rng.next(9000000)) + ",fixed,7A3C-19E2,OS,C:\\Users\\" + user +
         "\\Documents\\budget.xlsx,,C:\\Users\\" + user +
         "\\Documents,,,wks-0231,{4b1f0c2e-6d3a-11ee-9c41-0800273f5a10},"
         "{4b1f0c2f-6d3a-11ee-9c41-0800273f5a10},08:00:27:3f:5a:10,"
         "!*<[type;value]><root;My Computer><volume;C:\\><folder;Users><folder;" + user +
         "><file;budget.xlsx>";
  return row;
}

using row_maker = std::string (*)(row_source&, unsigned);

std::vector<std::string> make_rows(row_maker make, unsigned count) {
  row_source rng;
  std::vector<std::string> rows;
  for (unsigned i = 0; i < count; ++i) rows.push_back(make(rng, i));
  return rows;
}

// One chunk of whole lines, about chunk_bytes long, with the kind's line end.
std::vector<u8> make_chunk(row_maker make, const char* line_end) {
  row_source rng;
  std::string text;
  // Each row is added with its line end before the size test, so the chunk never ends in a cut
  // line.
  for (unsigned i = 0; text.size() < chunk_bytes; ++i) text += make(rng, i) + line_end;
  return std::vector<u8>(text.begin(), text.end());
}

// Kind 0 gives comma rows and kind 1 gives bar rows. Any other value, in practice 2, gives the
// 21-column rows.
row_maker maker_for(int64_t kind) { return kind == 0 ? comma_row : kind == 1 ? bar_row : wide_row; }
const char* label_for(int64_t kind) { return kind == 0 ? "comma" : kind == 1 ? "bar CRLF" : "21 columns"; }
// Only the bar rows cut on '|'. The 21-column rows are comma rows too.
char delimiter_for(int64_t kind) { return kind == 1 ? '|' : ','; }

void memchr_lines(benchmark::State& state) {
  // Kind 1 uses CR LF ends. The scan looks for '\n' only, so each CR stays at the end of its line,
  // as it does for a cutter that does not trim.
  const auto chunk = make_chunk(maker_for(state.range(0)), state.range(0) == 1 ? "\r\n" : "\n");
  size_t lines = 0;
  for (auto _ : state) {
    const u8* at = chunk.data();
    const u8* end = at + chunk.size();
    // lines keeps growing across iterations. It feeds only DoNotOptimize and is never reported.
    while (const void* hit = std::memchr(at, '\n', size_t(end - at))) {
      at = static_cast<const u8*>(hit) + 1;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
  state.SetLabel(label_for(state.range(0)));
}

void buffer_lines(benchmark::State& state) {
  const auto chunk = make_chunk(maker_for(state.range(0)), state.range(0) == 1 ? "\r\n" : "\n");
  const bool trim = state.range(1) != 0;
  std::vector<std::string> lines;
  for (auto _ : state) {
    // consumed starts at zero on every pass. The lines vector is reused, and the items rate
    // multiplies the iterations by the lines left in it after the last pass.
    u32 consumed = 0;
    split_buffer_lines(consumed, lines, chunk.data(), u32(chunk.size()), {.trim = trim});
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lines.size()));
  state.SetLabel(label_for(state.range(0)));
}

// The template picks the cutter at compile time through if constexpr, so the loop being timed
// holds only one call.
enum class row_cutter { plain, quoted, csv_row };

// One cell vector reused for every row, as the dispatcher does.
template <row_cutter cutter>
void split_rows(benchmark::State& state) {
  // 4096 rows per kind, the same rows on every run, because make_rows starts a fresh generator.
  const auto rows = make_rows(maker_for(state.range(0)), 4096);
  const char delimiter = delimiter_for(state.range(0));
  std::vector<std::string> cells;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& row : rows) {
      if constexpr (cutter == row_cutter::csv_row)
        split_csv_row(row, delimiter, cells, {.trim = true, .keep_empty = true});
      else if constexpr (cutter == row_cutter::quoted)
        split_quoted(row, delimiter, cells, {.trim = true, .keep_empty = true});
      else
        split_string(row, delimiter, cells, {.trim = true, .keep_empty = true});
      benchmark::DoNotOptimize(cells.data());
      // Bytes are the row lengths without line ends, because these rows never had any.
      bytes += row.size();
    }
  }
  state.SetBytesProcessed(int64_t(bytes));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
  state.SetLabel(label_for(state.range(0)));
}

BENCHMARK(memchr_lines)->DenseRange(0, 2)->ArgName("kind");
// Runs every kind with trimming off and on, six runs in all.
BENCHMARK(buffer_lines)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"kind", "trim"});
BENCHMARK(split_rows<row_cutter::csv_row>)->Name("split_csv_row")->DenseRange(0, 2)->ArgName("kind");
BENCHMARK(split_rows<row_cutter::quoted>)->Name("split_quoted")->DenseRange(0, 2)->ArgName("kind");
BENCHMARK(split_rows<row_cutter::plain>)->Name("split_string")->DenseRange(0, 2)->ArgName("kind");

}  // namespace
