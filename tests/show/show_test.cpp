// The reader's answers to "is it overdue?", in-process with a clock and a
// zone of the test's own, so that every threshold is checked to the second.
#include "show/show.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "support/files_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr int64_t kNow = 1797508800;  // 2026-12-17 12:00:00 UTC
const mirvo::Zone kUtc;

int64_t FakeNow() { return kNow; }
const mirvo::Zone& FakeZone() { return kUtc; }

// A zone of the given TZ string's rule, from 1970 on.
mirvo::Zone RuleZone(const char* tz) {
  mirvo::ZoneRule rule;
  mirvo::Zone zone;
  if (mirvo::ParsePosixTz(tz, &rule)) zone.Set(rule.stdOffset, {}, rule, true);
  return zone;
}

// New York's rule since 2007.
const mirvo::Zone& NewYork() {
  static const mirvo::Zone zone = RuleZone("EST5EDT,M3.2.0,M11.1.0");
  return zone;
}

// An offset with seconds, as Liberia's clocks kept until 1972.
const mirvo::Zone& Monrovia() {
  static const mirvo::Zone zone = RuleZone("<-0044>0:44:30");
  return zone;
}

// The project key's values, read at 12:00:00 UTC.
const std::string kStore =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
    "\r\n"
    "\"Hour\"=\"12/17/26 11:00:00\"\r\n"        // an hour old
    "\"HourAnd1\"=\"12/17/26 10:59:59\"\r\n"    // a second more
    "\"TwoHours\"=\"12/17/26 10:00:00\"\r\n"    // two hours old
    "\"TwoAnd1\"=\"12/17/26 09:59:59\"\r\n"     // a second more
    "\"Ahead5\"=\"12/17/26 12:05:00\"\r\n"      // five minutes ahead
    "\"Ahead5And1\"=\"12/17/26 12:05:01\"\r\n"  // a second more
    "\"Bad\"=\"12/17/26 25:00:00\"\r\n"
    "\"n\"=dword:0000002a\r\n"
    "\"a|b\"=\"12/17/26 11:00:00\"\r\n"
    "@=\"12/15/26 08:00:00\"\r\n\r\n";

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out, err;
};

class ShowAt : public TempStore {
 protected:
  struct Ran {
    int status;
    std::string out, err;
  };

  void WriteStore(const std::string& content = kStore) {
    mkdir(m_storeDir.c_str(), 0700);
    WriteFile(StoreFile(), content);
  }

  Ran Run(std::vector<std::string> args,
          const ShowClock& clock = ShowClock{FakeNow, FakeZone}) {
    args.insert(args.begin(), "mirvo-show");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    char *outText, *errText;
    size_t outSize, errSize;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* err = open_memstream(&errText, &errSize);
    Ran ran;
    ran.status =
        RunShow(static_cast<int>(args.size()), argv.data(), out, err, clock);
    fclose(out);
    fclose(err);
    ran.out.assign(outText, outSize);
    ran.err.assign(errText, errSize);
    free(outText);
    free(errText);
    return ran;
  }

  // Runs each case and compares its status and output with the case's.
  template <size_t kCount>
  void ExpectEach(const Case (&cases)[kCount]) {
    for (const Case& c : cases) {
      std::string label;
      for (const std::string& arg : c.args) label += " " + arg;
      Ran ran = Run(c.args);
      EXPECT_EQ(ran.status, c.status) << label;
      EXPECT_EQ(ran.out, c.out) << label;
      EXPECT_EQ(ran.err, c.err) << label;
    }
  }

  std::string Where(const std::string& name) {
    return "\"" + name +
           "\" under HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo "
           "in " +
           StoreFile();
  }
};

// --older-than: due exactly when the stamp is older than the duration, or
// missing, not a stamp, or more than five minutes ahead of the clock; a
// reason on standard error for each of those three, nothing on output.
TEST_F(ShowAt, OlderThanSaysWhetherTheJobIsDue) {
  WriteStore();
  const Case cases[] = {
      {{"--older-than", "1h", "Hour"}, 1, "", ""},
      {{"--older-than", "1h", "HourAnd1"}, 0, "", ""},
      {{"--older-than=3600", "HourAnd1"}, 0, "", ""},
      {{"--older-than", "1h", "Ahead5"}, 1, "", ""},
      {{"--older-than", "1h", "Ahead5And1"},
       0,
       "",
       "mirvo-show: the stamp \"Ahead5And1\", 12/17/26 12:05:01, lies 5 min "
       "1 s ahead of the clock: due\n"},
      {{"--older-than", "1h", "Bad"},
       0,
       "",
       "mirvo-show: the value " + Where("Bad") +
           " is not a stamp (\"12/17/26 25:00:00\"): due\n"},
      {{"--older-than", "1w", "n"},
       0,
       "",
       "mirvo-show: the value " + Where("n") +
           " is not a stamp (\"dword:0000002a\"): due\n"},
      {{"--older-than", "1h", "Missing"},
       0,
       "",
       "mirvo-show: no value " + Where("Missing") + ": due\n"},
      {{"--older-than", "1 fortnight", "Hour"},
       2,
       "",
       "mirvo-show: \"1 fortnight\" is not a duration: use whole numbers "
       "each with s (sec), m (min), h (hr), d or w, summed, as in 90min or 1d "
       "12h; a bare number is seconds (see mirvo-show --help)\n"},
      {{"--older-than", "1h"},
       2,
       "",
       "mirvo-show: --older-than needs a NAME (see mirvo-show --help)\n"},
  };
  ExpectEach(cases);
}

// --check: one line for a monitoring system and the Monitoring Plugins'
// status, across each threshold; missing values are critical unless
// ignored; stamps ahead of the clock warn; what cannot be judged is
// UNKNOWN, wrong arguments included.
TEST_F(ShowAt, CheckFollowsTheMonitoringPluginsRules) {
  WriteStore();
  const std::vector<std::string> w = {"--check", "-w", "1h", "-c", "2h"};
  auto with = [&w](std::string name) {
    std::vector<std::string> args = w;
    args.push_back(name);
    return args;
  };
  const std::string perf = ";3600;7200;0\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {with("Hour"), 0,
       "MIRVO OK: Hour 12/17/26 11:00:00, 1 h ago | age=3600s" + perf},
      {with("HourAnd1"), 1,
       "MIRVO WARNING: HourAnd1 12/17/26 10:59:59, 1 h ago, older than 1h | "
       "age=3601s" +
           perf},
      {with("TwoHours"), 1,
       "MIRVO WARNING: TwoHours 12/17/26 10:00:00, 2 h ago, older than 1h | "
       "age=7200s" +
           perf},
      {with("TwoAnd1"), 2,
       "MIRVO CRITICAL: TwoAnd1 12/17/26 09:59:59, 2 h ago, older than 2h | "
       "age=7201s" +
           perf},
      {with("Ahead5"), 0,
       "MIRVO OK: Ahead5 12/17/26 12:05:00, in the future | age=-300s" + perf},
      {with("Ahead5And1"), 1,
       "MIRVO WARNING: Ahead5And1 12/17/26 12:05:01 lies 5 min 1 s ahead of "
       "the clock | age=-301s" +
           perf},
      {with(""), 2,
       "MIRVO CRITICAL: (Default) 12/15/26 08:00:00, 2 d 4 h ago, older than "
       "2h | age=187200s" +
           perf},
      // A '|' would start the performance data.
      {with("a|b"), 0,
       "MIRVO OK: a\\x7cb 12/17/26 11:00:00, 1 h ago | age=3600s" + perf},
      {with("Bad"), 3,
       "MIRVO UNKNOWN: Bad is not a stamp: \"12/17/26 25:00:00\"\n"},
      {with("Missing"), 2,
       "MIRVO CRITICAL: no stamp Missing under "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo in " +
           StoreFile() + "\n"},
      {{"--check", "-i", "--critical=2h", "Missing"},
       0,
       "MIRVO OK: no stamp Missing under "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo in " +
           StoreFile() + " yet, and none is needed\n"},
      {{"--check", "--critical", "2h", "HourAnd1"},
       0,
       "MIRVO OK: HourAnd1 12/17/26 10:59:59, 1 h ago | age=3601s;;7200;0\n"},
      {{"--check", "Hour"},
       3,
       "MIRVO UNKNOWN: --check needs a warning age (-w) or a critical age "
       "(-c)\n"},
      {{"--check", "-w", "2h", "-c", "1h", "Hour"},
       3,
       "MIRVO UNKNOWN: the warning age 2h is above the critical age 1h\n"},
      // A critical age of 0 is one too: any age past it is critical.
      {{"--check", "-w", "1s", "-c", "0", "Hour"},
       3,
       "MIRVO UNKNOWN: the warning age 1s is above the critical age 0\n"},
      {{"--check", "-c", "0", "Hour"},
       2,
       "MIRVO CRITICAL: Hour 12/17/26 11:00:00, 1 h ago, older than 0 | "
       "age=3600s;;0;0\n"},
      {{"--check", "-w", "1x", "Hour"},
       3,
       "MIRVO UNKNOWN: \"1x\" is not a duration: use whole numbers each with "
       "s (sec), m (min), h (hr), d or w, summed, as in 90min or 1d 12h; a "
       "bare number is seconds\n"},
      {{"--check", "-w", "1h"}, 3, "MIRVO UNKNOWN: --check needs a NAME\n"},
      {{"--check", "-w"}, 3, "MIRVO UNKNOWN: -w needs a duration\n"},
  };
  for (const auto& c : cases) {
    Ran ran = Run(c.args);
    EXPECT_EQ(ran.status, c.status) << c.args.back();
    EXPECT_EQ(ran.out, c.out) << c.args.back();
    EXPECT_EQ(ran.err, "") << c.args.back();
  }
  // Without --check, a threshold is a plain usage error.
  Ran usage = Run({"-w", "1h", "Hour"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err,
            "mirvo-show: -w goes with --check (see mirvo-show --help)\n");

  // A store that cannot be read is UNKNOWN, with mirvo's reason.
  WriteStore("REGEDIT4\r\n\"stray\"=\"x\"\r\n");
  Ran ran = Run(with("Hour"));
  EXPECT_EQ(ran.status, 3);
  EXPECT_EQ(ran.out,
            "MIRVO UNKNOWN: could not read "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: The "
            "configuration registry database is corrupt. (error 1009; read " +
                StoreFile() +
                ": line 2: a value line before any key line; the file is "
                "left as it was: move it away to start a new store)\n");
}

// --age: whole seconds, negative ahead of the clock; a value that is not a
// stamp is an error, a missing one is status 1 as for its text.
TEST_F(ShowAt, AgeInSeconds) {
  WriteStore();
  const Case cases[] = {
      {{"--age", "hour"}, 0, "3600\n", ""},
      {{"--age", "Ahead5And1"}, 0, "-301\n", ""},
      {{"--age", "--", ""}, 0, "187200\n", ""},
      {{"--age", "Bad"},
       2,
       "",
       "mirvo-show: the value " + Where("Bad") +
           " is not a stamp: \"12/17/26 25:00:00\"\n"},
      {{"--age", "Missing"},
       1,
       "",
       "mirvo-show: no value " + Where("Missing") + "\n"},
      {{"--age", "--json", "Hour"},
       2,
       "",
       "mirvo-show: --age and --json cannot be used together (see mirvo-show "
       "--help)\n"},
      // Linux has one store: either registry view reads it.
      {{"--view", "32", "--age", "hour"}, 0, "3600\n", ""},
      {{"--age", "--view=64", "hour"}, 0, "3600\n", ""},
      {{"--view", "48", "--age", "hour"},
       2,
       "",
       "mirvo-show: --view takes 32 or 64, not \"48\" (see mirvo-show "
       "--help)\n"},
  };
  ExpectEach(cases);
}

// --json and --long: every value in the store's order, the instant and
// age of each stamp, and the nulls or words of what is not one.
TEST_F(ShowAt, JsonAndLongListings) {
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Build\"=\"12/17/26 08:47:53\"\r\n"
      "@=\"12/15/26 08:00:00\"\r\n"
      "\"caf\xE9\"=\"x\"\r\n\r\n");
  Ran ran = Run({"--json"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            "[\n"
            "{\"name\":\"Build\",\"text\":\"12/17/26 08:47:53\",\"time\":"
            "\"2026-12-17T08:47:53+00:00\",\"epoch\":1797497273,\"age\":11527,"
            "\"ambiguous\":false},\n"
            "{\"name\":\"\",\"text\":\"12/15/26 08:00:00\",\"time\":"
            "\"2026-12-15T08:00:00+00:00\",\"epoch\":1797321600,\"age\":187200,"
            "\"ambiguous\":false},\n"
            "{\"name\":\"caf\xEF\xBF\xBD\",\"name_hex\":\"636166e9\",\"text\":"
            "\"x\",\"time\":null,\"epoch\":null,\"age\":null,\"ambiguous\":"
            "null}\n"
            "]\n");
  EXPECT_EQ(Run({"--json", "build"}).out,
            "{\"name\":\"Build\",\"text\":\"12/17/26 08:47:53\",\"time\":"
            "\"2026-12-17T08:47:53+00:00\",\"epoch\":1797497273,\"age\":11527,"
            "\"ambiguous\":false}\n");

  ran = Run({"--long"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            "Build      12/17/26 08:47:53  3 h 12 min ago\n"
            "(Default)  12/15/26 08:00:00  2 d 4 h ago\n"
            "caf\xE9       x                  not a stamp\n");
  EXPECT_EQ(ran.err, "");

  // Objects that need escapes come between those made in place, each once.
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"a\\\"\"=\"x\"\r\n\"Build\"=\"12/17/26 08:47:53\"\r\n"
      "\"tab\tb\"=\"12/17/26 08:47:53\"\r\n\r\n");
  EXPECT_EQ(Run({"--json"}).out,
            "[\n"
            "{\"name\":\"a\\\"\",\"text\":\"x\",\"time\":null,\"epoch\":null,"
            "\"age\":null,\"ambiguous\":null},\n"
            "{\"name\":\"Build\",\"text\":\"12/17/26 08:47:53\",\"time\":"
            "\"2026-12-17T08:47:53+00:00\",\"epoch\":1797497273,\"age\":11527,"
            "\"ambiguous\":false},\n"
            "{\"name\":\"tab\\tb\",\"text\":\"12/17/26 08:47:53\",\"time\":"
            "\"2026-12-17T08:47:53+00:00\",\"epoch\":1797497273,\"age\":11527,"
            "\"ambiguous\":false}\n"
            "]\n");

  // A key with no values is an empty array.
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\r\n");
  EXPECT_EQ(Run({"--json"}).out, "[]\n");
}

// The exposition: one sample a stamp, at its instant, every name's label
// distinct, and the values that are not stamps counted; a store without the
// key has no stamps.
TEST_F(ShowAt, PrometheusExposition) {
  const std::string head =
      "# HELP mirvo_stamp_timestamp_seconds When each stamp says its event "
      "last happened, in seconds since 1970-01-01 00:00 UTC.\n"
      "# TYPE mirvo_stamp_timestamp_seconds gauge\n";
  const std::string tail =
      "# HELP mirvo_invalid_stamps How many values under the key hold no "
      "stamp: a text that names no local date and time, or another type.\n"
      "# TYPE mirvo_invalid_stamps gauge\n"
      "mirvo_invalid_stamps ";
  Ran ran = Run({"--prometheus"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, head + tail + "0\n");
  EXPECT_EQ(ran.err, "");

  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Build\"=\"12/17/26 08:47:53\"\r\n"
      "@=\"12/15/26 08:00:00\"\r\n"
      "\"q\\\"\\\\\"=\"12/17/26 11:00:00\"\r\n"
      "\"caf\xE9\"=\"12/17/26 11:00:01\"\r\n"
      "\"caf\xE8\"=\"12/17/26 11:00:02\"\r\n"
      "\"Bad\"=\"12/17/26 25:00:00\"\r\n"
      "\"n\"=dword:0000002a\r\n\r\n");
  ran = Run({"--prometheus"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            head +
                "mirvo_stamp_timestamp_seconds{name=\"Build\"} 1797497273\n"
                "mirvo_stamp_timestamp_seconds{name=\"\"} 1797321600\n"
                "mirvo_stamp_timestamp_seconds{name=\"q\\\"\\\\\"} "
                "1797505200\n"
                "mirvo_stamp_timestamp_seconds{name=\"caf\xEF\xBF\xBD\","
                "name_hex=\"636166e9\"} 1797505201\n"
                "mirvo_stamp_timestamp_seconds{name=\"caf\xEF\xBF\xBD\","
                "name_hex=\"636166e8\"} 1797505202\n" +
                tail + "2\n");
  EXPECT_EQ(ran.err, "");

  EXPECT_EQ(Run({"--prometheus", "Build"}).status, 2);
}

// Command lines that ask for what cannot be done are refused with the
// reason and status 2 (3, in the check's own form, for --check), before
// the store is read.
TEST_F(ShowAt, CommandLinesThatCannotBeDone) {
  WriteStore();
  const std::string help = " (see mirvo-show --help)\n";
  const Case cases[] = {
      {{"--json=1"}, 2, "", "mirvo-show: --json takes no value" + help},
      {{"--textfile"}, 2, "", "mirvo-show: --textfile needs a FILE" + help},
      {{"--textfile="},
       2,
       "",
       "mirvo-show: --textfile needs a FILE, not an empty one" + help},
      {{"--older-than", "", "Hour"},
       2,
       "",
       "mirvo-show: --older-than needs a duration, not an empty one" + help},
      {{"--path", "Hour"}, 2, "", "mirvo-show: --path takes no NAME" + help},
      {{"--prometheus", "--textfile", "mirvo.prom"},
       2,
       "",
       "mirvo-show: --prometheus and --textfile cannot be used together" +
           help},
      {{"--check", "-w", "1h", "-c", "2x", "Hour"},
       3,
       "MIRVO UNKNOWN: \"2x\" is not a duration: use whole numbers each with "
       "s (sec), m (min), h (hr), d or w, summed, as in 90min or 1d 12h; a "
       "bare number is seconds\n",
       ""},
      // The same way of asking twice is asked once.
      {{"--age", "--age", "Hour"}, 0, "3600\n", ""},
  };
  ExpectEach(cases);
}

// --help says how to ask, naming every option, on standard output.
TEST_F(ShowAt, HelpNamesEveryOption) {
  Ran ran = Run({"--help"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out.rfind("usage: mirvo-show [--] [NAME]\n", 0), 0u);
  for (const char* option :
       {"--age", "--older-than", "--check", "-w/--warning", "-c/--critical",
        "-i/--ignore-missing", "--json", "--long", "--prometheus", "--textfile",
        "--path", "--help", "--version"})
    EXPECT_NE(ran.out.find(option), std::string::npos) << option;
  EXPECT_EQ(ran.err, "");
}

// In the hour New York's clock goes back a stamp is the earlier of its two
// instants, and in the hour it skips it is moved on by the gap: each way
// of asking marks both.
TEST_F(ShowAt, RepeatedAndSkippedHoursAreMarked) {
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Back\"=\"11/01/26 01:30:00\"\r\n"
      "\"Gap\"=\"03/08/26 02:30:00\"\r\n"
      "\"Now\"=\"12/17/26 06:00:00\"\r\n\r\n");
  const ShowClock clock{FakeNow, NewYork};
  Ran ran = Run({"--long"}, clock);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            "Back  11/01/26 01:30:00  46 d 6 h ago (repeated hour: the "
            "earlier time)\n"
            "Gap   03/08/26 02:30:00  284 d 4 h ago (skipped hour: read as "
            "the time after it)\n"
            "Now   12/17/26 06:00:00  1 h ago\n");
  EXPECT_EQ(Run({"--json"}, clock).out,
            "[\n"
            "{\"name\":\"Back\",\"text\":\"11/01/26 01:30:00\",\"time\":"
            "\"2026-11-01T01:30:00-04:00\",\"epoch\":1793511000,\"age\":"
            "3997800,\"ambiguous\":true},\n"
            "{\"name\":\"Gap\",\"text\":\"03/08/26 02:30:00\",\"time\":"
            "\"2026-03-08T03:30:00-04:00\",\"epoch\":1772955000,\"age\":"
            "24553800,\"ambiguous\":true},\n"
            "{\"name\":\"Now\",\"text\":\"12/17/26 06:00:00\",\"time\":"
            "\"2026-12-17T06:00:00-05:00\",\"epoch\":1797505200,\"age\":3600,"
            "\"ambiguous\":false}\n"
            "]\n");
  EXPECT_EQ(Run({"--check", "-c", "1d", "Gap"}, clock).out,
            "MIRVO CRITICAL: Gap 03/08/26 02:30:00 (skipped hour: read as the "
            "time after it), 284 d 4 h ago, older than 1d | "
            "age=24553800s;;86400;0\n");
}

// An offset with seconds is written with them: the stamp's own digits then
// give no part of the time.
TEST_F(ShowAt, AnOffsetWithSeconds) {
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Build\"=\"12/17/26 11:15:30\"\r\n\r\n");
  EXPECT_EQ(Run({"--json"}, ShowClock{FakeNow, Monrovia}).out,
            "[\n{\"name\":\"Build\",\"text\":\"12/17/26 11:15:30\",\"time\":"
            "\"2026-12-17T11:15:30-00:44:30\",\"epoch\":1797508800,\"age\":0,"
            "\"ambiguous\":false}\n]\n");
}

// Texts and names too long for a line: a message quotes at most 64 bytes
// of a value's text; a name wider than 32 columns does not widen --long's
// column, one of 32 does; a long name's JSON object is the one a short
// name gets.
TEST_F(ShowAt, LongTextsAndNames) {
  const std::string text(100, 'x'), cut(64, 'x');
  const std::string wide(40, 'W'), edge(32, 'E'), longName(65, 'L');
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Long\"=\"" +
      text + "\"\r\n\"" + wide + "\"=\"12/17/26 11:00:00\"\r\n\"" + edge +
      "\"=\"12/17/26 11:00:00\"\r\n\"" + longName +
      "\"=\"12/17/26 11:00:00\"\r\n\"Hour\"=\"12/17/26 11:00:00\"\r\n\r\n");
  Ran ran = Run({"--age", "Long"});
  EXPECT_EQ(ran.status, 2);
  EXPECT_EQ(ran.err, "mirvo-show: the value " + Where("Long") +
                         " is not a stamp: \"" + cut + "\"...\n");
  // The check's line marks the cut inside the quotes.
  EXPECT_EQ(Run({"--check", "-c", "1h", "Long"}).out,
            "MIRVO UNKNOWN: Long is not a stamp: \"" + cut + "...\"\n");

  ran = Run({"--long"});
  const std::string pad(28, ' ');  // to the 32-column name
  EXPECT_EQ(ran.out, "Long" + pad + "  " + text + "  not a stamp\n" + wide +
                         "  12/17/26 11:00:00  1 h ago\n" + edge +
                         "  12/17/26 11:00:00  1 h ago\n" + longName +
                         "  12/17/26 11:00:00  1 h ago\nHour" + pad +
                         "  12/17/26 11:00:00  1 h ago\n");
  const std::string object =
      "\",\"text\":\"12/17/26 11:00:00\",\"time\":\"2026-12-17T11:00:00+00:00\""
      ",\"epoch\":1797505200,\"age\":3600,\"ambiguous\":false}";
  EXPECT_EQ(Run({"--json", longName}).out,
            "{\"name\":\"" + longName + object + "\n");
  EXPECT_EQ(Run({"--json", "Hour"}).out, "{\"name\":\"Hour" + object + "\n");
}

// A text that is not UTF-8 comes out in JSON with U+FFFD and its bytes in
// hexadecimal beside it; a value that is no stamp has null for its time.
TEST_F(ShowAt, JsonOfATextThatIsNotUtf8) {
  WriteStore(
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n\"Latin\"=\"caf\xE9\"\r\n\r\n");
  EXPECT_EQ(Run({"--json", "Latin"}).out,
            "{\"name\":\"Latin\",\"text\":\"caf\xEF\xBF\xBD\",\"text_hex\":"
            "\"636166e9\",\"time\":null,\"epoch\":null,\"age\":null,"
            "\"ambiguous\":null}\n");
  Ran ran = Run({"--json", "Missing"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "mirvo-show: no value " + Where("Missing") + "\n");
  EXPECT_EQ(Run({"--long", "Missing"}).status, 1);
}

// --json of more values than one 64 KiB piece of output holds: every
// object comes out whole and once, in the store's order, across the
// pieces, with one that needs escapes among them.
TEST_F(ShowAt, JsonOfManyValues) {
  std::string store =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n";
  std::string json = "[";
  for (int i = 0; i < 1500; ++i) {
    const std::string name =
        (i == 700 ? "tab\\t" : "V") + std::to_string(10000 + i);
    store += "\"" + (i == 700 ? "tab\t" + std::to_string(10000 + i) : name) +
             "\"=\"12/17/26 11:00:00\"\r\n";
    json += (i ? ",\n" : "\n") + std::string("{\"name\":\"") + name +
            "\",\"text\":\"12/17/26 11:00:00\",\"time\":"
            "\"2026-12-17T11:00:00+00:00\",\"epoch\":1797505200,\"age\":3600,"
            "\"ambiguous\":false}";
  }
  WriteStore(store + "\r\n");
  Ran ran = Run({"--json"});
  EXPECT_EQ(ran.status, 0);
  EXPECT_GT(ran.out.size(), size_t{1} << 17);
  EXPECT_TRUE(ran.out == json + "\n]\n");
}

}  // namespace
}  // namespace mirvo_test
