#include "show/text.h"

#include <cstdint>
#include <cstring>

namespace mirvo {

namespace {

const char kHexDigits[] = "0123456789abcdef";

// The bytes that need no escape anywhere: printable ASCII but the quote
// and the backslash.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// The length of the valid UTF-8 sequence at the start of `text`, or 0.
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out.push_back(kHexDigits[c >> 4]);
  out.push_back(kHexDigits[c & 15]);
}

// Appends the listing's escape for `c` (tab, CR, LF, backslash); false
// for any other byte, nothing appended.
bool AppendLineEscape(std::string& out, char c) {
  switch (c) {
    case '\t':
      out += "\\t";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ListingEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (!AppendLineEscape(out, c)) out.push_back(c);
  return out;
}

std::string PersonEscaped(std::string_view text, char extra) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (AppendLineEscape(out, c)) continue;
    if (u < 0x20 || u == 0x7F || (extra && c == extra))
      AppendHexByte(out, u);
    else
      out.push_back(c);
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    if (!length) return false;
    text.remove_prefix(length);
  }
  return true;
}

namespace {

// Appends `text` in quotes, valid UTF-8 as it is but for the escapes of
// quote, backslash and LF, and each byte that is not part of valid UTF-8 as
// U+FFFD; for JSON, every other control character escaped too. False when
// a byte was replaced.
bool AppendQuotedUtf8(std::string& out, std::string_view text, bool json) {
  bool whole = true;
  out.push_back('"');
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    size_t length = 1;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 && json) {
      switch (c) {
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out.push_back(kHexDigits[c >> 4]);
          out.push_back(kHexDigits[c & 15]);
      }
    } else if (c < 0x80) {
      // A run of plain ASCII goes in at once.
      while (length < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[length]);
        if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
        ++length;
      }
      out.append(text.data(), length);
    } else if ((length = Utf8SequenceLength(text)) != 0) {
      out.append(text.data(), length);
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD REPLACEMENT CHARACTER
      length = 1;
      whole = false;
    }
    text.remove_prefix(length);
  }
  out.push_back('"');
  return whole;
}

}  // namespace

bool AppendJsonString(std::string& out, std::string_view text) {
  return AppendQuotedUtf8(out, text, true);
}

bool AppendLabelValue(std::string& out, std::string_view text) {
  return AppendQuotedUtf8(out, text, false);
}

bool IsPlainAscii(std::string_view text) {
  // Sixteen bytes at a time, as signed bytes: a byte is plain when it is
  // not below 0x20 (which takes in every byte with its high bit set), and
  // it is not DEL, the quote or the backslash. A text of 8 to 16 bytes is
  // its first eight and its last eight, overlapping; a longer text's last
  // sixteen overlap the ones before; a text shorter than eight goes a
  // byte at a time.
  typedef signed char Bytes __attribute__((vector_size(16)));
  const auto plain = [](const char* first, const char* second) {
    Bytes bytes;
    memcpy(&bytes, first, 8);
    memcpy(reinterpret_cast<char*>(&bytes) + 8, second, 8);
    const Bytes odd =
        (bytes < 0x20) | (bytes == 0x7F) | (bytes == '"') | (bytes == '\\');
    uint64_t halves[2];
    memcpy(halves, &odd, 16);
    return (halves[0] | halves[1]) == 0;
  };
  const char* const data = text.data();
  const size_t size = text.size();
  if (size < 8) {
    for (char c : text)
      if (!kPlain.plain[static_cast<unsigned char>(c)]) return false;
    return true;
  }
  for (size_t i = 0; i + 16 < size; i += 16)
    if (!plain(data + i, data + i + 8)) return false;
  return size <= 16 ? plain(data, data + size - 8)
                    : plain(data + size - 16, data + size - 8);
}

char* PutText(char* at, std::string_view text) {
  // In words that overlap at the end rather than byte by byte.
  const char* from = text.data();
  const size_t size = text.size();
  if (size >= 8) {
    for (size_t i = 0; i + 8 < size; i += 8) memcpy(at + i, from + i, 8);
    memcpy(at + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    memcpy(at, from, 4);
    memcpy(at + size - 4, from + size - 4, 4);
  } else {
    for (size_t i = 0; i < size; ++i) at[i] = from[i];
  }
  return at + size;
}

std::string Hex(std::string_view text) {
  std::string out;
  out.reserve(2 * text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    out.push_back(kHexDigits[u >> 4]);
    out.push_back(kHexDigits[u & 15]);
  }
  return out;
}

size_t ShownWidth(std::string_view text) {
  size_t width = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

}  // namespace mirvo
