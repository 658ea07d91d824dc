#include "show/exposition.h"

#include "show/stamp.h"
#include "show/text.h"

namespace mirvo {

void AppendStampFamily(std::string& out) {
  out +=
      "# HELP mirvo_stamp_timestamp_seconds When each stamp says its event "
      "last happened, in seconds since 1970-01-01 00:00 UTC.\n"
      "# TYPE mirvo_stamp_timestamp_seconds gauge\n";
}

void AppendStampSample(std::string& out, std::string_view name, int64_t epoch) {
  out += "mirvo_stamp_timestamp_seconds{name=";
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
