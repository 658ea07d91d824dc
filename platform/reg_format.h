// The content of one registry root as a REGEDIT4 file holds it.
//
// ParseRegFile reads what FormatRegFile writes, and what Windows' regedit
// writes: the header line "REGEDIT4", key lines "[ROOT\path]" (the last ']'
// on the line closes the path), value lines ("name"=... or @=... for the
// unnamed value) in the string, dword:, hex: and hex(N): forms, hex lines
// continued with a trailing backslash, ';' comments and blank lines; line ends
// CRLF, LF or CR. It refuses anything else, including lines that delete
// ("[-...]", "name"=-), with ERROR_BADDB and leaves the document untouched.
//
// FormatRegFile writes the document with CRLF line ends and keeps every
// value's type and bytes exactly: a REG_SZ with a single terminating zero
// takes the string form, in which only backslash, double quote, CR and LF
// are escaped; a four-byte REG_DWORD takes the dword: form; everything else
// the hex forms. Parsing what it writes gives the same document.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win32.h"

namespace mirvo {

constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxValueNameLength = 16383;

struct RegValue {
  std::string name;  // empty for the key's unnamed value
  DWORD type;
  std::string data;  // the value's bytes
};

struct RegKey {
  std::string path;  // below the root, names joined by '\'; empty: the root
  std::vector<RegValue> values;  // in order of first creation
};

struct RegDocument {
  std::vector<RegKey> keys;  // every key, each after the keys above it
  // Each key's position in `keys`, by its path with ASCII letters in lower
  // case. Kept by AddKeyPath; keys are added only through it.
  std::unordered_map<std::string, size_t> index;
};

// True when both hold the same keys, in the same order and spelling, with
// the same values in the same order, types and bytes.
bool SameContent(const RegDocument& a, const RegDocument& b);

// True when two key or value names are the same to the registry: equal but
// for the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b);

// Turns a subkey path as RegCreateKeyA takes it into the form RegKey::path
// holds: runs of backslashes act as one and a trailing one is dropped.
// ERROR_BAD_PATHNAME for a leading backslash; ERROR_INVALID_PARAMETER for a
// key name longer than kMaxKeyNameLength or holding CR or LF, which a key
// line cannot carry.
LONG NormalizeKeyPath(std::string_view subKey, std::string* path);

// The key of that path, or null.
RegKey* FindKey(RegDocument& doc, std::string_view path);
const RegKey* FindKey(const RegDocument& doc, std::string_view path);

// The key of that (normalized) path, created with every key missing above
// it, new keys at the end; *added tells whether any key was created.
RegKey& AddKeyPath(RegDocument& doc, std::string_view path, bool* added);

// The value of that name, or null.
const RegValue* FindValue(const RegKey& key, std::string_view name);

// Replaces the type and data of the value of that name, keeping its place and
// the case of its name, or adds it at the end. Returns false when the value
// already held exactly that type and data.
bool PutValue(RegKey& key, std::string_view name, DWORD type,
              std::string_view data);

// Where and why a text is not a file the reader takes.
struct RegParseError {
  size_t line = 0;             // counting from 1
  const char* what = nullptr;  // what is wrong there, in a few words
};

// Reads `text`, a file of the root named `root` (such as
// "HKEY_LOCAL_MACHINE"), into *doc. ERROR_BADDB when the text is not such a
// file; *doc is then unchanged, and *error (when not null) says why.
LONG ParseRegFile(std::string_view text, std::string_view root,
                  RegDocument* doc, RegParseError* error = nullptr);

// True when the file writes `value` in the string form: a REG_SZ of one
// terminating zero and no other.
bool HasStringForm(const RegValue& value);

// Appends `value`'s data as the file writes it after '=': "text" (escaped),
// dword:0000002a, hex:... or hex(N):...
void AppendRegData(std::string& out, const RegValue& value);

// The file that holds `doc` as the content of the root named `root`.
std::string FormatRegFile(const RegDocument& doc, std::string_view root);

// Where one key stands in a file: enough to set one of its values, or to
// create it, by adding or changing lines and leaving every other byte as it
// was.
struct RegKeyOutline {
  // The key exists: it is the root, or a key line names it or a key below.
  bool found = false;
  bool hasSection = false;  // a key line names the key itself
  // The key's path as the file first spells it; when the key is not found,
  // the longest part of its path that is (empty when none is).
  std::string path;
  size_t insertAt = 0;  // past the key's last line
  // Where the file's last value starts when the file's end cut its hex
  // list off (npos otherwise): lines added after it would continue it.
  size_t cutListAt = std::string::npos;
  // The key's value lines, in file order: where each starts, and where its
  // name stands as the file spells it between its quotes (empty for @),
  // in 16 bytes a value, so that outlining a key of many values costs
  // little memory and setting one reads no line a second time.
  struct ValueLine {
    size_t begin;
    uint32_t nameOffset;  // from `begin`
    uint32_t nameSize;
  };
  std::vector<ValueLine> values;
};

// A value of a key read in place: its name and data point into the text
// read, or, for a value whose line needed decoding, into the RegKeyValues
// that holds it.
struct RegValueView {
  std::string_view name;
  std::string_view data;  // the bytes, but for `string`'s terminating zero
  DWORD type;
  bool string;  // the string form: `data` and one zero are the value's bytes
  // Known to hold only printable ASCII but the quote and the backslash, in
  // both `name` and `data`; false says nothing.
  bool plain = false;
};

// One key's values, read in place, as ParseRegFile would give that key.
// Move it only with the text: the views point into both.
struct RegKeyValues {
  bool found = false;  // the key exists, as RegKeyOutline::found says
  std::vector<RegValueView> values;  // in order of first creation
  std::deque<RegValue> decoded;      // the values that needed decoding
};

// Checks `text` as ParseRegFile does and reads the values of the key
// `path` (normalized) in it into *key, names and data mostly pointing into
// `text`, which must outlive *key: one key's values at the cost of
// checking the file and little more. ERROR_BADDB as ParseRegFile gives
// it, *key then unchanged.
LONG ReadRegKeyValues(std::string_view text, std::string_view root,
                      std::string_view path, RegKeyValues* key,
                      RegParseError* error = nullptr);

// Checks `text` as ParseRegFile does, without building the document, and
// outlines the key `path` (normalized; empty for the root) in it.
// ERROR_BADDB when ParseRegFile would refuse the text; *outline is then
// unchanged, and *error (when not null) says why.
LONG OutlineRegFile(std::string_view text, std::string_view root,
                    std::string_view path, RegKeyOutline* outline,
                    RegParseError* error = nullptr);

// One change to a file: the bytes [begin, end) give way to `insert`.
struct RegEdit {
  size_t begin = 0, end = 0;
  std::string insert;
};

// `text` with `edit` made.
std::string ApplyEdit(std::string_view text, const RegEdit& edit);

// The edit that sets the value `name` of the outlined key (which exists) as
// PutValue would set it: the line of that name (the last, if several) is
// replaced, or a new line goes after the key's last line. A key that only
// a key below it names, or the root without a key line, gets its own key
// line, with the value, at the end; an empty `text` (no file yet) gets the
// header first. New lines end as the file's first line does. Parsing the edited
// text gives what PutValue on the parsed `text` gives.
RegEdit ValueEdit(std::string_view text, std::string_view root,
                  const RegKeyOutline& outline, std::string_view name,
                  DWORD type, std::string_view data);

// The edit that creates the outlined key `path` (normalized, not found) and
// the keys missing above it: their key lines go at the end of the file, the
// keys that exist keep their spelling. An empty `text` (no file yet) gets
// the header too. Parsing the edited text gives what AddKeyPath on the
// parsed `text` gives.
//
// Where a hex list runs on to the file's end, both edits that add lines
// there first write that value anew on one line, with the same name, type
// and bytes: otherwise the list would take the new lines as its own.
RegEdit KeyEdit(std::string_view text, std::string_view root,
                std::string_view path, const RegKeyOutline& outline);

}  // namespace mirvo
