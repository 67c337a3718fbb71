/*
 * Checks the base64 and quoted-printable encoders against fixed expected strings. Where coreutils
 * base64 or python3 is installed, it also compares their output with those tools; where the tool
 * is absent, that check is skipped. encode wraps base64_encode so that a refused call shows up as
 * "false:" followed by whatever was left in the output vector. base64_inputs supplies the same
 * inputs to both base64 reference checks. Each reference check strips the one extra line end the
 * encoder writes when the data fills its last line exactly.
 */
#include "framework/text/qz_transfer_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/text/qz_replace.h"
#include "tests/text/reference_tool.h"

namespace {

std::string encode(const std::string& data, base64_layout layout) {
  // The vector starts with a stray 'x', so every expectation also shows that the encoder replaces
  // the vector's content rather than appending to it; on refusal the vector is expected to come
  // back empty.
  std::vector<char> out = {'x'};
  // The length goes in as an i32, which is how a negative length can be passed to the encoder
  // further down.
  if (!base64_encode(reinterpret_cast<const u8*>(data.data()), i32(data.size()), out, layout))
    return "false:" + std::string(out.begin(), out.end());
  return std::string(out.begin(), out.end());
}

std::string letters(size_t n) {
  std::string text;
  // The letters cycle through a to z: position i gets 'a' + i % 26, so position 27 is 'b'.
  for (size_t i = 0; i < n; ++i) text += char('a' + i % 26);
  return text;
}

// Inputs for the reference comparisons: lengths 0-3, around one encoded line (57 bytes) and
// two, every byte value, and long text.
std::vector<std::string> base64_inputs() {
  // The lengths straddle line boundaries: 57 bytes make exactly one 76-character line (19 groups
  // of 3 bytes become 19 × 4 characters), 58 spills into a second line, and 114 and 115 sit at and
  // past two full lines.
  std::vector<std::string> inputs = {"",           "a",          "ab",        "abc",
                                     letters(56),  letters(57),  letters(58), letters(114),
                                     letters(115), letters(1000)};
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += char(b);
  inputs.push_back(all_bytes);
  // The explicit length of 6 keeps the leading NUL, which a plain C string literal would end at.
  inputs.push_back(std::string("\0\xff\x80\x01\n\r", 6));
  return inputs;
}

TEST(Base64Encode, GroupsPaddingAndLineBreaks) {
  EXPECT_EQ(encode("abc", {}), "YWJj");
  EXPECT_EQ(encode("ab", {}), "YWI=");
  EXPECT_EQ(encode("a", {}), "YQ==");
  // 57 bytes give 76 characters with no padding, the exact width of one wrapped line.
  const std::string line57 = encode(letters(57), {});
  ASSERT_EQ(line57.size(), 76u);
  // A last line that is exactly full gets its own CRLF plus one more.
  EXPECT_EQ(encode(letters(57), {.wrap_lines = true, .crlf = true}), line57 + "\r\n\r\n");
  // Without crlf there is no line break at all, with crlf alone only the final one.
  EXPECT_EQ(encode(letters(58), {.wrap_lines = true}).size(), 80u);
  EXPECT_EQ(encode(letters(58), {.crlf = true}), encode(letters(58), {}) + "\r\n");
  const std::string wrapped = encode(letters(58), {.wrap_lines = true, .crlf = true});
  // The break falls after the first 76 characters, and the remaining 4-character group ("YQ==")
  // forms the second line.
  EXPECT_EQ(wrapped, line57 + "\r\n" + encode(letters(58), {}).substr(76) + "\r\n");
  const std::string terminated = encode("a", {.terminate = true});
  // terminate puts a NUL after the padding; the explicit length keeps that NUL in the compared
  // string.
  EXPECT_EQ(terminated, std::string("YQ==\0", 5));
  // Empty input is refused whatever the layout, and the output comes back empty.
  EXPECT_EQ(encode("", {.wrap_lines = true, .terminate = true, .crlf = true}), "false:");
  std::vector<char> out = {'x'};
  // A null data pointer with a nonzero length is refused, and the output vector is cleared.
  EXPECT_FALSE(base64_encode(nullptr, 3, out, {}));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(base64_encode(reinterpret_cast<const u8*>("abc"), -1, out, {}));
}

TEST(Base64Encode, AgreesWithCoreutilsBase64) {
  // The skip keeps machines without coreutils from failing this check.
  if (!reference_tool_present("base64")) GTEST_SKIP() << "coreutils base64 not found: skipped";
  for (const auto& input : base64_inputs()) {
    std::string plain, wrapped;
    // With -w 0 coreutils writes no line breaks at all; with -w 76 it puts an LF after every 76
    // characters and after the last line.
    ASSERT_TRUE(run_reference_tool("base64 -w 0", input, plain));
    ASSERT_TRUE(run_reference_tool("base64 -w 76", input, wrapped));
    // The empty input is only checked against the tool, because the encoder refuses it.
    if (input.empty()) {
      EXPECT_EQ(plain, "");
      continue;
    }
    EXPECT_EQ(encode(input, {}), plain) << input.size() << " bytes";
    // Our lines end in CR LF, and data that fills its last line exactly gets one more line end.
    std::string ours = encode(input, {.wrap_lines = true, .crlf = true});
    replace_all(ours, "\r\n", "\n");
    // After CRLF becomes LF, 57 bytes give 76 characters plus "\n\n" while coreutils gives one
    // "\n", so one character is dropped.
    if (input.size() % 57 == 0) ours.pop_back();
    EXPECT_EQ(ours, wrapped) << input.size() << " bytes";
  }
}

TEST(Base64Encode, AgreesWithPythonBase64) {
  if (!reference_tool_present("python3")) GTEST_SKIP() << "python3 not found: skipped";
  std::vector<std::string> inputs = base64_inputs();
  inputs.erase(inputs.begin());  // the empty input is refused here
  std::vector<std::string> plain, wrapped;
  ASSERT_TRUE(run_python_per_input("import base64", "base64.b64encode(data)", inputs, plain));
  // encodebytes wraps at 76 characters with LF line ends, including a final one; turning those
  // into CRLF matches the crlf layout.
  ASSERT_TRUE(run_python_per_input(
      "import base64", "base64.encodebytes(data).replace(b\"\\n\", b\"\\r\\n\")", inputs, wrapped));
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(encode(inputs[i], {}), plain[i]) << inputs[i].size() << " bytes";
    std::string ours = encode(inputs[i], {.wrap_lines = true, .crlf = true});
    // Drops the extra CRLF (two characters) written when the data fills its last line exactly.
    if (inputs[i].size() % 57 == 0) ours.resize(ours.size() - 2);
    EXPECT_EQ(ours, wrapped[i]) << inputs[i].size() << " bytes";
  }
}

TEST(QuotedPrintableEncode, EscapesAndSoftBreaks) {
  struct Case {
    const char* name;
    std::string in, out;
  };
  // Soft breaks are "=\r\n" after at most 75 characters. An escape like "=3D" moves to the next
  // line whole if it would pass column 75: 72 x's plus "=3D" end exactly at 75 and stay, while 73
  // x's force the break before the escape.
  const Case cases[] = {
      {"empty", "", ""},
      {"equals sign", "a=b", "a=3Db"},
      {"80 letters", std::string(80, 'x'), std::string(75, 'x') + "=\r\n" + std::string(5, 'x')},
      {"line end at column 75", std::string(75, 'x') + "\r\n", std::string(75, 'x') + "=\r\n\r\n"},
      {"line ends restart the count", std::string(70, 'x') + "\n" + std::string(70, 'y'),
       std::string(70, 'x') + "\n" + std::string(70, 'y')},
      {"escape ending at column 75", std::string(72, 'x') + "=y",
       std::string(72, 'x') + "=3D=\r\ny"},
      {"escape never cut", std::string(73, 'x') + "=y", std::string(73, 'x') + "=\r\n=3Dy"},
      {"escape never cut, one later", std::string(74, 'x') + "=",
       std::string(74, 'x') + "=\r\n=3D"},
      {"other bytes pass", "\t\x01\xff ", "\t\x01\xff "},
  };
  // The case name is printed on failure, so a mismatch points at its row.
  for (const auto& c : cases) EXPECT_EQ(quoted_printable_encode(c.in), c.out) << c.name;
}

// Python's quopri decodes every encoding back to its input, and for text of printable ASCII
// encodes it the same way, except where a line ends at or just after column 75: there it
// writes no soft break where this encoder always does.
TEST(QuotedPrintableEncode, AgreesWithPythonQuopri) {
  if (!reference_tool_present("python3")) GTEST_SKIP() << "python3 not found: skipped";
  struct Case {
    std::string text;
    bool encoded_alike;
  };
  // The encoded_alike flag marks the two texts whose line reaches column 75 or 76, where the
  // encoder and quopri are expected to differ.
  std::vector<Case> cases = {
      {"a=b", true},
      {letters(80), true},
      {letters(300), true},
      {letters(72) + "=" + letters(100), true},
      {letters(73) + "=" + letters(100), true},
      {letters(74) + "==" + letters(100), true},
      {"a=b\r\n" + letters(140) + "\r\nx=y", true},
      {letters(40) + "\n" + letters(120) + "\n" + letters(10), true},
      {"====================================================================================",
       true},
      {letters(75) + "\r\nz", false},
      {letters(76), false},
  };
  std::vector<std::string> texts, ours;
  for (const auto& c : cases) {
    texts.push_back(c.text);
    ours.push_back(quoted_printable_encode(c.text));
  }
  std::vector<std::string> decoded, reference;
  // Our encoding is decoded by Python, so even the cases encoded differently must decode back to
  // the exact input.
  ASSERT_TRUE(run_python_per_input("import quopri", "quopri.decodestring(data)", ours, decoded));
  ASSERT_TRUE(run_python_per_input("import quopri", "quopri.encodestring(data)", texts, reference));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(decoded[i], texts[i]) << texts[i];
    if (!cases[i].encoded_alike) continue;
    // Python writes soft breaks with the text's own line end, LF when it has none.
    std::string ours_lf = ours[i], reference_lf = reference[i];
    // Both sides are brought to LF so that only the soft-break placement is compared, not the
    // line-end style.
    replace_all(ours_lf, "\r\n", "\n");
    replace_all(reference_lf, "\r\n", "\n");
    EXPECT_EQ(ours_lf, reference_lf) << texts[i];
  }
}

}  // namespace
