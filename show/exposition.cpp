#include "show/exposition.h"

#include <cstring>

#include "show/stamp.h"
#include "show/text.h"

namespace mirvo {

void AppendStampFamily(std::string& out) {
  out +=
      "# HELP mirvo_stamp_timestamp_seconds When each stamp says its event "
      "last happened, in seconds since 1970-01-01 00:00 UTC.\n"
      "# TYPE mirvo_stamp_timestamp_seconds gauge\n";
}

void AppendStampSample(std::string& out, std::string_view name, int64_t epoch,
                       bool plain) {
  static constexpr char kHead[] = "mirvo_stamp_timestamp_seconds{name=";
  constexpr size_t kHeadSize = sizeof kHead - 1;
  // A short name of plain ASCII, as nearly every name is, needs no
  // escapes: the line is made whole and appended at once.
  constexpr size_t kShort = 64;
  if (name.size() <= kShort && (plain || IsPlainAscii(name))) {
    char line[kHeadSize + kShort + 32];
    char* at = line;
    memcpy(at, kHead, kHeadSize);
    at += kHeadSize;
    *at++ = '"';
    at = PutText(at, name);
    *at++ = '"';
    *at++ = '}';
    *at++ = ' ';
    at = PutDecimal(at, epoch);
    *at++ = '\n';
    out.append(line, at - line);
    return;
  }
  out += kHead;
  if (!AppendLabelValue(out, name))
    out.append(",name_hex=\"").append(Hex(name)).append("\"");
  out += "} ";
  AppendDecimal(out, epoch);
  out += '\n';
}

void AppendInvalidStamps(std::string& out, size_t count) {
  out +=
      "# HELP mirvo_invalid_stamps How many values under the key hold no "
      "stamp: a text that names no local date and time, or another type.\n"
      "# TYPE mirvo_invalid_stamps gauge\n"
      "mirvo_invalid_stamps ";
  AppendDecimal(out, static_cast<int64_t>(count));
  out += '\n';
}

}  // namespace mirvo
