/*
 * Computes MD5 digests over data fed in pieces, and turns bytes into hex or name-safe text.
 * md5_reset loads the starting chaining words. md5_update gathers bytes in the context's buffer
 * and passes each full 64-byte block to md5_transform. md5_final adds the padding and the bit
 * length through md5_update, writes the state out and resets the context. md5_digest and md5_hex
 * run that sequence once over a whole buffer, and all hex output goes through append_hex_bytes.
 */
#include "framework/text/qz_md5.h"

#include <cstring>

namespace {

// Called only with the shifts 4 to 23 that md5_transform uses, so neither shift amount reaches 32.
inline u32 rotate_left(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

// The four round functions, one for each group of 16 steps in md5_transform.
inline u32 md5_f(u32 x, u32 y, u32 z) { return (x & y) | (~x & z); }
inline u32 md5_g(u32 x, u32 y, u32 z) { return (x & z) | (y & ~z); }
inline u32 md5_h(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 md5_i(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }

// One step: a = b + ((a + fn(b, c, d) + word + constant) <<< shift).
template <u32 (*fn)(u32, u32, u32)>
inline void md5_step(u32& a, u32 b, u32 c, u32 d, u32 word, int shift, u32 constant) {
  a += fn(b, c, d) + word + constant;
  a = rotate_left(a, shift) + b;
}

// Reads four bytes with the first as the low byte, whatever the host byte order: bytes 01 02 03 04
// give 0x04030201.
inline u32 load_le32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

// The inverse of load_le32; both the digest and the message length field are written this way.
inline void store_le32(u8* p, u32 v) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
  p[2] = u8(v >> 16);
  p[3] = u8(v >> 24);
}

// Lower-case digits indexed by a nibble value 0-15.
constexpr char hex_digits[] = "0123456789abcdef";

// A-Z a-z 0-9 - . _: safe both as an SQLite name and inside a file name (a colon is not kept).
inline bool is_identifier_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

// The buffer is zeroed too, so a reset context holds no bytes of the previous message.
void md5_reset(md5_context* ctx) {
  ctx->count[0] = ctx->count[1] = 0;
  std::memset(ctx->buffer, 0, sizeof ctx->buffer);
  // The standard MD5 starting values of A, B, C and D.
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

bool md5_init(md5_context* ctx) {
  if (!ctx) return false;
  md5_reset(ctx);
  return true;
}

// The sixteen message words are read little-endian. Four rounds of 16 steps follow, each round
// with its own function, word order and shift pattern. The roles of a, b, c and d rotate at every
// step, so each register is updated once in every four steps.
void md5_transform(u32 state[4], const u8 block[64]) {
  u32 x[16];
  for (int i = 0; i < 16; ++i) x[i] = load_le32(block + 4 * i);
  u32 a = state[0], b = state[1], c = state[2], d = state[3];

  md5_step<md5_f>(a, b, c, d, x[0], 7, 0xd76aa478);
  md5_step<md5_f>(d, a, b, c, x[1], 12, 0xe8c7b756);
  md5_step<md5_f>(c, d, a, b, x[2], 17, 0x242070db);
  md5_step<md5_f>(b, c, d, a, x[3], 22, 0xc1bdceee);
  md5_step<md5_f>(a, b, c, d, x[4], 7, 0xf57c0faf);
  md5_step<md5_f>(d, a, b, c, x[5], 12, 0x4787c62a);
  md5_step<md5_f>(c, d, a, b, x[6], 17, 0xa8304613);
  md5_step<md5_f>(b, c, d, a, x[7], 22, 0xfd469501);
  md5_step<md5_f>(a, b, c, d, x[8], 7, 0x698098d8);
  md5_step<md5_f>(d, a, b, c, x[9], 12, 0x8b44f7af);
  md5_step<md5_f>(c, d, a, b, x[10], 17, 0xffff5bb1);
  md5_step<md5_f>(b, c, d, a, x[11], 22, 0x895cd7be);
  md5_step<md5_f>(a, b, c, d, x[12], 7, 0x6b901122);
  md5_step<md5_f>(d, a, b, c, x[13], 12, 0xfd987193);
  md5_step<md5_f>(c, d, a, b, x[14], 17, 0xa679438e);
  md5_step<md5_f>(b, c, d, a, x[15], 22, 0x49b40821);

  md5_step<md5_g>(a, b, c, d, x[1], 5, 0xf61e2562);
  md5_step<md5_g>(d, a, b, c, x[6], 9, 0xc040b340);
  md5_step<md5_g>(c, d, a, b, x[11], 14, 0x265e5a51);
  md5_step<md5_g>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  md5_step<md5_g>(a, b, c, d, x[5], 5, 0xd62f105d);
  md5_step<md5_g>(d, a, b, c, x[10], 9, 0x02441453);
  md5_step<md5_g>(c, d, a, b, x[15], 14, 0xd8a1e681);
  md5_step<md5_g>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  md5_step<md5_g>(a, b, c, d, x[9], 5, 0x21e1cde6);
  md5_step<md5_g>(d, a, b, c, x[14], 9, 0xc33707d6);
  md5_step<md5_g>(c, d, a, b, x[3], 14, 0xf4d50d87);
  md5_step<md5_g>(b, c, d, a, x[8], 20, 0x455a14ed);
  md5_step<md5_g>(a, b, c, d, x[13], 5, 0xa9e3e905);
  md5_step<md5_g>(d, a, b, c, x[2], 9, 0xfcefa3f8);
  md5_step<md5_g>(c, d, a, b, x[7], 14, 0x676f02d9);
  md5_step<md5_g>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  md5_step<md5_h>(a, b, c, d, x[5], 4, 0xfffa3942);
  md5_step<md5_h>(d, a, b, c, x[8], 11, 0x8771f681);
  md5_step<md5_h>(c, d, a, b, x[11], 16, 0x6d9d6122);
  md5_step<md5_h>(b, c, d, a, x[14], 23, 0xfde5380c);
  md5_step<md5_h>(a, b, c, d, x[1], 4, 0xa4beea44);
  md5_step<md5_h>(d, a, b, c, x[4], 11, 0x4bdecfa9);
  md5_step<md5_h>(c, d, a, b, x[7], 16, 0xf6bb4b60);
  md5_step<md5_h>(b, c, d, a, x[10], 23, 0xbebfbc70);
  md5_step<md5_h>(a, b, c, d, x[13], 4, 0x289b7ec6);
  md5_step<md5_h>(d, a, b, c, x[0], 11, 0xeaa127fa);
  md5_step<md5_h>(c, d, a, b, x[3], 16, 0xd4ef3085);
  md5_step<md5_h>(b, c, d, a, x[6], 23, 0x04881d05);
  md5_step<md5_h>(a, b, c, d, x[9], 4, 0xd9d4d039);
  md5_step<md5_h>(d, a, b, c, x[12], 11, 0xe6db99e5);
  md5_step<md5_h>(c, d, a, b, x[15], 16, 0x1fa27cf8);
  md5_step<md5_h>(b, c, d, a, x[2], 23, 0xc4ac5665);

  md5_step<md5_i>(a, b, c, d, x[0], 6, 0xf4292244);
  md5_step<md5_i>(d, a, b, c, x[7], 10, 0x432aff97);
  md5_step<md5_i>(c, d, a, b, x[14], 15, 0xab9423a7);
  md5_step<md5_i>(b, c, d, a, x[5], 21, 0xfc93a039);
  md5_step<md5_i>(a, b, c, d, x[12], 6, 0x655b59c3);
  md5_step<md5_i>(d, a, b, c, x[3], 10, 0x8f0ccc92);
  md5_step<md5_i>(c, d, a, b, x[10], 15, 0xffeff47d);
  md5_step<md5_i>(b, c, d, a, x[1], 21, 0x85845dd1);
  md5_step<md5_i>(a, b, c, d, x[8], 6, 0x6fa87e4f);
  md5_step<md5_i>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  md5_step<md5_i>(c, d, a, b, x[6], 15, 0xa3014314);
  md5_step<md5_i>(b, c, d, a, x[13], 21, 0x4e0811a1);
  md5_step<md5_i>(a, b, c, d, x[4], 6, 0xf7537e82);
  md5_step<md5_i>(d, a, b, c, x[11], 10, 0xbd3af235);
  md5_step<md5_i>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  md5_step<md5_i>(b, c, d, a, x[9], 21, 0xeb86d391);

  // The block's result is added to the incoming state instead of replacing it, so each block
  // chains onto all the blocks before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

bool md5_update(md5_context* ctx, const u8* data, u32 length) {
  if (!ctx || !data || length == 0) return false;
  // Bytes already waiting in the buffer, the byte count mod 64: after 100 bytes count[0] is 800
  // bits, 800 >> 3 is 100, and 100 & 63 is 36.
  u32 index = (ctx->count[0] >> 3) & 0x3F;
  // The bit count spans two words. length << 3 loses its top three bits, and length >> 29 adds
  // them to the high word; the compare below catches the carry out of the low word. For a length
  // of 0x20000000, added_bits is 0 and the high word gains 1.
  u32 added_bits = length << 3;
  ctx->count[0] += added_bits;
  if (ctx->count[0] < added_bits) ++ctx->count[1];
  ctx->count[1] += length >> 29;

  u32 room = 64 - index;
  u32 done = 0;
  // Once the buffered tail can be completed, the first block is hashed from the buffer. Further
  // whole 64-byte blocks are hashed straight from data without copying, and the remainder, under
  // 64 bytes, goes to the start of the buffer.
  if (length >= room) {
    std::memcpy(ctx->buffer + index, data, room);
    md5_transform(ctx->state, ctx->buffer);
    for (done = room; length - done >= 64; done += 64) md5_transform(ctx->state, data + done);
    index = 0;
  }
  // With index 36 and a length of 10, nothing is hashed and the bytes land at positions 36-45.
  std::memcpy(ctx->buffer + index, data + done, length - done);
  return true;
}

bool md5_final(u8* digest, md5_context* ctx) {
  if (!ctx || !digest) return false;
  // The length field is taken before padding, because the md5_update calls below add to count.
  u8 bit_count[8];
  store_le32(bit_count, ctx->count[0]);
  store_le32(bit_count + 4, ctx->count[1]);

  // One 0x80 byte followed by zeros.
  static const u8 padding[64] = {0x80};
  u32 index = (ctx->count[0] >> 3) & 0x3F;
  // Padding brings the byte count to 56 mod 64, so the 8-byte length ends a block: index 36 needs
  // 20 bytes, and index 60 needs 60 (reaching 120, one extra block). pad_length is at least 1, so
  // md5_update never rejects it.
  u32 pad_length = index < 56 ? 56 - index : 120 - index;
  md5_update(ctx, padding, pad_length);
  md5_update(ctx, bit_count, 8);

  for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, ctx->state[i]);
  // Resetting after the digest is written leaves the context ready for a new message, with nothing
  // of this one kept.
  md5_reset(ctx);
  return true;
}

bool md5_digest(const u8* data, u32 length, u8* digest) {
  if (!digest) return false;
  md5_context ctx;
  md5_reset(&ctx);
  // md5_update fails for a null data pointer or a length of 0, so an empty message gives false and
  // digest is left unwritten.
  if (!md5_update(&ctx, data, length)) return false;
  return md5_final(digest, &ctx);
}

std::string md5_hex(std::string_view text) {
  u8 digest[16];
  std::string hex;
  // hex stays empty when md5_digest fails, which happens for an empty text.
  if (md5_digest(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(text.size()), digest)) {
    bytes_to_hex(hex, digest, sizeof digest, false);
  }
  return hex;
}

void append_hex_bytes(std::string& out, const u8* data, std::size_t n, std::string_view separator,
                      bool prefix) {
  if (!data || n == 0) return;
  // The reserve is exact: with n = 3, prefix set and separator ", " it is 3 * 4 + 2 * 2 = 16
  // characters, "0x0a, 0x1b, 0x2c".
  std::size_t per_byte = 2 + (prefix ? 2 : 0);
  out.reserve(out.size() + n * per_byte + (n - 1) * separator.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (i && !separator.empty()) out.append(separator);
    if (prefix) out.append("0x", 2);
    // High nibble first, so 0xA7 writes "a7".
    char pair[2] = {hex_digits[data[i] >> 4], hex_digits[data[i] & 0x0F]};
    out.append(pair, 2);
  }
}

std::string& bytes_to_hex(std::string& out, const u8* data, i32 length, bool spaced) {
  out.clear();
  // length is signed, so zero or a negative value gives an empty out instead of being turned into
  // a huge size_t.
  if (length > 0) append_hex_bytes(out, data, std::size_t(length), spaced ? " " : "", false);
  return out;
}

std::string& sanitize_identifier(std::string& out, const std::string& in) {
  out.clear();
  out.reserve(in.size());
  // A run of dropped bytes only sets pending_separator. It is written as one "_" just before the
  // next kept byte, and only when out already holds a byte, so runs at either end vanish: "
  // a::b?" gives "a_b".
  bool pending_separator = false;
  for (char ch : in) {
    if (!is_identifier_byte(static_cast<unsigned char>(ch))) {
      pending_separator = true;
      continue;
    }
    if (pending_separator && !out.empty()) out.push_back('_');
    pending_separator = false;
    out.push_back(ch);
  }
  return out;
}

// Digits and ".", "-" and "_" are replaced too, unlike in sanitize_identifier: "a1-b" becomes
// "a__b".
void replace_non_letters(std::string& text) {
  for (char& ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) ch = '_';
  }
}
