#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace tolvane_lib::utf8 {

namespace {

/// What a non-ASCII lead byte needs: the count of continuation bytes (0 when the byte
/// cannot start a sequence) and the allowed range of the first of them.
struct Lead {
  size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead classify(unsigned char c) {
  Lead l;
  if (c >= 0xC2 && c <= 0xDF) {
    l.need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    l.need = 2;
    if (c == 0xE0) l.lo = 0xA0;   // overlong
    if (c == 0xED) l.hi = 0x9F;   // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    l.need = 3;
    if (c == 0xF0) l.lo = 0x90;   // overlong
    if (c == 0xF4) l.hi = 0x8F;   // beyond U+10FFFF
  }
  return l;
}

size_t valid_prefix_bytes(const unsigned char* b, size_t n) {
  size_t i = 0;
  while (i < n) {
    // Skip ASCII eight bytes at a time; most child output is ASCII.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, b + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    unsigned char c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    Lead lead = classify(c);
    if (lead.need == 0 || i + lead.need >= n) return i;
    if (b[i + 1] < lead.lo || b[i + 1] > lead.hi) return i;
    for (size_t k = 2; k <= lead.need; ++k) {
      if (b[i + k] < 0x80 || b[i + k] > 0xBF) return i;
    }
    i += lead.need + 1;
  }
  return n;
}

/// Decodes starting from an already valid prefix of `valid` bytes.
std::string decode_from(std::string_view bytes, size_t valid) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  std::string out;
  out.reserve(n + 16);
  out.append(bytes.data(), valid);
  size_t i = valid;
  while (i < n) {
    size_t ok = valid_prefix_bytes(b + i, n - i);
    out.append(bytes.data() + i, ok);
    i += ok;
    if (i >= n) break;
    // b[i] starts an ill-formed sequence: consume its maximal subpart (the lead byte and
    // every continuation byte that could still have completed it) and emit one U+FFFD.
    Lead lead = classify(b[i]);
    size_t used = 1;
    for (size_t k = 1; k <= lead.need && i + k < n; ++k) {
      unsigned char t = b[i + k];
      unsigned char klo = k == 1 ? lead.lo : 0x80;
      unsigned char khi = k == 1 ? lead.hi : 0xBF;
      if (t < klo || t > khi) break;
      ++used;
    }
    out.append(kReplacement, 3);
    i += used;
  }
  return out;
}

}  // namespace

std::string decode_lossy_owned(std::string bytes) {
  size_t valid = valid_prefix_bytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
  if (valid == bytes.size()) return bytes;
  return decode_from(bytes, valid);
}


size_t valid_prefix(std::string_view bytes) {
  return valid_prefix_bytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

bool is_valid(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::string decode_lossy(std::string_view bytes) {
  size_t valid = valid_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  return decode_from(bytes, valid);
}

}  // namespace tolvane_lib::utf8
