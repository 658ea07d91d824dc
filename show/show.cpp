#include "show/show.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/time_stamp.h"
#include "platform/error_text.h"
#include "show/exposition.h"
#include "show/stamp.h"
#include "show/stamp_key.h"
#include "show/text.h"

using mirvo::LocalInstant;
using mirvo::PersonEscaped;
using mirvo::RegValueView;

namespace {

constexpr char kUsage[] =
    "usage: mirvo-show [--] [NAME]\n"
    "       mirvo-show --age [--] NAME\n"
    "       mirvo-show --older-than DURATION [--] NAME\n"
    "       mirvo-show --check [-w DURATION] [-c DURATION] [-i] [--] NAME\n"
    "       mirvo-show --json [[--] NAME]\n"
    "       mirvo-show --long [[--] NAME]\n"
    "       mirvo-show --prometheus | --textfile FILE\n"
    "       mirvo-show --path | --help | --version\n"
    "       (each may take --view 32 or --view 64)\n"
    "Reads the stamps that mirvo keeps under\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo.\n"
    "  NAME                 the text of the value NAME (status 1: none)\n"
    "  (no NAME)            every value, one a line: the name, a tab, the "
    "text\n"
    "  --age NAME           the stamp's age in seconds; negative when it lies\n"
    "                       ahead of the clock\n"
    "  --older-than D NAME  status 0 when the job is due: the stamp is older\n"
    "                       than D, or missing, not a stamp, or over 5 min\n"
    "                       ahead of the clock; status 1 when it is not due\n"
    "  --check NAME         a check for Nagios, Icinga and their kin: one "
    "line\n"
    "                       MIRVO OK, WARNING, CRITICAL or UNKNOWN and status\n"
    "                       0 to 3; -w/--warning D and -c/--critical D are "
    "the\n"
    "                       ages that warn; -i/--ignore-missing: no stamp\n"
    "                       yet is OK\n"
    "  --json [NAME]        JSON: name, text, time, epoch, age, ambiguous\n"
    "  --long [NAME]        name, stamp and age in words, in columns\n"
    "  --prometheus         every stamp as a Prometheus gauge\n"
    "  --textfile FILE      the same, replacing FILE whole, for\n"
    "                       node_exporter's textfile collector\n"
    "  --path               the store file's path; on Windows the key and\n"
    "                       its registry view\n"
    "  --view 32|64         on Windows, the registry view to read; the one\n"
    "                       this build's mirvo writes without it\n"
    "Durations: whole numbers each with s (sec), m (min), h (hr), d or w,\n"
    "summed: 90min, 1d 12h, 26h; a bare number is seconds.\n"
    "A stamp is a local time in the reader's zone (TZ); its year is the\n"
    "latest ending in its two digits that lies less than a year ahead; in\n"
    "the hour the clock goes back it is the earlier of its two times.\n";

enum class Mode {
  kValue,
  kAge,
  kOlderThan,
  kCheck,
  kJson,
  kLong,
  kPrometheus,
  kTextfile,
  kPath,
  kHelp,
  kVersion
};

// What the command line asks for.
struct Request {
  Mode mode = Mode::kValue;
  std::string_view modeOption;  // as typed, for messages
  std::vector<const char*> names;
  std::string_view olderThan, warning, critical;  // durations as typed
  std::string_view textfile;
  std::string_view viewText;  // as typed
  mirvo::RegistryView view = mirvo::RegistryView::kOwn;
  std::string_view warningOption, criticalOption, ignoreOption;
  int64_t olderThanSeconds = 0, warningSeconds = -1, criticalSeconds = -1;
};

std::string KeyName() {
  return std::string("HKEY_LOCAL_MACHINE\\") + kProjectKeyPath;
}

// `text` in quotes for a person, `extra` escaped as PersonEscaped does.
std::string Quoted(std::string_view text, char extra = 0) {
  return "\"" + PersonEscaped(text, extra) + "\"";
}

// A value's text for a message: at most 64 bytes of it.
std::string Excerpt(std::string_view text, char extra = 0) {
  constexpr size_t kLongest = 64;
  if (text.size() <= kLongest) return Quoted(text, extra);
  return Quoted(text.substr(0, kLongest), extra) + "...";
}

// Reads the command line into *request; false, with the reason in *why,
// when it asks for something that cannot be done.
bool ParseArguments(int argc, char* argv[], Request* request,
                    std::string* why) {
  struct Option {
    std::string_view name, shortName;
    Mode mode;          // the way of asking it chooses, when not kValue
    const char* takes;  // what its value is, when it takes one
    std::string_view Request::*value;  // where its value goes
    std::string_view Request::*typed;  // where the option as typed goes
  };
  static const Option kOptions[] = {
      {"--help", "", Mode::kHelp, nullptr, nullptr, nullptr},
      {"--version", "", Mode::kVersion, nullptr, nullptr, nullptr},
      {"--path", "", Mode::kPath, nullptr, nullptr, nullptr},
      {"--age", "", Mode::kAge, nullptr, nullptr, nullptr},
      {"--older-than", "", Mode::kOlderThan, "a duration", &Request::olderThan,
       nullptr},
      {"--check", "", Mode::kCheck, nullptr, nullptr, nullptr},
      {"--json", "", Mode::kJson, nullptr, nullptr, nullptr},
      {"--long", "", Mode::kLong, nullptr, nullptr, nullptr},
      {"--prometheus", "", Mode::kPrometheus, nullptr, nullptr, nullptr},
      {"--textfile", "", Mode::kTextfile, "a FILE", &Request::textfile,
       nullptr},
      {"--view", "", Mode::kValue, "32 or 64", &Request::viewText, nullptr},
      {"--warning", "-w", Mode::kValue, "a duration", &Request::warning,
       &Request::warningOption},
      {"--critical", "-c", Mode::kValue, "a duration", &Request::critical,
       &Request::criticalOption},
      {"--ignore-missing", "-i", Mode::kValue, nullptr, nullptr,
       &Request::ignoreOption},
  };
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options || arg.size() < 2 || arg[0] != '-') {
      request->names.push_back(argv[i]);
      continue;
    }
    if (arg == "--") {
      options = false;
      continue;
    }
    std::string_view typed = arg, value;
    bool hasValue = false;
    if (arg.compare(0, 2, "--") == 0 && arg.find('=') != arg.npos) {
      typed = arg.substr(0, arg.find('='));
      value = arg.substr(arg.find('=') + 1);
      hasValue = true;
    }
    const Option* option = nullptr;
    for (const Option& each : kOptions)
      if (typed == each.name ||
          (!each.shortName.empty() && typed == each.shortName))
        option = &each;
    if (!option) {
      *why = "unknown option " + PersonEscaped(typed) +
             "; put -- before a name that starts with -";
      return false;
    }
    if (hasValue && !option->takes) {
      *why = std::string(option->name) + " takes no value";
      return false;
    }
    if (option->takes && !hasValue) {
      if (i + 1 == argc) {
        *why = std::string(typed) + " needs " + option->takes;
        return false;
      }
      value = argv[++i];
    }
    if (option->takes && value.empty()) {
      *why =
          std::string(typed) + " needs " + option->takes + ", not an empty one";
      return false;
    }
    if (option->value) request->*option->value = value;
    if (option->typed) request->*option->typed = typed;
    if (option->mode != Mode::kValue) {
      if (request->mode != Mode::kValue && request->mode != option->mode) {
        *why = std::string(request->modeOption) + " and " + std::string(typed) +
               " cannot be used together";
        return false;
      }
      request->mode = option->mode;
      request->modeOption = typed;
    }
  }

  for (std::string_view checkOnly :
       {request->warningOption, request->criticalOption,
        request->ignoreOption}) {
    if (!checkOnly.empty() && request->mode != Mode::kCheck) {
      *why = std::string(checkOnly) + " goes with --check";
      return false;
    }
  }
  if (request->viewText == "32") {
    request->view = mirvo::RegistryView::k32;
  } else if (request->viewText == "64") {
    request->view = mirvo::RegistryView::k64;
  } else if (!request->viewText.empty()) {
    *why = "--view takes 32 or 64, not " + Quoted(request->viewText);
    return false;
  }
  const auto duration = [why](std::string_view text, int64_t* seconds) {
    if (mirvo::ParseDuration(text, seconds)) return true;
    *why = Quoted(text) + " is not a duration: use " + mirvo::kDurationForms;
    return false;
  };
  if (request->mode == Mode::kOlderThan &&
      !duration(request->olderThan, &request->olderThanSeconds))
    return false;
  if (request->mode == Mode::kCheck) {
    if (request->warningOption.empty() && request->criticalOption.empty()) {
      *why = "--check needs a warning age (-w) or a critical age (-c)";
      return false;
    }
    if ((!request->warningOption.empty() &&
         !duration(request->warning, &request->warningSeconds)) ||
        (!request->criticalOption.empty() &&
         !duration(request->critical, &request->criticalSeconds)))
      return false;
    if (request->criticalSeconds >= 0 &&
        request->warningSeconds > request->criticalSeconds) {
      *why = "the warning age " + std::string(request->warning) +
             " is above the critical age " + std::string(request->critical);
      return false;
    }
  }

  const size_t names = request->names.size();
  switch (request->mode) {
    case Mode::kAge:
    case Mode::kOlderThan:
    case Mode::kCheck:
      if (names == 0) {
        *why = std::string(request->modeOption) + " needs a NAME";
        return false;
      }
      break;
    case Mode::kPrometheus:
    case Mode::kTextfile:
    case Mode::kPath:
    case Mode::kHelp:
    case Mode::kVersion:
      if (names != 0) {
        *why = std::string(request->modeOption) + " takes no NAME";
        return false;
      }
      break;
    default:
      break;
  }
  if (names > 1) {
    *why = "more than one name";
    return false;
  }
  return true;
}

// Why `what` could not be done, in the form mirvo gives: "could not WHAT:
// <the system's message> (error CODE; <which step failed, where>)", the
// step the store's last failure, or `detail`.
std::string Failure(const std::string& what, LONG code,
                    const std::string& detail = std::string()) {
  std::string line = "could not " + what + ": " + ErrorText(code) + " (error " +
                     std::to_string(code);
  const std::string step = detail.empty() ? ErrorDetail(code) : detail;
  if (!step.empty()) line += "; " + step;
  return line + ")";
}

// Why the store could not be read.
std::string StoreFailure(LONG code) {
  return Failure("read " + KeyName(), code);
}

// The project key as a run found it, in the registry view asked for.
struct Store {
  explicit Store(mirvo::RegistryView view) : view(view) {}
  mirvo::RegistryView view;
  mirvo::StampKey key;

  const RegValueView* Find(std::string_view name) const {
    for (const RegValueView& value : key.values())
      if (mirvo::SameName(value.name, name)) return &value;
    return nullptr;
  }
  // " under KEY" and where it was looked for, `extra` escaped in a path.
  std::string Place(char extra = 0) const {
    return " under " + KeyName() + key.Where(extra);
  }
  std::string Missing(const char* name) const {
    return "no value " + Quoted(name) + Place();
  }
  std::string Where(const char* name) const {
    return "the value " + Quoted(name) + Place();
  }
};

LONG OpenStore(Store* store) { return store->key.Read(store->view); }

// A value's text: a string's bytes without their zero, or the store file's
// notation for anything else, which is written into *notation.
std::string_view TextOf(const RegValueView& value, std::string* notation) {
  if (value.string) return value.data;
  mirvo::AppendRegData(*notation, mirvo::RegValue{std::string(), value.type,
                                                  std::string(value.data)});
  return *notation;
}

std::string TextOf(const RegValueView& value) {
  std::string notation;
  return std::string(TextOf(value, &notation));
}

// The clock and the zone, each read when first needed and then kept.
class Time {
 public:
  explicit Time(const ShowClock& clock) : m_clock(clock) {}

  int64_t Now() {
    if (!m_haveNow) {
      m_now = m_clock.now();
      m_haveNow = true;
    }
    return m_now;
  }
  const mirvo::Zone& Zone() {
    if (!m_zone) m_zone = &m_clock.zone();
    return *m_zone;
  }

  // The instant and age of `value` when it is a stamp.
  bool Stamp(const RegValueView& value, LocalInstant* instant, int64_t* age) {
    return Stamps().Stamp(value, instant, age);
  }

  // The same for many values, with the clock and the zone read once.
  class Reader {
   public:
    Reader(int64_t now, const mirvo::Zone& zone)
        : m_now(now), m_read(now, zone) {}
    bool Stamp(const RegValueView& value, LocalInstant* instant,
               int64_t* age) const {
      if (!value.string || !m_read.Instant(value.data, instant)) return false;
      *age = m_now - instant->epoch;
      return true;
    }

   private:
    int64_t m_now;
    mirvo::StampReader m_read;
  };
  const Reader& Stamps() {
    if (!m_reader) m_reader.emplace(Now(), Zone());
    return *m_reader;
  }

 private:
  const ShowClock& m_clock;
  int64_t m_now = 0;
  bool m_haveNow = false;
  const mirvo::Zone* m_zone = nullptr;
  std::optional<Reader> m_reader;
};

const char* Mark(const LocalInstant& instant) {
  switch (instant.kind) {
    case LocalInstant::kRepeated:
      return " (repeated hour: the earlier time)";
    case LocalInstant::kSkipped:
      return " (skipped hour: read as the time after it)";
    default:
      return "";
  }
}

void Write(FILE* out, const std::string& text) {
  fwrite(text.data(), 1, text.size(), out);
}

// Opens the store; false, having said why on `err`, when it cannot be
// read.
bool OpenStoreOrSay(Store* store, FILE* err) {
  LONG result = OpenStore(store);
  if (result == ERROR_SUCCESS) return true;
  fprintf(err, "mirvo-show: %s\n", StoreFailure(result).c_str());
  return false;
}

// Opens the store and finds what `request` names: its one value, or every
// value of the key. Returns kShowFound with *values filled, or says on
// `err` why not and returns the status for it.
int Lookup(const Request& request, Store* store,
           std::vector<const RegValueView*>* values, FILE* err) {
  if (!OpenStoreOrSay(store, err)) return kShowFailed;
  if (!request.names.empty()) {
    const RegValueView* value = store->Find(request.names[0]);
    if (!value) {
      fprintf(err, "mirvo-show: %s\n",
              store->Missing(request.names[0]).c_str());
      return kShowMissing;
    }
    values->push_back(value);
    return kShowFound;
  }
  if (!store->key.found()) {
    fprintf(err, "mirvo-show: no key %s%s\n", KeyName().c_str(),
            store->key.Where().c_str());
    return kShowMissing;
  }
  values->reserve(store->key.values().size());
  for (const RegValueView& each : store->key.values()) values->push_back(&each);
  return kShowFound;
}

// The text of one value, or every value: name, tab, text.
int ShowValues(const Request& request, FILE* out, FILE* err) {
  Store store(request.view);
  std::vector<const RegValueView*> values;
  const int status = Lookup(request, &store, &values, err);
  if (status != kShowFound) return status;
  if (!request.names.empty()) {
    Write(out, TextOf(*values[0]) + "\n");
    return kShowFound;
  }
  for (const RegValueView* each : values)
    Write(out, mirvo::ListingEscaped(each->name) + "\t" +
                   mirvo::ListingEscaped(TextOf(*each)) + "\n");
  return kShowFound;
}

int ShowAge(const Request& request, Time& time, FILE* out, FILE* err) {
  Store store(request.view);
  std::vector<const RegValueView*> values;
  const int status = Lookup(request, &store, &values, err);
  if (status != kShowFound) return status;
  LocalInstant instant;
  int64_t age;
  if (!time.Stamp(*values[0], &instant, &age)) {
    fprintf(err, "mirvo-show: %s is not a stamp: %s\n",
            store.Where(request.names[0]).c_str(),
            Excerpt(TextOf(*values[0])).c_str());
    return kShowFailed;
  }
  Write(out, std::to_string(age) + "\n");
  return kShowFound;
}

int ShowOlderThan(const Request& request, Time& time, FILE* err) {
  Store store(request.view);
  if (!OpenStoreOrSay(&store, err)) return kShowFailed;
  const char* name = request.names[0];
  const RegValueView* value = store.Find(name);
  if (!value) {
    fprintf(err, "mirvo-show: %s: due\n", store.Missing(name).c_str());
    return kShowDue;
  }
  LocalInstant instant;
  int64_t age;
  if (!time.Stamp(*value, &instant, &age)) {
    fprintf(err, "mirvo-show: %s is not a stamp (%s): due\n",
            store.Where(name).c_str(), Excerpt(TextOf(*value)).c_str());
    return kShowDue;
  }
  if (age < -kAheadAllowed) {
    fprintf(err,
            "mirvo-show: the stamp %s, %s, lies %s ahead of the clock: due\n",
            Quoted(name).c_str(), TextOf(*value).c_str(),
            mirvo::SpanInWords(-age).c_str());
    return kShowDue;
  }
  return age > request.olderThanSeconds ? kShowDue : kShowNotDue;
}

// The --check line's status and text; its performance data, when there is
// an age to give, after a '|'.
int ShowCheck(const Request& request, Time& time, FILE* out) {
  Store store(request.view);
  LONG result = OpenStore(&store);
  if (result != ERROR_SUCCESS) {
    Write(out, "MIRVO UNKNOWN: " + StoreFailure(result) + "\n");
    return kCheckUnknown;
  }
  const char* name = request.names[0];
  const std::string shown = *name ? PersonEscaped(name, '|') : "(Default)";
  const RegValueView* value = store.Find(name);
  if (!value) {
    // A monitoring system's line is no place for a raw path: escape it too.
    const std::string where = store.Place('|');
    if (!request.ignoreOption.empty()) {
      Write(out, "MIRVO OK: no stamp " + shown + where +
                     " yet, and none is needed\n");
      return kCheckOk;
    }
    Write(out, "MIRVO CRITICAL: no stamp " + shown + where + "\n");
    return kCheckCritical;
  }
  LocalInstant instant;
  int64_t age;
  if (!time.Stamp(*value, &instant, &age)) {
    // At most 64 bytes of it, the mark of the cut inside the quotes.
    std::string text = TextOf(*value);
    if (text.size() > 64) text = text.substr(0, 64) + "...";
    Write(out, "MIRVO UNKNOWN: " + shown +
                   " is not a stamp: " + Quoted(text, '|') + "\n");
    return kCheckUnknown;
  }
  const std::string stamp = shown + " " + TextOf(*value) + Mark(instant);
  int status;
  std::string words;
  if (age < -kAheadAllowed) {
    status = kCheckWarning;
    words = stamp + " lies " + mirvo::SpanInWords(-age) + " ahead of the clock";
  } else {
    words = stamp + ", " + mirvo::AgeInWords(age);
    status = kCheckOk;
    if (request.criticalSeconds >= 0 && age > request.criticalSeconds) {
      status = kCheckCritical;
      words += ", older than " + PersonEscaped(request.critical, '|');
    } else if (request.warningSeconds >= 0 && age > request.warningSeconds) {
      status = kCheckWarning;
      words += ", older than " + PersonEscaped(request.warning, '|');
    }
  }
  static const char* const kStates[] = {"OK", "WARNING", "CRITICAL"};
  const auto threshold = [](int64_t seconds) {
    return seconds < 0 ? std::string() : std::to_string(seconds);
  };
  Write(out, std::string("MIRVO ") + kStates[status] + ": " + words +
                 " | age=" + std::to_string(age) + "s;" +
                 threshold(request.warningSeconds) + ";" +
                 threshold(request.criticalSeconds) + ";0\n");
  return status;
}

// Writes the literal `text` at `at`; returns the end.
template <size_t kSize>
char* Put(char* at, const char (&text)[kSize]) {
  memcpy(at, text, kSize - 1);
  return at + kSize - 1;
}

// The room PutPlainJsonObject needs.
constexpr size_t kShortName = 64;
constexpr size_t kPlainObjectRoom = kShortName + 2 * mirvo::kIso8601Room + 128;

// Writes the stamp `value`, its instant and its age, as a JSON object at
// `at`, when its name is short and plain ASCII, as nearly every name is:
// such an object needs no escapes and is made in place. Returns the end,
// or null for any other value.
char* PutPlainJsonObject(char* at, const RegValueView& value,
                         const LocalInstant& instant, int64_t age) {
  if (value.name.size() > kShortName ||
      !(value.plain || mirvo::IsPlainAscii(value.name)))
    return nullptr;
  at = Put(at, "{\"name\":\"");
  at = mirvo::PutText(at, value.name);
  at = Put(at, "\",\"text\":\"");
  memcpy(at, value.data.data(), 17);  // a stamp's length
  at += 17;
  at = Put(at, "\",\"time\":\"");
  at = mirvo::PutStampIso8601(at, value.data, instant);
  at = Put(at, "\",\"epoch\":");
  at = mirvo::PutDecimal(at, instant.epoch);
  at = Put(at, ",\"age\":");
  at = mirvo::PutDecimal(at, age);
  return instant.kind == LocalInstant::kExact ? Put(at, ",\"ambiguous\":false}")
                                              : Put(at, ",\"ambiguous\":true}");
}

// Appends `value` as a JSON object, with its `instant` and `age` when it
// is a stamp, null otherwise.
void AppendJsonValue(std::string& json, const RegValueView& value,
                     const LocalInstant* instant, int64_t age) {
  char object[kPlainObjectRoom];
  if (const char* end = instant
                            ? PutPlainJsonObject(object, value, *instant, age)
                            : nullptr) {
    json.append(object, end - object);
    return;
  }
  std::string notation, name, converted;
  const std::string_view text =
      mirvo::Utf8Text(TextOf(value, &notation), &converted);
  json += "{\"name\":";
  if (!mirvo::AppendJsonString(json, mirvo::Utf8Text(value.name, &name)))
    json.append(",\"name_hex\":\"").append(mirvo::Hex(value.name)).append("\"");
  json += ",\"text\":";
  if (!mirvo::AppendJsonString(json, text))
    json.append(",\"text_hex\":\"").append(mirvo::Hex(text)).append("\"");
  if (instant) {
    json += ",\"time\":\"";
    mirvo::AppendIso8601(json, *instant);
    json += "\",\"epoch\":";
    mirvo::AppendDecimal(json, instant->epoch);
    json += ",\"age\":";
    mirvo::AppendDecimal(json, age);
    json += instant->kind == LocalInstant::kExact ? ",\"ambiguous\":false}"
                                                  : ",\"ambiguous\":true}";
  } else {
    json += ",\"time\":null,\"epoch\":null,\"age\":null,\"ambiguous\":null}";
  }
}

// One value as a JSON object, or every value as an array of them.
int ShowJson(const Request& request, Time& time, FILE* out, FILE* err) {
  Store store(request.view);
  std::vector<const RegValueView*> values;
  const int status = Lookup(request, &store, &values, err);
  if (status != kShowFound) return status;
  std::string json;
  LocalInstant instant;
  int64_t age = 0;
  if (!request.names.empty()) {
    const bool stamp = time.Stamp(*values[0], &instant, &age);
    AppendJsonValue(json, *values[0], stamp ? &instant : nullptr, age);
    Write(out, json + "\n");
    return kShowFound;
  }
  // The objects go out in pieces of 64 KiB, each object made in place.
  static char piece[1 << 16];
  size_t used = 0;
  const auto flush = [&] {
    fwrite(piece, 1, used, out);
    used = 0;
  };
  piece[used++] = '[';
  const Time::Reader& stamps = time.Stamps();
  for (const RegValueView* each : values) {
    if (sizeof piece - used < kPlainObjectRoom) flush();
    // Each object on a line of its own, after a comma but for the first.
    if (each != values[0]) piece[used++] = ',';
    piece[used++] = '\n';
    const bool stamp = stamps.Stamp(*each, &instant, &age);
    if (char* end = stamp
                        ? PutPlainJsonObject(piece + used, *each, instant, age)
                        : nullptr) {
      used = static_cast<size_t>(end - piece);
      continue;
    }
    flush();
    json.clear();
    AppendJsonValue(json, *each, stamp ? &instant : nullptr, age);
    Write(out, json);
  }
  flush();
  fputs(values.empty() ? "]\n" : "\n]\n", out);
  return kShowFound;
}

// Every stamp of the key as a Prometheus gauge; no key is no stamps.
bool AppendExposition(const Request& request, std::string& text, Time& time,
                      FILE* err) {
  Store store(request.view);
  if (!OpenStoreOrSay(&store, err)) return false;
  mirvo::AppendStampFamily(text);
  size_t invalid = 0;
  {
    // About what a sample takes beside its name, so that the text is not
    // copied as it grows.
    size_t size = text.size() + 256;
    for (const RegValueView& value : store.key.values())
      size += value.name.size() + 64;
    text.reserve(size);
    std::string name;  // a name converted to UTF-8
    const Time::Reader& stamps = time.Stamps();
    for (const RegValueView& value : store.key.values()) {
      LocalInstant instant;
      int64_t age;
      if (stamps.Stamp(value, &instant, &age))
        mirvo::AppendStampSample(
            text, value.plain ? value.name : mirvo::Utf8Text(value.name, &name),
            instant.epoch, value.plain);
      else
        ++invalid;
    }
  }
  mirvo::AppendInvalidStamps(text, invalid);
  return true;
}

int ShowPrometheus(const Request& request, Time& time, FILE* out, FILE* err) {
  std::string text;
  if (!AppendExposition(request, text, time, err)) return kShowFailed;
  Write(out, text);
  return kShowFound;
}

// The exposition, replacing the file whole: a scrape sees the old file or
// the new one, and a failure leaves the old one.
int ShowTextfile(const Request& request, Time& time, FILE* err) {
  std::string text;
  if (!AppendExposition(request, text, time, err)) return kShowFailed;
  const std::string file(request.textfile);
  LONG result = mirvo::ReplaceFileWithText(file, text);
  if (result != ERROR_SUCCESS) {
    fprintf(err, "mirvo-show: %s\n",
            Failure("write " + PersonEscaped(file), result).c_str());
    return kShowFailed;
  }
  return kShowFound;
}

// Name, text and age in words, in columns padded with blanks.
int ShowLong(const Request& request, Time& time, FILE* out, FILE* err) {
  Store store(request.view);
  std::vector<const RegValueView*> values;
  const int status = Lookup(request, &store, &values, err);
  if (status != kShowFound) return status;
  struct Row {
    std::string name, text, age;
    size_t nameWidth, textWidth;
  };
  std::vector<Row> rows;
  // A cell wider than this does not widen its column: a long binary value
  // overflows its own line only.
  constexpr size_t kWidest = 32;
  size_t nameWidth = 0, textWidth = 0;
  for (const RegValueView* value : values) {
    Row row;
    row.name = value->name.empty() ? "(Default)" : PersonEscaped(value->name);
    row.text = PersonEscaped(TextOf(*value));
    row.age = "not a stamp";
    LocalInstant instant;
    int64_t age;
    if (time.Stamp(*value, &instant, &age))
      row.age = mirvo::AgeInWords(age) + Mark(instant);
    row.nameWidth = mirvo::ShownWidth(row.name);
    row.textWidth = mirvo::ShownWidth(row.text);
    if (row.nameWidth <= kWidest && row.nameWidth > nameWidth)
      nameWidth = row.nameWidth;
    if (row.textWidth <= kWidest && row.textWidth > textWidth)
      textWidth = row.textWidth;
    rows.push_back(std::move(row));
  }
  for (const Row& row : rows) {
    std::string line = row.name;
    line.append(nameWidth + 2 - std::min(nameWidth, row.nameWidth), ' ');
    line += row.text;
    line.append(textWidth + 2 - std::min(textWidth, row.textWidth), ' ');
    Write(out, line + row.age + "\n");
  }
  return kShowFound;
}

// True for the answers that put stamps on the time line, which need the
// zone.
bool NeedsZone(Mode mode) {
  return mode == Mode::kAge || mode == Mode::kOlderThan ||
         mode == Mode::kCheck || mode == Mode::kJson || mode == Mode::kLong ||
         mode == Mode::kPrometheus || mode == Mode::kTextfile;
}

int Run(const Request& request, const ShowClock& clock, FILE* out, FILE* err) {
  Time time(clock);
  // A zone that is there but cannot be read is said, not taken as UTC:
  // every instant would be off by the zone's offset.
  std::string what;
  const LONG zoneFailure = NeedsZone(request.mode) && clock.zoneFailure
                               ? clock.zoneFailure(&what)
                               : ERROR_SUCCESS;
  if (zoneFailure != ERROR_SUCCESS) {
    const std::string line = Failure("read the zone", zoneFailure, what);
    if (request.mode == Mode::kCheck) {
      Write(out, "MIRVO UNKNOWN: " + line + "\n");
      return kCheckUnknown;
    }
    fprintf(err, "mirvo-show: %s\n", line.c_str());
    return kShowFailed;
  }
  switch (request.mode) {
    case Mode::kHelp:
      fputs(kUsage, out);
      return kShowFound;
    case Mode::kVersion:
      fputs("mirvo-show " MIRVO_VERSION "\n", out);
      return kShowFound;
    case Mode::kPath: {
      std::string place;
      LONG result = mirvo::StampKeyPlace(request.view, &place);
      if (result != ERROR_SUCCESS) {
        fprintf(err, "mirvo-show: %s\n", StoreFailure(result).c_str());
        return kShowFailed;
      }
      Write(out, place + "\n");
      return kShowFound;
    }
    case Mode::kAge:
      return ShowAge(request, time, out, err);
    case Mode::kOlderThan:
      return ShowOlderThan(request, time, err);
    case Mode::kCheck:
      return ShowCheck(request, time, out);
    case Mode::kJson:
      return ShowJson(request, time, out, err);
    case Mode::kLong:
      return ShowLong(request, time, out, err);
    case Mode::kPrometheus:
      return ShowPrometheus(request, time, out, err);
    case Mode::kTextfile:
      return ShowTextfile(request, time, err);
    case Mode::kValue:
      break;
  }
  return ShowValues(request, out, err);
}

// True when the command line asks for a check, whatever else is wrong with
// it: its failures then take the check's form.
bool AsksForCheck(int argc, char* argv[]) {
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i)
    if (strcmp(argv[i], "--check") == 0) return true;
  return false;
}

}  // namespace

int64_t SystemNow() { return static_cast<int64_t>(time(nullptr)); }

int RunShow(int argc, char* argv[], FILE* out, FILE* err,
            const ShowClock& clock) {
  const bool check = AsksForCheck(argc, argv);
  mirvo::WriteBytesAsGiven(out);
  int status;
  try {
    Request request;
    std::string why;
    if (!ParseArguments(argc, argv, &request, &why)) {
      if (check) {
        fprintf(out, "MIRVO UNKNOWN: %s\n", why.c_str());
        status = kCheckUnknown;
      } else {
        fprintf(err, "mirvo-show: %s (see mirvo-show --help)\n", why.c_str());
        status = kShowFailed;
      }
    } else {
      status = Run(request, clock, out, err);
    }
  } catch (const std::bad_alloc&) {
    // Said without taking memory.
    const char* detail = ErrorDetail(ERROR_OUTOFMEMORY);
    fprintf(check ? out : err,
            "%s: could not read HKEY_LOCAL_MACHINE\\%s: %s (error %ld%s%s)\n",
            check ? "MIRVO UNKNOWN" : "mirvo-show", kProjectKeyPath,
            ErrorText(ERROR_OUTOFMEMORY), static_cast<long>(ERROR_OUTOFMEMORY),
            *detail ? "; " : "", detail);
    status = check ? kCheckUnknown : kShowFailed;
  }
  // What could not be written was not shown.
  if (fflush(out) != 0 || ferror(out)) {
    const int error = errno;
    const LONG code = mirvo::ErrorFromCError(error);
    fprintf(err,
            "mirvo-show: could not write the output: %s (error %ld; write "
            "standard output: %s)\n",
            ErrorText(code), static_cast<long>(code), strerror(error));
    return check ? kCheckUnknown : kShowFailed;
  }
  return status;
}
