/*
 * Edits narrow and wide strings, raw byte buffers and string streams. Each public function
 * forwards to a template or helper in the anonymous namespace, so the std::string and std::wstring
 * versions share one body. Case-insensitive string searches lower-case the needle through fold and
 * search a lower-cased copy of the text, then apply the position found to the original text.
 * Functions that rebuild text, such as replace_all_copy and insert_before_matching, build the
 * result in a separate string and move it in at the end. The buffer functions copy the kept bytes
 * into a new[] scratch buffer, then either hand that buffer to the caller or copy it back.
 */
#include "framework/text/qz_replace.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"

namespace {

// Overloads that let the templates below lower-case either string type; each changes s in place
// and returns it, so fold(copy).find(...) searches the lowered copy.
std::string& fold(std::string& s) { return to_lower(s); }
std::wstring& fold(std::wstring& s) { return to_lower_wide(s); }

// Narrows the result of to_lower_char back to the character type, so comparisons with C values
// need no conversion.
template <class C>
C lower_char(C c) {
  return static_cast<C>(to_lower_char(c));
}

template <class C>
C upper_char(C c) {
  return static_cast<C>(to_upper_char(c));
}

// Position of what in text, npos when absent. An empty what is found at 0, but in an empty
// text, where nothing is found. With ignore_case what must already be lower-cased; the search
// runs on a lower-cased copy of text.
template <class Str>
size_t find_first(const Str& text, const Str& what, bool ignore_case) {
  // Example: text "" and what "" pass this check, because 0 > 0 is false, and reach the next line,
  // which reports npos.
  if (what.size() > text.size()) return Str::npos;
  if (what.empty()) return text.empty() ? Str::npos : 0;
  if (!ignore_case) return text.find(what);
  // The copy leaves text unchanged; only the position is taken from the folded copy and then used
  // on the original.
  Str folded(text);
  return fold(folded).find(what);
}

// from is a non-const reference because ignore_case lowers it in place and the caller sees that
// change. Example: text "Hello World", from "WORLD", ignore_case: from becomes "world" and is
// found at 6 in "hello world"; text.replace(6, 5, to) then edits the original, so "Hello " keeps
// its case.
template <class Str>
bool replace_first_t(Str& text, Str& from, const Str& to, bool ignore_case) {
  if (ignore_case) fold(from);
  size_t at = find_first(text, from, ignore_case);
  if (at == Str::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// The shortened text and its terminator fit where the longer text stood.
template <class C>
bool erase_first_terminated(C* text, const C* what, bool ignore_case) {
  if (text == nullptr || what == nullptr) return false;
  // Works on copies, so the caller's what keeps its case even with ignore_case, and text is
  // written only after a match.
  std::basic_string<C> shortened(text), needle(what);
  if (!replace_first_t(shortened, needle, std::basic_string<C>(), ignore_case)) return false;
  // Copying size() + 1 units includes the NUL that c_str() provides, so C readers stop at the new
  // end and never see the old tail.
  std::copy(shortened.c_str(), shortened.c_str() + shortened.size() + 1, text);
  return true;
}

template <class Str>
bool truncate_at_t(Str& text, const Str& what, bool ignore_case) {
  // A cut where the empty text is found, at 0, would lose the whole text.
  if (what.empty()) return false;
  // The needle is a copy, so unlike replace_first the caller's what keeps its case.
  Str needle(what);
  if (ignore_case) fold(needle);
  size_t at = find_first(text, needle, ignore_case);
  if (at == Str::npos) return false;
  // resize(at) keeps exactly the at characters before the match. Example: "name.txt" cut at "." is
  // found at 4 and leaves "name".
  text.resize(at);
  return true;
}

template <class Str, class C = typename Str::value_type>
void replace_char_t(Str& text, C from, C to, bool both_cases) {
  // Equal from and to would change nothing, so the scan is skipped.
  if (from == to) return;
  // Without both_cases, first and second are both from, so each character is compared with one
  // value only.
  C first = from, second = from;
  if (both_cases) {
    first = lower_char(from);
    second = upper_char(from);
  }
  for (C& ch : text)
    if (ch == first || ch == second) ch = to;
}

// Unlike replace_char_t, each unit of buf is also lowered before the comparison, so with
// ignore_case a from of 'A' matches both 'a' and 'A' in buf. The n units are taken as they are,
// with no stop at a NUL.
template <class C>
void replace_char_buffer_t(C* buf, int n, C from, C to, bool ignore_case) {
  if (buf == nullptr || n < 1) return;
  const C wanted = ignore_case ? lower_char(from) : from;
  for (int i = 0; i < n; ++i) {
    C unit = ignore_case ? lower_char(buf[i]) : buf[i];
    if (unit == wanted) buf[i] = to;
  }
}

// Puts ins before every character for which is_target holds; text is rebuilt only when
// one occurs.
template <class Str, class C, class Pred>
void insert_before_matching(Str& text, C ins, Pred is_target) {
  // Finding the first target before allocating lets a text with no target return untouched.
  auto first = std::find_if(text.begin(), text.end(), is_target);
  if (first == text.end()) return;
  Str result;
  // Reserves an eighth more plus 8 so that a few insertions do not reallocate; more targets only
  // make push_back grow result.
  result.reserve(text.size() + text.size() / 8 + 8);
  // Everything before the first target is copied in one append without being tested again.
  result.append(text.begin(), first);
  for (auto it = first; it != text.end(); ++it) {
    if (is_target(*it)) result.push_back(ins);
    result.push_back(*it);
  }
  text = std::move(result);
}

template <class Str, class C = typename Str::value_type>
void insert_char_before_t(Str& text, C c, C ins) {
  insert_before_matching(text, ins, [c](C ch) { return ch == c; });
}

template <class Str, class C = typename Str::value_type>
void backslash_escape_chars_t(Str& text, const Str& set) {
  if (set.empty()) return;
  // Example: set "\"" and text a"b give a\"b; a character that occurs twice in set still gets a
  // single backslash.
  insert_before_matching(text, C('\\'), [&set](C ch) { return set.find(ch) != Str::npos; });
}

// Compares n bytes; ignore_case folds each byte through to_lower_char, otherwise memcmp is used.
// Callers must make sure n bytes are readable at both pointers.
bool bytes_match(const unsigned char* at, const unsigned char* what, size_t n, bool ignore_case) {
  if (!ignore_case) return std::memcmp(at, what, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (to_lower_char(at[i]) != to_lower_char(what[i])) return false;
  return true;
}

template <class OS>
bool seek_back(OS& os, int n) {
  // A negative n is rejected rather than treated as a forward move.
  if (n < 0 || os.fail()) return false;
  const auto at = os.tellp();
  // tellp returns -1 when the stream cannot report a position, and that counts as failure.
  if (at == std::streampos(-1)) return false;
  // Example: 10 characters written and n 4 put the position at 6; n 20 is clamped to 10 and lands
  // at 0.
  const std::streamoff back = std::min<std::streamoff>(std::streamoff(at), n);
  os.seekp(std::streamoff(at) - back);
  return !os.fail();
}

template <class SS>
bool back_up(SS& os, int n, bool truncate) {
  if (!seek_back(os, n)) return false;
  if (!truncate) return true;
  // Keep exactly the text before the new position, NUL characters included.
  auto kept = os.str();
  kept.resize(static_cast<size_t>(std::streamoff(os.tellp())));
  os.str(std::move(kept));
  // After str(), an ostringstream not opened with ate puts at the start and would overwrite the
  // kept text; seeking to the end makes writing continue after it.
  os.seekp(0, std::ios_base::end);
  return !os.fail();
}

}  // namespace

// ---- Characters ----

int count_char(const std::string& text, char c) {
  return static_cast<int>(std::count(text.begin(), text.end(), c));
}

void replace_char(std::string& text, char from, char to, bool both_cases) {
  replace_char_t(text, from, to, both_cases);
}

void replace_char_wide(std::wstring& text, wchar_t from, wchar_t to, bool both_cases) {
  replace_char_t(text, from, to, both_cases);
}

void replace_char_buffer(char* buf, int n, char from, char to, bool ignore_case) {
  replace_char_buffer_t(buf, n, from, to, ignore_case);
}

void replace_char_buffer_wide(wchar_t* buf, int n, wchar_t from, wchar_t to, bool ignore_case) {
  replace_char_buffer_t(buf, n, from, to, ignore_case);
}

// std::erase returns how many elements it removed, which becomes the count.
int remove_char(std::string& text, char c) { return static_cast<int>(std::erase(text, c)); }

int remove_char_wide(std::wstring& text, wchar_t c) {
  return static_cast<int>(std::erase(text, c));
}

std::string strip_char_copy(const std::string& text, char c) {
  std::string result;
  result.reserve(text.size());
  for (char ch : text)
    if (ch != c) result.push_back(ch);
  // Example: "axb" with 'x' gives "ab", while "xx" with 'x' gives "xx".
  return result.empty() ? text : result;
}

void insert_char_before(std::string& text, char c, char ins) { insert_char_before_t(text, c, ins); }

void insert_char_before_wide(std::wstring& text, wchar_t c, wchar_t ins) {
  insert_char_before_t(text, c, ins);
}

void backslash_escape_chars(std::string& text, const std::string& set) {
  backslash_escape_chars_t(text, set);
}

void backslash_escape_chars_wide(std::wstring& text, const std::wstring& set) {
  backslash_escape_chars_t(text, set);
}

// ---- Strings ----

std::string& replace_all(std::string& text, const std::string& from, const std::string& to) {
  // The cheap checks come first: when from is absent, text is returned without building a copy;
  // otherwise replace_all_copy rebuilds it with out and text as the same object.
  if (text.empty() || from.empty() || text.find(from) == std::string::npos) return text;
  return replace_all_copy(text, text, from, to);
}

std::string& replace_all_copy(std::string& out, const std::string& text, const std::string& from,
                              const std::string& to) {
  // An empty text clears out, and an empty from copies text unchanged, skipping the
  // self-assignment when out is text.
  if (text.empty()) {
    out.clear();
    return out;
  }
  if (from.empty()) {
    if (&out != &text) out = text;
    return out;
  }
  // Built apart from out, which may be text, from or to itself.
  std::string result;
  // Reserves 256 bytes beyond text for replacements longer than from; result still grows on its
  // own past that.
  result.reserve(text.size() + 256);
  size_t start = 0;
  // The search resumes at start, just past the previous match, so matches never overlap and text
  // inserted from to is never searched again. Example: text "aaaa", from "aa", to "b" give matches
  // at 0 and 2 and the result "bb".
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    result.append(text, start, at - start);
    result += to;
    start = at + from.size();
  }
  result.append(text, start, std::string::npos);
  out = std::move(result);
  return out;
}

std::string& replace_all_pairs(std::string& text, const std::vector<std::string>& from,
                               const std::vector<std::string>& to) {
  if (text.empty() || from.empty() || from.size() != to.size()) return text;
  // Pairs run in order, each on the result of the one before, so a later from can match text that
  // an earlier to put in.
  for (size_t i = 0; i < from.size(); ++i) replace_all(text, from[i], to[i]);
  return text;
}

bool replace_first(std::string& text, std::string& from, const std::string& to, bool ignore_case) {
  return replace_first_t(text, from, to, ignore_case);
}

bool replace_first_wide(std::wstring& text, std::wstring& from, const std::wstring& to,
                        bool ignore_case) {
  return replace_first_t(text, from, to, ignore_case);
}

bool replace_first_cstr(std::string& text, const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return false;
  // The copy keeps the caller's string unchanged, since replace_first with ignore_case true lowers
  // its from in place.
  std::string from_copy(from);
  return replace_first(text, from_copy, std::string(to), true);
}

bool erase_first(std::string& text, std::string& what, bool ignore_case) {
  return replace_first_t(text, what, std::string(), ignore_case);
}

bool erase_first_wide(std::wstring& text, std::wstring& what, bool ignore_case) {
  return replace_first_t(text, what, std::wstring(), ignore_case);
}

bool erase_first_buffer(char* text, const char* what, bool ignore_case) {
  return erase_first_terminated(text, what, ignore_case);
}

// Works on the wide text itself: a round trip through UTF-8 written back one byte per wide
// character would corrupt every character beyond ASCII. Only ASCII letters fold either way,
// so the match is the same.
bool erase_first_wbuffer(wchar_t* text, const wchar_t* what, bool ignore_case) {
  return erase_first_terminated(text, what, ignore_case);
}

bool truncate_at(std::string& text, const std::string& what, bool ignore_case) {
  return truncate_at_t(text, what, ignore_case);
}

bool truncate_at_wide(std::wstring& text, const std::wstring& what, bool ignore_case) {
  return truncate_at_t(text, what, ignore_case);
}

bool truncate_at_char(std::string& text, char c, bool ignore_case) {
  return truncate_at_t(text, std::string(1, c), ignore_case);
}

// ---- Buffers, words and lists ----

bool remove_all_from_buffer(char** buf, u32* len, const char* what, bool ignore_case) {
  if (buf == nullptr || *buf == nullptr || len == nullptr || *len == 0 || what == nullptr)
    return false;
  // An empty what would match without consuming a byte and never end.
  const size_t what_len = std::strlen(what);
  if (what_len == 0) return false;
  // Sized *len, the most that can survive, because removing only ever shrinks the buffer.
  char* kept = new (std::nothrow) char[*len];
  if (kept == nullptr) return false;

  const auto* src = reinterpret_cast<const unsigned char*>(*buf);
  const auto* needle = reinterpret_cast<const unsigned char*>(what);
  size_t remaining = *len;
  u32 written = 0;
  bool removed = false;
  while (remaining > 0) {
    // Fewer than what_len bytes left cannot hold a match, so they are copied whole.
    if (remaining < what_len) {
      std::memcpy(kept + written, src, remaining);
      written += static_cast<u32>(remaining);
      break;
    }
    // After a match the scan resumes just past it, so removals never overlap. Example: buffer
    // "abcabx" and what "ab": both "ab" go, leaving "cx" and *len 2.
    if (bytes_match(src, needle, what_len, ignore_case)) {
      src += what_len;
      remaining -= what_len;
      removed = true;
      continue;
    }
    kept[written++] = static_cast<char>(*src++);
    --remaining;
  }
  // When nothing was removed, the scratch buffer is dropped and the caller's buffer and length
  // stay as they were; this still counts as success.
  if (!removed) {
    delete[] kept;
    return true;
  }
  // The caller's buffer must come from new[], since it is released with delete[] and replaced by
  // kept.
  delete[] *buf;
  *buf = kept;
  *len = written;
  return true;
}

// Example, tag "b" and buffer "x<b>y</b>z": "x" is kept, "<b" matches and i skips the ">" to the
// "y", and "y" stays inside. At "</b>" level becomes 1 because of the "<", then the close tag ends
// the section. The final "z" is fewer than 4 bytes from the end, so it is copied; the result is
// "xz" and *len 2.
bool remove_tagged_sections(u8* buf, u32* len, const char* tag) {
  if (buf == nullptr || len == nullptr || *len == 0 || tag == nullptr) return false;
  u8* kept = new (std::nothrow) u8[*len];
  if (kept == nullptr) return false;

  const std::string open = std::string("<") + tag;
  const std::string close = std::string("</") + tag + ">";
  const auto* open_bytes = reinterpret_cast<const unsigned char*>(open.data());
  const auto* close_bytes = reinterpret_cast<const unsigned char*>(close.data());
  const size_t total = *len;
  size_t i = 0, written = 0;
  bool inside = false, removed = false;
  // depth carries the count of "<" seen inside the current section from one byte to the next;
  // level is that count including the current byte.
  int depth = 0;
  while (i < total) {
    if (total - i < close.size()) {
      std::memcpy(kept + written, buf + i, total - i);
      written += total - i;
      break;
    }
    if (bytes_match(buf + i, open_bytes, open.size(), true)) {
      // The byte after the tag name is skipped unseen, whatever it is.
      i += open.size() + 1;
      inside = true;
      removed = true;
    } else if (!inside) {
      kept[written++] = buf[i++];
      depth = 0;
      continue;
    }
    // Inside a section: "<" counts one level, "/>" at level 0 ends it, and the first
    // closing tag ends it at any level.
    int level = depth + (buf[i] == '<' ? 1 : 0);
    if (buf[i] == '/' && i + 1 < total && buf[i + 1] == '>') {
      if (level == 0) {
        inside = false;
        i += 2;
        continue;
      }
      --level;
    }
    if (total - i >= close.size() && bytes_match(buf + i, close_bytes, close.size(), true)) {
      i += close.size();
      inside = false;
      depth = 0;
    } else {
      depth = level;
      ++i;
    }
  }
  *len = static_cast<u32>(written);
  // kept is copied back only when a section was removed, since otherwise buf already holds the
  // same bytes; the bytes past the new *len are left as they were.
  if (removed && written > 0) std::memcpy(buf, kept, written);
  delete[] kept;
  return true;
}

bool first_word(const std::string& text, std::string& word) {
  // find_if_not skips the leading white space, and end is the next white space or the end of the
  // text; an empty or all-space text gives start == end and an empty word.
  auto start = std::find_if_not(text.begin(), text.end(), is_word_space);
  auto end = std::find_if(start, text.end(), is_word_space);
  word.assign(start, end);
  return !word.empty();
}

bool remove_first_word(std::string& text, std::string& word) {
  if (!first_word(text, word)) return false;
  // Only white space stands before the first word, so its first occurrence is the word itself.
  text.erase(text.find(word), word.size());
  return true;
}

std::string& remove_equals_escapes(std::string& out, const std::string& text) {
  std::string result;
  result.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '=') {
      result.push_back(text[i++]);
      continue;
    }
    // An "=" near the end keeps whatever follows it rather than failing.
    const size_t escaped = std::min<size_t>(2, text.size() - i - 1);
    result.append(text, i + 1, escaped);
    i += 1 + escaped;
  }
  // result is built apart from out, so out may be text itself.
  out = std::move(result);
  return out;
}

bool string_list_difference(const std::vector<std::string>& a, const std::vector<std::string>& b,
                            std::vector<std::string>* out, bool ignore_case) {
  if (out == nullptr) return false;
  // Both lists are copied and sorted so that each lookup in right is a binary search; entries of
  // left can be moved out because left is a local copy. Example: a {"b","a","b"} and b {"a"}
  // append "b","b".
  std::vector<std::string> left(a), right(b);
  if (ignore_case) {
    to_lower_all(left);
    to_lower_all(right);
  }
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  for (auto& entry : left)
    if (!std::binary_search(right.begin(), right.end(), entry)) out->push_back(std::move(entry));
  return true;
}

bool take_prefixed_entry_wide(const char* prefix, std::wstring& out,
                              std::vector<std::wstring>& list) {
  out.clear();
  if (prefix == nullptr) return false;
  std::wstring wanted = utf8_to_wstring(prefix);
  // A prefix that does not decode must not turn into the empty prefix that takes any entry.
  if (wanted.empty() && *prefix != '\0') return false;
  to_lower_wide(wanted);
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->size() < wanted.size()) continue;
    // head copies the first wanted.size() characters, so lowering it leaves the list entry
    // untouched.
    std::wstring head = it->substr(0, wanted.size());
    if (to_lower_wide(head) != wanted) continue;
    // The entry is moved out before erase, and the iterator is never used again because the
    // function returns.
    out = std::move(*it);
    list.erase(it);
    return true;
  }
  return false;
}

// ---- Output streams ----

bool stream_seek_back(std::ostream& os, int n) { return seek_back(os, n); }

bool stream_seek_back_wide(std::wostream& os, int n) { return seek_back(os, n); }

u64 stream_put_position(std::ostream& os) {
  if (os.fail()) return 0;
  const auto at = os.tellp();
  // A failed stream and a tellp of -1 both read as 0, so 0 also means the position is not known.
  return at == std::streampos(-1) ? 0 : static_cast<u64>(std::streamoff(at));
}

bool stream_back_up(std::ostringstream& os, int n, bool truncate) {
  return back_up(os, n, truncate);
}

bool stream_back_up_wide(std::wostringstream& os, int n, bool truncate) {
  return back_up(os, n, truncate);
}
