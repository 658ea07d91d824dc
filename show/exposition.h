// The stamps in Prometheus' text exposition format, as a scrape and
// node_exporter's textfile collector read it: the gauge
// mirvo_stamp_timestamp_seconds, one sample a stamp labelled with its
// value's name, and the gauge mirvo_invalid_stamps, the number of values
// that are not stamps, so that a broken stamp is seen rather than missing.
// LF line ends, every line ended, no sample timestamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirvo {

// The # HELP and # TYPE lines of the stamps' gauge.
void AppendStampFamily(std::string& out);

// The sample of the stamp `name`, its instant `epoch` in seconds since
// 1970. The label value is `name` with backslash, quote and LF escaped, and
// each byte that is not part of valid UTF-8 as U+FFFD; such a name also
// gets the label name_hex, its bytes in hexadecimal, so that no two names
// share a label set and none is lost. `plain` says the caller knows the
// name to be printable ASCII but the quote and the backslash.
void AppendStampSample(std::string& out, std::string_view name, int64_t epoch,
                       bool plain = false);

// The gauge of the values that are not stamps, `count` of them; it comes
// after the stamps' samples.
void AppendInvalidStamps(std::string& out, size_t count);

}  // namespace mirvo
