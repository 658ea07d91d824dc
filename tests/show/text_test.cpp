// Names and texts written for a listing, for a person, for JSON and for
// Prometheus.
#include "show/text.h"

#include <gtest/gtest.h>
#include <string.h>

namespace mirvo_test {
namespace {

// JSON strings: valid UTF-8 comes through unchanged; what JSON must escape
// is escaped; each byte that is not valid UTF-8 becomes U+FFFD, so that a
// JSON reader never meets an invalid string.
TEST(Text, JsonStrings) {
  const struct {
    std::string text, json;
    bool utf8;
  } cases[] = {
      {"Build", "\"Build\"", true},
      {"", "\"\"", true},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\"", true},
      {"a\tb\r\nc", "\"a\\tb\\r\\nc\"", true},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\"", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
       "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", true},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\"", true},
      // Latin-1 bytes, a lone continuation byte, an overlong slash, a
      // surrogate, a code point past U+10FFFF and a cut sequence.
      {"caf\xE9", "\"caf\xEF\xBF\xBD\"", false},
      {"\x80", "\"\xEF\xBF\xBD\"", false},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xF4\x90\x80\x80",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      // Latin-1 for "ete" with both e acute: a lead byte before an ASCII one,
      // and at the end; an overlong three-byte slash.
      {"\xE9t\xE9", "\"\xEF\xBF\xBDt\xEF\xBF\xBD\"", false},
      {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      // A sequence whose third byte is no continuation byte, and one whose
      // fourth is past them.
      {"\xE2\x82\x41",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD"
       "A\"",
       false},
      {"\xF0\x9F\x98\xC0",
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
  };
  for (const auto& c : cases) {
    std::string json;
    EXPECT_EQ(mirvo::AppendJsonString(json, c.text), c.utf8) << c.text;
    EXPECT_EQ(json, c.json) << c.text;
    EXPECT_EQ(mirvo::IsUtf8(c.text), c.utf8) << c.text;
  }
  EXPECT_EQ(mirvo::Hex("caf\xE9"), "636166e9");
}

// Prometheus label values escape only backslash, quote and LF; other
// control bytes are valid UTF-8 and stay; invalid bytes become U+FFFD, as in
// JSON.
TEST(Text, PrometheusLabelValues) {
  const struct {
    std::string text, label;
    bool utf8;
  } cases[] = {
      {"Build", "\"Build\"", true},
      {"", "\"\"", true},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\"", true},
      {"a\tb\r\nc", "\"a\tb\r\\nc\"", true},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", true},
      {"caf\xE9\n", "\"caf\xEF\xBF\xBD\\n\"", false},
  };
  for (const auto& c : cases) {
    std::string label;
    EXPECT_EQ(mirvo::AppendLabelValue(label, c.text), c.utf8) << c.text;
    EXPECT_EQ(label, c.label) << c.text;
  }
}

// For a person, every control byte is visible, so nothing in a name can
// move the cursor or end the line; the listing escapes only what would
// break its lines.
// The plain test that lets a name skip escaping: every byte of every
// length, at every place, is judged alone, as the byte-at-a-time rule
// (printable ASCII but the quote and the backslash) judges it.
TEST(Text, PlainAsciiAtEveryLengthAndPlace) {
  const auto plainByte = [](int c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  };
  for (size_t size = 0; size <= 40; ++size) {
    EXPECT_TRUE(mirvo::IsPlainAscii(std::string(size, 'a'))) << size;
    for (size_t at = 0; at < size; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(mirvo::IsPlainAscii(text), plainByte(c))
            << "size " << size << ", byte " << c << " at " << at;
      }
    }
  }
}

// The copy of the names made in place: every length comes over whole,
// and nothing past its end is written.
TEST(Text, PutTextCopiesEveryLengthAndNoMore) {
  std::string text;
  for (size_t size = 0; size <= 40; ++size) {
    char room[48];
    memset(room, '#', sizeof room);
    char* end = mirvo::PutText(room, text);
    EXPECT_EQ(end, room + size);
    EXPECT_EQ(std::string(room, size), text);
    EXPECT_EQ(std::string(room + size, sizeof room - size),
              std::string(sizeof room - size, '#'))
        << size;
    text.push_back(static_cast<char>('a' + size % 26));
  }
}

TEST(Text, EscapesForPeopleAndListings) {
  const std::string text = "a\tb\\c\nd\x1b[2Je|f\x7f\xE9";
  EXPECT_EQ(mirvo::ListingEscaped(text), "a\\tb\\\\c\\nd\x1b[2Je|f\x7f\xE9");
  EXPECT_EQ(mirvo::PersonEscaped(text), "a\\tb\\\\c\\nd\\x1b[2Je|f\\x7f\xE9");
  EXPECT_EQ(mirvo::PersonEscaped(text, '|'),
            "a\\tb\\\\c\\nd\\x1b[2Je\\x7cf\\x7f\xE9");
  EXPECT_EQ(mirvo::ShownWidth("caf\xC3\xA9"), 4u);
}

}  // namespace
}  // namespace mirvo_test
