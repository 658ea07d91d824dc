// How the reader writes names and texts that may hold any byte but zero:
// for a line-oriented listing, for a person, for JSON and for Prometheus.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace mirvo {

// `text` with tab, CR, LF and backslash written \t, \r, \n and \\, so that
// one value is one line of a listing and can be read back exactly.
std::string ListingEscaped(std::string_view text);

// `text` for a person's terminal or a monitoring system's one line: as
// ListingEscaped, and every other control byte, DEL, and `extra` (when not
// zero) written \xHH. Bytes 0x80 to 0xFF are left as they are.
std::string PersonEscaped(std::string_view text, char extra = 0);

// True when `text` is valid UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// Appends `text` as a JSON string, quotes included: valid UTF-8 as it is
// but for the escapes JSON needs (quote, backslash, control characters),
// and each byte that is not part of valid UTF-8 as U+FFFD, so that the
// output is always valid JSON. False when a byte was replaced: the text
// has lost bytes, and callers give them beside it with Hex.
bool AppendJsonString(std::string& out, std::string_view text);

// Appends `text` as a label value of Prometheus' text format, quotes
// included: as AppendJsonString, but with only backslash, quote and LF
// escaped, as the format has it. False when a byte was replaced.
bool AppendLabelValue(std::string& out, std::string_view text);

// True when every byte of `text` is printable ASCII but the quote and the
// backslash: such a text needs no escape in JSON, in a label value, in a
// listing or for a person.
bool IsPlainAscii(std::string_view text);

// Copies `text` to `at`, which has room for it; returns the end. For the
// short names and texts made in place, without a call for each copy.
char* PutText(char* at, std::string_view text);

// The bytes of `text` as lower-case hexadecimal, two digits a byte.
std::string Hex(std::string_view text);

// The number of characters a terminal shows for UTF-8 `text`: its bytes
// but for continuation bytes.
size_t ShownWidth(std::string_view text);

}  // namespace mirvo
