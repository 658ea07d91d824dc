#include "platform/reg_format.h"

#include <gtest/gtest.h>

namespace mirvo {
namespace {

constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

std::string Sz(const std::string& text) { return text + '\0'; }

RegDocument Parse(const std::string& text) {
  RegDocument doc;
  EXPECT_EQ(ParseRegFile(text, kRoot, &doc), ERROR_SUCCESS) << text;
  return doc;
}

// What regedit writes for a key with string, dword and hex values.
TEST(RegFormat, WritesRegeditLayout) {
  RegDocument doc;
  bool added;
  RegKey& key = AddKeyPath(doc, "SOFTWARE\\Orvane", &added);
  PutValue(key, "Build", REG_SZ, Sz("11/07/04 10:31:46"));
  PutValue(key, "", REG_SZ, Sz("default"));
  PutValue(key, "Count", REG_DWORD, std::string("\x2a\x00\x00\x01", 4));
  PutValue(key, "Blob", REG_BINARY, std::string("\x00\xff", 2));
  PutValue(key, "Path", REG_EXPAND_SZ, Sz("%P%"));
  EXPECT_EQ(FormatRegFile(doc, kRoot),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane]\r\n"
            "\"Build\"=\"11/07/04 10:31:46\"\r\n"
            "@=\"default\"\r\n"
            "\"Count\"=dword:0100002a\r\n"
            "\"Blob\"=hex:00,ff\r\n"
            "\"Path\"=hex(2):25,50,25,00\r\n"
            "\r\n");
}

// Exactly four characters are escaped; every other byte stands as it is.
TEST(RegFormat, EscapesOnlyBackslashQuoteCrLf) {
  RegDocument doc;
  bool added;
  PutValue(AddKeyPath(doc, "K", &added), "a\\b\"c\rd\ne;f=g@[h]\x80\xff",
           REG_SZ, Sz("\\\"\r\n;=@\x7f\xe9"));
  EXPECT_EQ(FormatRegFile(doc, kRoot),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
            "\"a\\\\b\\\"c\\rd\\ne;f=g@[h]\x80\xff\"=\"\\\\\\\"\\r\\n;=@"
            "\x7f\xe9\"\r\n"
            "\r\n");
}

// Types and bytes survive a rewrite exactly, whatever the string form can or
// cannot hold.
TEST(RegFormat, RoundTripKeepsEveryTypeAndByte) {
  std::string allBytes;
  for (int b = 1; b < 256; ++b) allBytes.push_back(static_cast<char>(b));
  struct Case {
    const char* label;
    std::string name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"stamp", "Build", REG_SZ, Sz("11/07/04 10:31:46")},
      {"every byte in name and data", allBytes, REG_SZ, Sz(allBytes)},
      {"no terminating zero", "open", REG_SZ, "abc"},
      {"embedded zero", "embedded", REG_SZ, std::string("a\0b\0", 4)},
      {"two zeros at the end", "double", REG_SZ, std::string("ab\0\0", 4)},
      {"zero-length string", "empty", REG_SZ, ""},
      {"empty text", "blank", REG_SZ, Sz("")},
      {"dword", "dword", REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
      {"short dword", "short", REG_DWORD, "\x01"},
      {"binary", "bin", REG_BINARY, std::string("\x00\x10\xff", 3)},
      {"empty binary", "nothing", REG_BINARY, ""},
      {"none", "none", REG_NONE, ""},
      {"multi string", "multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)},
      {"qword", "qword", REG_QWORD, std::string(8, '\x7f')},
      {"odd type", "odd", 0x12345678, "x"},
      {"longest value name", std::string(kMaxValueNameLength, 'v'), REG_SZ,
       Sz("x")},
  };
  RegDocument doc;
  bool added;
  // The root holds values too, under a key line of its own.
  PutValue(AddKeyPath(doc, "", &added), "at the root", REG_SZ, Sz("r"));
  RegKey& key = AddKeyPath(
      doc, std::string(kMaxKeyNameLength, 'k') + "\\[x]\\;y=\"@\"", &added);
  for (const Case& c : cases) PutValue(key, c.name, c.type, c.data);
  RegDocument back = Parse(FormatRegFile(doc, kRoot));
  EXPECT_TRUE(SameContent(doc, back));
  for (const Case& c : cases) {
    const RegValue* v = FindValue(back.keys.back(), c.name);
    ASSERT_NE(v, nullptr) << c.label;
    EXPECT_EQ(v->type, c.type) << c.label;
    EXPECT_EQ(v->data, c.data) << c.label;
  }
}

// regedit's reader takes other line ends, comments, continued hex lines,
// and creates the keys above a key it meets.
TEST(RegFormat, ReadsWhatRegeditAccepts) {
  RegDocument doc = Parse(
      "REGEDIT4\n"
      "; a comment\n"
      "\r"
      "[hkey_local_machine\\A\\B]\r\n"
      "\"bin\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"n\"=dword:FFFFFFFF\r"
      "@=\"x\"\n"
      "[HKEY_LOCAL_MACHINE\\a]\n"
      "\"later\"=\"y\"\n"
      "[HKEY_LOCAL_MACHINE\\a\\b]\n"
      "\"BIN\"=hex(0):\n");
  ASSERT_EQ(doc.keys.size(), 2u);
  EXPECT_EQ(doc.keys[0].path, "A");
  EXPECT_EQ(doc.keys[1].path, "A\\B");
  ASSERT_NE(FindValue(doc.keys[0], "later"), nullptr);
  const RegKey& b = doc.keys[1];
  ASSERT_EQ(b.values.size(), 3u);
  // A second value of the same name replaces the first and keeps its place
  // and the case it was first written with.
  EXPECT_EQ(b.values[0].name, "bin");
  EXPECT_EQ(b.values[0].type, DWORD{REG_NONE});
  EXPECT_EQ(b.values[0].data, "");
  EXPECT_EQ(b.values[1].data, std::string(4, '\xff'));
  EXPECT_EQ(b.values[2].name, "");
}

// Lines that Windows' regedit imports whole, read as it reads them; each
// case's comment is what Windows stores.
TEST(RegFormat, ReadsAsWindowsImports) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  struct Case {
    const char* label;
    std::string lines;  // after the key line
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      // "a" = 63 6f 6e 74: blank and comment lines inside a list are passed
      // over.
      {"blank and comment lines in a continued list",
       "\"a\"=hex:63,6f,\\\r\n\r\n; note\r\n  6e,74\r\n", "a", REG_BINARY,
       "cont"},
      // "a" = 63 6f 6e 74: a comment may follow the continuing backslash.
      {"comment after the backslash",
       "\"a\"=hex:63,6f,\\;comment\r\n  6e,\\;#comment\r\n  74\r\n", "a",
       REG_BINARY, "cont"},
      // "a" = 63 6f: a backslash on the file's last line ends the value.
      {"backslash on the last line", "\"a\"=hex:63,6f,\\", "a", REG_BINARY,
       "co"},
      // "a" = 11 22: a comma after the last byte is ignored.
      {"comma after the last byte", "\"a\"=hex:11,22,\r\n", "a", REG_BINARY,
       "\x11\x22"},
      // "a" = "Value 7": a ';' after the data starts a comment.
      {"comment after a string", "\"a\"=\"Value 7\";\"b\"=\"x\"\r\n", "a",
       REG_SZ, Sz("Value 7")},
      // "c" = 0x02040608, with a comment after it.
      {"comment after a dword", "\"c\"=dword:02040608 ;comment\r\n", "c",
       REG_DWORD, "\x08\x06\x04\x02"},
      // "h" = 01 02: and after hex bytes.
      {"comment after hex bytes", "\"h\"=hex:01,02 ;comment\r\n", "h",
       REG_BINARY, "\x01\x02"},
      // "h" = 01 02: blanks may follow the comma after the last byte.
      {"blanks after the last comma", "\"h\"=hex:01,02,  \r\n", "h", REG_BINARY,
       "\x01\x02"},
      // "h" = 01 2b 0c: a byte may be written with one digit.
      {"bytes of one digit", "\"h\"=hex:1,2b,c\r\n", "h", REG_BINARY,
       "\x01\x2b\x0c"},
      // "a" = "x": a CR alone ends the file's last line.
      {"a CR ending the last line", "\"a\"=\"x\"\r", "a", REG_SZ, Sz("x")},
  };
  for (const Case& c : cases) {
    RegDocument doc;
    ASSERT_EQ(ParseRegFile(head + c.lines, kRoot, &doc), ERROR_SUCCESS)
        << c.label;
    ASSERT_EQ(doc.keys.size(), 1u) << c.label;
    ASSERT_EQ(doc.keys[0].values.size(), 1u) << c.label;
    const RegValue& v = doc.keys[0].values[0];
    EXPECT_EQ(v.name, c.name) << c.label;
    EXPECT_EQ(v.type, c.type) << c.label;
    EXPECT_EQ(v.data, c.data) << c.label;
  }
  // [K\] and [K\\\\] name the key K: the trailing backslashes go.
  for (const char* line :
       {"[HKEY_LOCAL_MACHINE\\K\\]", "[HKEY_LOCAL_MACHINE\\K\\\\]",
        "[HKEY_LOCAL_MACHINE\\K\\\\\\\\]"}) {
    RegDocument doc = Parse("REGEDIT4\r\n" + std::string(line) + "\r\n");
    ASSERT_EQ(doc.keys.size(), 1u) << line;
    EXPECT_EQ(doc.keys[0].path, "K") << line;
  }
}

// Setting a value in a file with such lines changes only that value's
// lines; the comments and continued lists around it stay byte for byte.
TEST(RegFormat, SettingAValueKeepsWindowsFormsAround) {
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K\\]\r\n"
      "\"a\"=hex:63,6f,\\;comment\r\n\r\n  6e,74\r\n"
      "\"s\"=\"old\" ; keep me? no: this line is replaced\r\n"
      "\"c\"=dword:02040608 ;comment\r\n";
  RegKeyOutline outline;
  ASSERT_EQ(OutlineRegFile(text, kRoot, "K", &outline), ERROR_SUCCESS);
  const std::string changed =
      ApplyEdit(text, ValueEdit(text, kRoot, outline, "s", REG_SZ, Sz("new")));
  EXPECT_EQ(changed,
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K\\]\r\n"
            "\"a\"=hex:63,6f,\\;comment\r\n\r\n  6e,74\r\n"
            "\"s\"=\"new\"\r\n"
            "\"c\"=dword:02040608 ;comment\r\n");
  RegDocument doc = Parse(changed);
  EXPECT_EQ(FindValue(doc.keys[0], "a")->data, "cont");
}

// A hex list cut off by the file's end would go on into any line added
// after it: adding a value or a key first writes that value anew on one
// line, so that the file still reads as the edit means.
TEST(RegFormat, AddingAfterAListCutAtTheEndClosesIt) {
  const std::string text =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"e\"=hex(2):4c,69,"
      "\\\r\n\r\n";
  const std::string closed =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"e\"=hex(2):4c,69\r\n";
  RegKeyOutline outline;
  ASSERT_EQ(OutlineRegFile(text, kRoot, "K", &outline), ERROR_SUCCESS);
  EXPECT_EQ(
      ApplyEdit(text, ValueEdit(text, kRoot, outline, "v", REG_SZ, Sz("x"))),
      closed + "\"v\"=\"x\"\r\n");
  ASSERT_EQ(OutlineRegFile(text, kRoot, "K\\New", &outline), ERROR_SUCCESS);
  const std::string keyed =
      ApplyEdit(text, KeyEdit(text, kRoot, "K\\New", outline));
  EXPECT_EQ(keyed, closed + "\r\n[HKEY_LOCAL_MACHINE\\K\\New]\r\n\r\n");
  RegDocument doc = Parse(keyed);
  EXPECT_EQ(FindValue(doc.keys[0], "e")->data, "Li");
  // A key known only as the parent of the list's key gets its own key
  // line after the closed list.
  const std::string below =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K\\Sub]\r\n\"e\"=hex(2):4c,69,"
      "\\\r\n\r\n";
  ASSERT_EQ(OutlineRegFile(below, kRoot, "K", &outline), ERROR_SUCCESS);
  ASSERT_TRUE(outline.found);
  EXPECT_EQ(
      ApplyEdit(below, ValueEdit(below, kRoot, outline, "v", REG_SZ, Sz("x"))),
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K\\Sub]\r\n\"e\"=hex(2):4c,69\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"x\"\r\n\r\n");
}

// Values repeated in a file end as setting them in turn would: one value
// per name, in the place and spelling of its first line, with its last data.
TEST(RegFormat, RepeatedNamesMergeAsSuccessiveSets) {
  RegDocument doc = Parse(
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"a\"=\"1\"\r\n\"B\"=\"2\"\r\n\"A\"=\"3\"\r\n\"c\"=\"4\"\r\n"
      "[HKEY_LOCAL_MACHINE\\k]\r\n\"b\"=dword:00000005\r\n\"a\"=\"6\"\r\n");
  ASSERT_EQ(doc.keys.size(), 1u);
  const std::vector<RegValue>& v = doc.keys[0].values;
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].name, "a");
  EXPECT_EQ(v[0].data, Sz("6"));
  EXPECT_EQ(v[1].name, "B");
  EXPECT_EQ(v[1].type, DWORD{REG_DWORD});
  EXPECT_EQ(v[2].name, "c");
  EXPECT_EQ(v[2].data, Sz("4"));
}

// Names that differ only in bit 5 of a byte that is not a letter ('@' and
// '`', '[' and '{', '^' and '~') are different names that share the merge's
// hash: each keeps its own value, in both readers.
TEST(RegFormat, NamesThatOnlyShareAHashStayApart) {
  const std::string text =
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
      "\"@\"=\"1\"\r\n\"`\"=\"2\"\r\n\"a[b\"=\"3\"\r\n\"A{B\"=\"4\"\r\n"
      "\"x^y~z\"=\"5\"\r\n\"X~Y^Z\"=\"6\"\r\n\"x^Y~z\"=\"7\"\r\n";
  RegDocument doc = Parse(text);
  ASSERT_EQ(doc.keys.size(), 1u);
  RegKeyValues key;
  ASSERT_EQ(ReadRegKeyValues(text, kRoot, "K", &key), ERROR_SUCCESS);
  const std::vector<RegValue>& v = doc.keys[0].values;
  ASSERT_EQ(v.size(), 6u);
  ASSERT_EQ(key.values.size(), 6u);
  const char* names[] = {"@", "`", "a[b", "A{B", "x^y~z", "X~Y^Z"};
  const char* texts[] = {"1", "2", "3", "4", "7", "6"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(v[i].name, names[i]);
    EXPECT_EQ(v[i].data, Sz(texts[i])) << names[i];
    EXPECT_EQ(key.values[i].name, names[i]);
    EXPECT_EQ(key.values[i].data, texts[i]) << names[i];
  }
}

// The round-trip checks compare documents with SameContent: it must see
// each kind of difference, or those checks would pass whatever was lost.
TEST(RegFormat, SameContentSeesEveryDifference) {
  const std::string head = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  const RegDocument doc =
      Parse(head + "\"a\"=\"1\"\r\n\"b\"=dword:00000002\r\n");
  const struct {
    const char* label;
    std::string text;
  } cases[] = {
      {"a key more", head + "\"a\"=\"1\"\r\n\"b\"=dword:00000002\r\n"
                            "[HKEY_LOCAL_MACHINE\\L]\r\n"},
      {"another key",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\L]\r\n\"a\"=\"1\"\r\n"
       "\"b\"=dword:00000002\r\n"},
      {"a value less", head + "\"a\"=\"1\"\r\n"},
      {"another name", head + "\"a\"=\"1\"\r\n\"c\"=dword:00000002\r\n"},
      {"another type", head + "\"a\"=\"1\"\r\n\"b\"=hex:02,00,00,00\r\n"},
      {"other data", head + "\"a\"=\"2\"\r\n\"b\"=dword:00000002\r\n"},
  };
  EXPECT_TRUE(SameContent(doc, doc));
  for (const auto& c : cases) {
    const RegDocument other = Parse(c.text);
    EXPECT_FALSE(SameContent(doc, other)) << c.label;
    EXPECT_FALSE(SameContent(other, doc)) << c.label;
  }
}

// Setting a value by changing its one line gives the file a full rewrite
// would, for a file as the writer writes it, and the same content for any
// other file the reader takes.
TEST(RegFormat, OneLineChangeAgreesWithARewrite) {
  const std::string canonical =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"x\"=\"1\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"Build\"=\"old\"\r\n\"n\"=dword:"
      "00000001\r\n"
      "\r\n[HKEY_LOCAL_MACHINE\\C]\r\n\r\n";
  const std::string handWritten =
      "REGEDIT4\n; notes\n[HKEY_LOCAL_MACHINE\\a\\b]\n\"BUILD\"=\"1\"\n"
      "\"bin\"=hex:01,\\\n  "
      "02\n[HKEY_LOCAL_MACHINE\\C]\n\"build\"=\"elsewhere\"\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\n\"Build\"=\"2\"\n\"q\\\"\"=\"3\"";
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
  } cases[] = {
      {"build", REG_SZ, Sz("12/16/26 08:00:00")},
      {"New \"one\"\\", REG_SZ, Sz("a\r\nb")},
      {"", REG_SZ, Sz("unnamed")},
      {"bin", REG_BINARY, std::string("\0\xff", 2)},
      {"q\"", REG_DWORD, std::string(4, '\x01')},
  };
  for (const std::string& text : {canonical, handWritten}) {
    for (const Case& c : cases) {
      RegDocument doc = Parse(text);
      PutValue(*FindKey(doc, "a\\B"), c.name, c.type, c.data);
      RegKeyOutline outline;
      ASSERT_EQ(OutlineRegFile(text, kRoot, "a\\B", &outline), ERROR_SUCCESS);
      EXPECT_TRUE(outline.found);
      EXPECT_EQ(outline.path, FindKey(doc, "A\\B")->path);
      const std::string changed = ApplyEdit(
          text, ValueEdit(text, kRoot, outline, c.name, c.type, c.data));
      EXPECT_TRUE(SameContent(Parse(changed), doc)) << c.name << "\n"
                                                    << changed;
      if (text == canonical) {
        EXPECT_EQ(changed, FormatRegFile(doc, kRoot)) << c.name;
      }
    }
  }
}

// A key that only a key below it names gets a key line of its own, at the
// end, for its first value; every other byte stays.
TEST(RegFormat, AKeyNamedOnlyAsAParentGetsItsOwnLine) {
  const std::string text = "REGEDIT4\n; keep me\n[HKEY_LOCAL_MACHINE\\A\\B]";
  RegKeyOutline outline;
  ASSERT_EQ(OutlineRegFile(text, kRoot, "a", &outline), ERROR_SUCCESS);
  EXPECT_TRUE(outline.found);
  EXPECT_FALSE(outline.hasSection);
  EXPECT_EQ(outline.path, "A");
  EXPECT_EQ(
      ApplyEdit(text, ValueEdit(text, kRoot, outline, "x", REG_SZ, Sz("1"))),
      text + "\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\n");
  ASSERT_EQ(OutlineRegFile(text, kRoot, "A\\C", &outline), ERROR_SUCCESS);
  EXPECT_FALSE(outline.found);
}

// Creating keys adds their lines at the end, in the file's line ends, with
// the spelling of the keys that exist; every other byte stays, and the
// result reads as adding the keys to the document does.
TEST(RegFormat, CreatingKeysAddsTheirLines) {
  struct Case {
    const char* label;
    std::string text, path, added;
  } cases[] = {
      {"no file yet", "", "A\\B",
       "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\A\\B]\r\n\r\n"},
      {"canonical file", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\a]\r\n\r\n",
       "A\\B", "[HKEY_LOCAL_MACHINE\\a\\B]\r\n\r\n"},
      {"LF file without a last line end",
       "REGEDIT4\n;c\n[HKEY_LOCAL_MACHINE\\X]\n\"h\"=hex:01,\\\n  02", "x\\Y",
       "\n\n[HKEY_LOCAL_MACHINE\\X\\Y]\n\n"},
      {"parent known only through a child",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\P\\Child]\r\n", "p\\Other",
       "\r\n[HKEY_LOCAL_MACHINE\\P\\Other]\r\n\r\n"},
      // A blank line goes before the new key line unless the file ends
      // with one already, whatever its line ends.
      {"LF file ending in a blank line",
       "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\X]\n\n", "Y",
       "[HKEY_LOCAL_MACHINE\\Y]\n\n"},
      {"CR file", "REGEDIT4\r[HKEY_LOCAL_MACHINE\\X]\r", "Y",
       "\r[HKEY_LOCAL_MACHINE\\Y]\r\r"},
      {"CR file ending in a blank line",
       "REGEDIT4\r\r[HKEY_LOCAL_MACHINE\\X]\r\r", "Y",
       "[HKEY_LOCAL_MACHINE\\Y]\r\r"},
      {"CRLF file without a last line end",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\X]", "Y",
       "\r\n\r\n[HKEY_LOCAL_MACHINE\\Y]\r\n\r\n"},
      // A file of the header alone has no line end to follow: it gets LF.
      {"the header alone, unended", "REGEDIT4", "Y",
       "\n\n[HKEY_LOCAL_MACHINE\\Y]\n\n"},
      {"the header alone, ended by a CR", "REGEDIT4\r", "Y",
       "\r[HKEY_LOCAL_MACHINE\\Y]\r\r"},
  };
  for (const Case& c : cases) {
    RegKeyOutline outline;  // no file yet: nothing to outline
    if (!c.text.empty()) {
      ASSERT_EQ(OutlineRegFile(c.text, kRoot, c.path, &outline), ERROR_SUCCESS)
          << c.label;
    }
    ASSERT_FALSE(outline.found) << c.label;
    const std::string changed =
        ApplyEdit(c.text, KeyEdit(c.text, kRoot, c.path, outline));
    EXPECT_EQ(changed, c.text + c.added) << c.label;
    RegDocument doc;
    if (!c.text.empty()) doc = Parse(c.text);
    bool added;
    AddKeyPath(doc, c.path, &added);
    EXPECT_TRUE(SameContent(Parse(changed), doc)) << c.label;
  }
}

// Anything the reader does not fully understand is refused, so that a
// rewrite can never drop or change what it misread.
TEST(RegFormat, RefusesWhatItCannotRead) {
  const char* kHead = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  struct Case {
    const char* label;
    std::string text;
    size_t line = 4;  // where the reader stops: the value line, by default
  } cases[] = {
      {"empty file", "", 1},
      {"no header", "[HKEY_LOCAL_MACHINE\\K]\r\n", 1},
      {"version 5 header", "Windows Registry Editor Version 5.00\r\n", 1},
      {"key with no closing bracket", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K\r\n",
       2},
      {"key under another root", "REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n", 2},
      {"root name run on", "REGEDIT4\r\n[HKEY_LOCAL_MACHINEX]\r\n", 2},
      {"key deletion", "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\K]\r\n", 2},
      {"empty key name", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n", 2},
      {"key name too long",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\r\n",
       2},
      {"text after the key", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K] x\r\n", 2},
      {"value before any key", "REGEDIT4\r\n\"a\"=\"b\"\r\n", 2},
      {"value deletion", std::string(kHead) + "\"a\"=-\r\n"},
      {"name with no closing quote", std::string(kHead) + "\"a=\"b\r\n"},
      {"data with no closing quote", std::string(kHead) + "\"a\"=\"b\r\n"},
      {"text after the data", std::string(kHead) + "\"a\"=\"b\" c\r\n"},
      {"unknown escape", std::string(kHead) + "\"a\"=\"\\t\"\r\n"},
      {"no equals sign", std::string(kHead) + "\"a\" \"b\"\r\n"},
      {"a name alone", std::string(kHead) + "\"a\"\r\n"},
      {"no data after the equals sign", std::string(kHead) + "\"a\"=\r\n"},
      {"text after a dword", std::string(kHead) + "\"a\"=dword:0000002a x\r\n"},
      {"hex with no bytes or colon", std::string(kHead) + "\"a\"=hex\r\n"},
      {"hex type with no closing parenthesis",
       std::string(kHead) + "\"a\"=hex(2:00\r\n"},
      {"hex type with no colon", std::string(kHead) + "\"a\"=hex(2)00\r\n"},
      {"continued into a line of text",
       std::string(kHead) + "\"a\"=hex:4c,\\\r\n  zz\r\n", 5},
      {"dword too long", std::string(kHead) + "\"a\"=dword:123456789\r\n"},
      {"dword not hex", std::string(kHead) + "\"a\"=dword:xyz\r\n"},
      {"hex byte too long", std::string(kHead) + "\"a\"=hex:123\r\n"},
      // Windows drops a value whose continued list leads to a line that is
      // not hex data, and the reader refuses the whole file instead.
      {"continued into a value line",
       std::string(kHead) + "\"a\"=hex(2):4c,69,\\\r\n\r\n@=\"x\"\r\n", 6},
      {"continued into a lone backslash",
       std::string(kHead) + "\"a\"=hex:4c,\\\r\n\\\r\n  69\r\n", 5},
      {"backslash right after a byte",
       std::string(kHead) + "\"a\"=hex:25,5c\\\r\n  25,50\r\n"},
      {"# line inside a continued list",
       std::string(kHead) + "\"a\"=hex:4c,\\\r\n#x\r\n  69\r\n", 5},
      {"# after the data", std::string(kHead) + "\"a\"=\"b\" #c\r\n"},
      {"blank before a comma", std::string(kHead) + "\"a\"=hex:12 ,34\r\n"},
      {"bad hex type", std::string(kHead) + "\"a\"=hex(q):00\r\n"},
      {"unknown data form", std::string(kHead) + "\"a\"=str(2):\"x\"\r\n"},
      // After a one-letter name, data that does not start with its quote
      // but ends with one.
      {"data with no opening quote", std::string(kHead) + "\"a\"=x\"\r\n"},
      {"a form ending in a quote", std::string(kHead) + "\"a\"=hex:\"\r\n"},
      {"stray line", std::string(kHead) + "junk\r\n"},
      {"zero byte", std::string(kHead) + std::string("\"a\"=\"\0\"\r\n", 8)},
      {"value name too long",
       std::string(kHead) + "\"" + std::string(16384, 'v') + "\"=\"x\"\r\n"},
      {"truncated in a line", std::string(kHead) + "\"Build\"=\"11/07/0"},
  };
  for (const Case& c : cases) {
    RegDocument doc;
    bool added;
    AddKeyPath(doc, "Untouched", &added);
    RegParseError error;
    EXPECT_EQ(ParseRegFile(c.text, kRoot, &doc, &error), ERROR_BADDB)
        << c.label;
    EXPECT_EQ(error.line, c.line) << c.label;
    EXPECT_NE(error.what, nullptr) << c.label;
    // The check that comes before a one-line change refuses it alike.
    RegKeyOutline outline;
    EXPECT_EQ(OutlineRegFile(c.text, kRoot, "K", &outline), ERROR_BADDB)
        << c.label;
    ASSERT_EQ(doc.keys.size(), 1u) << c.label;
    EXPECT_EQ(doc.keys[0].path, "Untouched") << c.label;
    // So does the reader of one key's values, at the same line.
    mirvo::RegKeyValues values;
    RegParseError inPlace;
    EXPECT_EQ(mirvo::ReadRegKeyValues(c.text, kRoot, "K", &values, &inPlace),
              ERROR_BADDB)
        << c.label;
    EXPECT_EQ(inPlace.line, c.line) << c.label;
  }
}

// The reader looks at the text it is given and no further: a file that
// ends in the middle of a dword's line, followed in memory by more hex
// digits, holds the dword its own digits give.
TEST(RegFormat, ReadsNoByteBeyondTheText) {
  const std::string file =
      "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"n\"=dword:0000002a";
  const std::string memory = file + "ff";
  const std::string_view text(memory.data(), file.size());
  RegDocument doc;
  ASSERT_EQ(ParseRegFile(text, kRoot, &doc), ERROR_SUCCESS);
  ASSERT_EQ(doc.keys.size(), 1u);
  ASSERT_EQ(doc.keys[0].values.size(), 1u);
  EXPECT_EQ(doc.keys[0].values[0].data, std::string("\x2a\0\0\0", 4));
  mirvo::RegKeyValues values;
  ASSERT_EQ(mirvo::ReadRegKeyValues(text, kRoot, "K", &values), ERROR_SUCCESS);
  ASSERT_EQ(values.values.size(), 1u);
  EXPECT_EQ(values.values[0].data, std::string("\x2a\0\0\0", 4));
}

// One key's values read in place are the values the whole document gives
// that key, whatever the lines look like: the plainest string lines and
// every other form, every line end, repeated names and sections.
TEST(RegFormat, ReadsOneKeyInPlaceAsTheDocument) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  const std::string longest(mirvo::kMaxValueNameLength, 'v');
  const struct {
    const char* label;
    std::string text;
    const char* key;
  } cases[] = {
      {"plain lines, CRLF",
       head + "\"a\"=\"1\"\r\n\"Build\"=\"12/17/26 04:30:07\"\r\n", "K"},
      {"LF and CR line ends, the last line unended",
       "REGEDIT4\n[HKEY_LOCAL_MACHINE\\K]\n\"a\"=\"1\"\r\"b\"=\"2\"\n\"c\"="
       "\"3\"",
       "K"},
      {"blanks around a line and its equals sign",
       head + " \"a\"=\"1\"\r\n\"b\"=\"2\" \r\n\"c\" = "
              "\"3\"\r\n\t\"d\"=\"4\"\t;x\r\n",
       "K"},
      {"names and texts with blanks and escapes",
       head + "\"say \\\"hi\\\"\"=\"back\\\\slash\\nline\"\r\n\"two "
              "words\"=\"\"\r\n",
       "K"},
      {"bytes past ASCII and control characters",
       head + "\"caf\xE9\"=\"\x01\x7f\xff\"\r\n", "K"},
      {"the longest name", head + "\"" + longest + "\"=\"x\"\r\n", "K"},
      {"other forms",
       head + "@=\"x\"\r\n\"n\"=dword:0000002a\r\n\"e\"=hex(2):25,41,25,00\r\n"
              "\"open\"=hex(1):61,62\r\n\"bin\"=hex:01,\\\r\n  02\r\n",
       "K"},
      {"repeated names and sections, in other cases",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K]\r\n"
       "\"a\"=\"1\"\r\n\"B\"=\"2\"\r\n\"A\"=\"3\"\r\n\"c\"=\"4\"\r\n"
       "[HKEY_LOCAL_MACHINE\\Other]\r\n\"a\"=\"no\"\r\n"
       "[HKEY_LOCAL_MACHINE\\k]\r\n\"b\"=dword:00000005\r\n\"a\"=\"6\"\r\n",
       "K"},
      {"a key named only as a parent",
       "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\K\\Sub]\r\n\"a\"=\"1\"\r\n", "K"},
      {"no such key", head + "\"a\"=\"1\"\r\n", "Missing"},
  };
  for (const auto& c : cases) {
    RegDocument doc;
    ASSERT_EQ(ParseRegFile(c.text, kRoot, &doc), ERROR_SUCCESS) << c.label;
    const RegKey* key = mirvo::FindKey(doc, c.key);
    mirvo::RegKeyValues values;
    ASSERT_EQ(mirvo::ReadRegKeyValues(c.text, kRoot, c.key, &values),
              ERROR_SUCCESS)
        << c.label;
    EXPECT_EQ(values.found, key != nullptr) << c.label;
    const size_t count = key ? key->values.size() : 0;
    ASSERT_EQ(values.values.size(), count) << c.label;
    for (size_t i = 0; i < count; ++i) {
      const mirvo::RegValueView& view = values.values[i];
      std::string bytes(view.data);
      if (view.string) bytes.push_back('\0');
      EXPECT_EQ(view.name, key->values[i].name) << c.label << " " << i;
      EXPECT_EQ(view.type, key->values[i].type) << c.label << " " << i;
      EXPECT_EQ(bytes, key->values[i].data) << c.label << " " << i;
      EXPECT_EQ(view.string, mirvo::HasStringForm(key->values[i]))
          << c.label << " " << i;
    }
  }
}

// A value read in place is marked plain only when its name and text are
// printable ASCII with neither quote nor backslash, so that a reader may
// write them out unescaped; every other byte, and any escape, leaves the
// mark off, and the value still reads as the document gives it.
TEST(RegFormat, MarksOnlyPlainValuesPlain) {
  const std::string head = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
  const struct {
    std::string line, name, data;
    bool plain;
  } cases[] = {
      {"\"Build\"=\"12/17/26 04:30:07\"", "Build", "12/17/26 04:30:07", true},
      {"\"a b~\"=\" !#$%&'()*+,-./:;<=>?@[]^_`{|}\"", "a b~",
       " !#$%&'()*+,-./:;<=>?@[]^_`{|}", true},
      {"\"a\tb\"=\"1\"", "a\tb", "1", false},
      {"\"a\"=\"caf\xC3\xA9\"", "a", "caf\xC3\xA9", false},
      {"\"\x7F\"=\"1\"", "\x7F", "1", false},
      {"\"a\"=\"\x80\"", "a", "\x80", false},
      {"\"a\"=\"x\\\\y\"", "a", "x\\y", false},
      {"\"q\\\"\"=\"1\"", "q\"", "1", false},
      // Texts of a stamp's length, which are checked whole at once.
      {"\"a\"=\"12/17/26\t04:30:07\"", "a", "12/17/26\t04:30:07", false},
      {"\"a\"=\"12/17/26 04:30:0\x01\"", "a", "12/17/26 04:30:0\x01", false},
      {"\"a\"=\"12/17/26 04:3\\\"07\"", "a", "12/17/26 04:3\"07", false},
  };
  for (const auto& c : cases) {
    const std::string text = head + c.line + "\r\n";
    mirvo::RegKeyValues values;
    ASSERT_EQ(mirvo::ReadRegKeyValues(text, kRoot, "K", &values), ERROR_SUCCESS)
        << c.line;
    ASSERT_EQ(values.values.size(), 1u) << c.line;
    EXPECT_EQ(values.values[0].name, c.name) << c.line;
    EXPECT_EQ(values.values[0].data, c.data) << c.line;
    EXPECT_EQ(values.values[0].plain, c.plain) << c.line;
  }
}

// RegCreateKeyA's path rules.
TEST(RegFormat, NormalizesKeyPaths) {
  struct Case {
    std::string in;
    LONG result;
    std::string path;
  } cases[] = {
      {"SOFTWARE\\Orvane", ERROR_SUCCESS, "SOFTWARE\\Orvane"},
      {"A\\\\B\\", ERROR_SUCCESS, "A\\B"},
      {"", ERROR_SUCCESS, ""},
      {"\\A", ERROR_BAD_PATHNAME, ""},
      {std::string(255, 'k'), ERROR_SUCCESS, std::string(255, 'k')},
      {std::string(256, 'k'), ERROR_INVALID_PARAMETER, ""},
      {"A\\line\nbreak", ERROR_INVALID_PARAMETER, ""},
      {"A\\carriage\rreturn", ERROR_INVALID_PARAMETER, ""},
      {"..\\..\\etc/passwd", ERROR_SUCCESS, "..\\..\\etc/passwd"},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(NormalizeKeyPath(c.in, &path), c.result) << c.in;
    if (c.result == ERROR_SUCCESS) {
      EXPECT_EQ(path, c.path) << c.in;
    }
  }
}

// Names compare without regard to ASCII case and keep their first spelling;
// other bytes compare exactly.
TEST(RegFormat, NamesKeepTheirFirstCase) {
  RegDocument doc;
  bool added;
  AddKeyPath(doc, "Software\\Orvane", &added);
  RegKey& again = AddKeyPath(doc, "SOFTWARE\\ORVANE\\New", &added);
  EXPECT_TRUE(added);
  EXPECT_EQ(again.path, "Software\\Orvane\\New");
  EXPECT_EQ(doc.keys.size(), 3u);

  EXPECT_TRUE(PutValue(again, "Build", REG_SZ, Sz("1")));
  EXPECT_TRUE(PutValue(again, "Other", REG_SZ, Sz("2")));
  EXPECT_TRUE(PutValue(again, "BUILD", REG_SZ, Sz("3")));
  EXPECT_FALSE(PutValue(again, "build", REG_SZ, Sz("3")));
  ASSERT_EQ(again.values.size(), 2u);
  EXPECT_EQ(again.values[0].name, "Build");
  EXPECT_EQ(again.values[0].data, Sz("3"));

  EXPECT_FALSE(SameName("\xe9", "\xc9"));
  EXPECT_FALSE(SameName("a", "a "));
}

}  // namespace
}  // namespace mirvo
