#include "reg_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace mirvo {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = LowerAscii(c);
  return folded;
}

// A hash of the name that names the same to SameName share: eight bytes
// at a time, each with bit 5 set, which makes the upper-case ASCII letters
// the lower-case ones (and some other bytes the same too: they only share
// a hash).
uint32_t FoldedHash(std::string_view name) {
  constexpr uint64_t kFold = 0x2020202020202020u;
  constexpr uint64_t kMix = 0xFF51AFD7ED558CCDu;
  const size_t size = name.size();
  const char* p = name.data();
  uint64_t h = 0x9E3779B97F4A7C15u ^ size;
  const auto mix = [&h](uint64_t word) {
    h = (h ^ (word | kFold)) * kMix;
    h ^= h >> 32;
  };
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    memcpy(&word, p + i, 8);
    mix(word);
  }
  if (i < size) {
    // The rest: the last eight bytes, overlapping those before, or for a
    // short name its first and last four, or its bytes.
    uint64_t word = 0;
    if (size >= 8) {
      memcpy(&word, p + size - 8, 8);
    } else if (size >= 4) {
      uint32_t first, last;
      memcpy(&first, p, 4);
      memcpy(&last, p + size - 4, 4);
      word = static_cast<uint64_t>(first) << 32 | last;
    } else {
      for (size_t k = 0; k < size; ++k)
        word = word << 8 | static_cast<uint8_t>(p[k]);
    }
    mix(word);
  }
  // The slot takes the low bits: the top ones, which every byte reaches.
  return static_cast<uint32_t>((h * kMix) >> 32);
}

// Gives `to` the type and data of `from`, a later value of its name.
void TakeData(RegValue& to, RegValue& from) {
  to.type = from.type;
  to.data = std::move(from.data);
}
void TakeData(RegValueView& to, const RegValueView& from) {
  to.type = from.type;
  to.data = from.data;
  to.string = from.string;
}

// A place in MergeSameNames' table: the value there and its name's hash,
// so that a probe compares names only when their hashes agree.
struct NameSlot {
  static constexpr uint32_t kEmpty = UINT32_MAX;
  uint32_t value = kEmpty, hash = 0;
};

// Merges the values of one name into the first of them, as setting them in
// turn would: the last data wins, the first place and spelling stay. One
// pass over a hash table, so that a key of many values reads in linear time.
template <typename Value>
void MergeSameNames(std::vector<Value>& values) {
  if (values.size() < 2) return;
  // A third of the table or more stays empty, so that probes stay short.
  size_t mask = 1;
  while (mask < values.size() + values.size() / 2) mask <<= 1;
  --mask;
  std::vector<NameSlot> slots(mask + 1);
  size_t kept = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t hash = FoldedHash(values[i].name);
    size_t slot = hash & mask;
    while (slots[slot].value != NameSlot::kEmpty &&
           (slots[slot].hash != hash ||
            !SameName(values[slots[slot].value].name, values[i].name)))
      slot = (slot + 1) & mask;
    if (slots[slot].value != NameSlot::kEmpty) {
      TakeData(values[slots[slot].value], values[i]);
      continue;
    }
    // Values move down over merged ones; the table holds final positions.
    slots[slot] = {static_cast<uint32_t>(kept), hash};
    if (kept != i) values[kept] = std::move(values[i]);
    ++kept;
  }
  values.resize(kept);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads 1 to 8 hex digits that make up all of `s`.
bool ParseHexNumber(std::string_view s, DWORD* number) {
  if (s.empty() || s.size() > 8) return false;
  DWORD n = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    n = n << 4 | static_cast<DWORD>(d);
  }
  *number = n;
  return true;
}

// The bytes that a quoted text escapes, and the closing quote: a run of
// other bytes is copied whole.
struct SpecialBytes {
  bool special[256] = {};
  constexpr SpecialBytes() {
    special[static_cast<unsigned char>('\\')] = true;
    special[static_cast<unsigned char>('"')] = true;
    special[static_cast<unsigned char>('\r')] = true;
    special[static_cast<unsigned char>('\n')] = true;
  }
};
constexpr SpecialBytes kSpecial;

// The end of the run of ordinary bytes that starts at `i`.
size_t PlainRunEnd(std::string_view s, size_t i) {
  while (i < s.size() && !kSpecial.special[static_cast<unsigned char>(s[i])])
    ++i;
  return i;
}

// Splits text into lines at CRLF, LF or CR.
class LineReader {
 public:
  explicit LineReader(std::string_view text, size_t offset = 0)
      : m_text(text), m_rest(text.substr(offset)) {}

  // Where the next line starts, as an offset into the text.
  size_t Offset() const { return m_rest.data() - m_text.data(); }
  // The number of the line Next last gave, counting from 1 at the text's
  // start.
  size_t Number() const { return m_number; }

  // Passes over a line that ends where the next one starts, at `next`.
  void SkipLine(size_t next) {
    ++m_number;
    m_rest = m_text.substr(next);
  }

  bool Next(std::string_view* line) {
    if (m_rest.empty()) return false;
    ++m_number;
    const char* begin = m_rest.data();
    size_t size = m_rest.size();
    // The line ends at the first CR or LF: look for each with memchr, which
    // is far quicker than a scan for either.
    const char* cr = static_cast<const char*>(memchr(begin, '\r', size));
    const char* lf = static_cast<const char*>(
        memchr(begin, '\n', cr ? static_cast<size_t>(cr - begin) : size));
    const char* end = lf ? lf : cr;
    if (!end) {
      *line = m_rest;
      m_rest.remove_prefix(size);  // empty, but still at the text's end
      return true;
    }
    *line = m_rest.substr(0, end - begin);
    size_t next = end - begin + 1;
    if (*end == '\r' && next < size && begin[next] == '\n') ++next;
    m_rest.remove_prefix(next);
    return true;
  }

 private:
  std::string_view m_text;
  std::string_view m_rest;
  size_t m_number = 0;
};

// Reads a quoted text at the start of *s, undoing the four escapes into
// *out (when not null: otherwise only checks it), and leaves *s after the
// closing quote.
bool ParseQuoted(std::string_view* s, std::string* out) {
  if (s->empty() || s->front() != '"') return false;
  if (out) out->clear();
  const char* p = s->data() + 1;
  const char* end = s->data() + s->size();
  while (true) {
    // The text runs to the first quote that no backslash escapes: find the
    // next quote, then any backslash before it, with memchr.
    auto quote = static_cast<const char*>(memchr(p, '"', end - p));
    if (!quote) return false;
    auto slash = static_cast<const char*>(memchr(p, '\\', quote - p));
    if (!slash) {
      if (out) out->append(p, quote - p);
      s->remove_prefix(quote + 1 - s->data());
      return true;
    }
    if (out) out->append(p, slash - p);
    char c;
    switch (slash[1]) {  // a backslash before a quote has a byte after it
      case '\\':
        c = '\\';
        break;
      case '"':
        c = '"';
        break;
      case 'r':
        c = '\r';
        break;
      case 'n':
        c = '\n';
        break;
      default:
        return false;
    }
    if (out) out->push_back(c);
    p = slash + 2;
  }
}

// True when what follows a value's data on its line is nothing, or blanks
// and a ';' comment, which Windows' regedit ignores.
bool EndsData(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == ';';
}

// Reads one line's part of a hex list: bytes of one or two hex digits, each
// but the last followed by a comma, into *out (when not null). A comma
// after the last byte is ignored, and a ';' comment may end the line. The
// list goes on on a later line when a backslash stands where the next byte
// would (after a comma, or at the start); *continued then tells so, and
// only blanks or a comment may follow the backslash. Anything else, blanks
// before a comma or a backslash right after a byte included, is not a list
// that Windows imports whole.
bool ParseHexBytes(std::string_view s, std::string* out, bool* continued) {
  *continued = false;
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  while (true) {
    skipBlanks();
    if (i == s.size() || s[i] == ';') return true;
    if (s[i] == '\\') {
      *continued = true;
      return EndsData(s.substr(i + 1));
    }
    int byte = HexDigit(s[i++]);
    if (byte < 0) return false;
    if (i < s.size() && HexDigit(s[i]) >= 0)
      byte = byte << 4 | HexDigit(s[i++]);
    if (out) out->push_back(static_cast<char>(byte));
    if (i == s.size()) return true;
    if (s[i] != ',') return EndsData(s.substr(i));
    ++i;
  }
}

bool ValidKeyName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxKeyNameLength &&
         name.find_first_of("\r\n") == std::string_view::npos;
}

// Reads the path of a key line: the root's name, then its key names.
bool ParseKeyLine(std::string_view line, std::string_view root,
                  std::string* path) {
  size_t close = line.rfind(']');
  if (close == std::string_view::npos || close < 1) return false;
  if (!TrimBlanks(line.substr(close + 1)).empty()) return false;
  std::string_view full = line.substr(1, close - 1);
  if (full.size() < root.size() || !SameName(full.substr(0, root.size()), root))
    return false;
  std::string_view rest = full.substr(root.size());
  // Windows names the key without any backslashes that end its path.
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  path->clear();
  if (rest.empty()) return true;
  if (rest.front() != '\\') return false;
  rest.remove_prefix(1);
  while (true) {
    size_t slash = rest.find('\\');
    std::string_view name = rest.substr(0, slash);
    if (!ValidKeyName(name)) return false;
    if (!path->empty()) path->push_back('\\');
    path->append(name);
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// Reads the data of a value line, the part after '=', into *data (when not
// null: otherwise only checks it). A hex list that goes on takes further
// lines from `lines`; *cut becomes true when the file's end cuts it off.
bool ParseData(std::string_view s, LineReader& lines, DWORD* type,
               std::string* data, bool* cut) {
  if (data) data->clear();
  if (!s.empty() && s.front() == '"') {
    if (!ParseQuoted(&s, data) || !EndsData(s)) return false;
    if (data) data->push_back('\0');
    *type = REG_SZ;
    return true;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = TrimBlanks(s.substr(6));
    size_t end = 0;
    while (end < digits.size() && HexDigit(digits[end]) >= 0) ++end;
    DWORD number;
    if (!ParseHexNumber(digits.substr(0, end), &number) ||
        !EndsData(digits.substr(end)))
      return false;
    for (int i = 0; data && i < 4; ++i)
      data->push_back(static_cast<char>(number >> (8 * i)));
    *type = REG_DWORD;
    return true;
  }
  if (s.substr(0, 3) != "hex") return false;
  s.remove_prefix(3);
  *type = REG_BINARY;
  if (!s.empty() && s.front() == '(') {
    size_t close = s.find(')');
    if (close == std::string_view::npos ||
        !ParseHexNumber(s.substr(1, close - 1), type))
      return false;
    s.remove_prefix(close + 1);
  }
  if (s.empty() || s.front() != ':') return false;
  s.remove_prefix(1);
  bool continued;
  if (!ParseHexBytes(s, data, &continued)) return false;
  while (continued) {
    // Windows passes over blank and comment lines inside the list, and the
    // file's end ends it; any other line must go on with hex data.
    do {
      if (!lines.Next(&s)) {
        *cut = true;
        return true;
      }
      s = TrimBlanks(s);
    } while (s.empty() || s.front() == ';');
    if (HexDigit(s.front()) < 0 || !ParseHexBytes(s, data, &continued))
      return false;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
  size_t start = 0;
  while (true) {
    size_t run = PlainRunEnd(text, start);
    out.append(text.data() + start, run - start);
    if (run == text.size()) return;
    switch (text[run]) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\n";
    }
    start = run + 1;
  }
}

}  // namespace

bool HasStringForm(const RegValue& v) {
  return v.type == REG_SZ && !v.data.empty() &&
         v.data.find('\0') == v.data.size() - 1;
}

void AppendRegData(std::string& out, const RegValue& v) {
  if (HasStringForm(v)) {
    out.push_back('"');
    AppendEscaped(out, std::string_view(v.data).substr(0, v.data.size() - 1));
    out.push_back('"');
    return;
  }
  char buf[32];
  if (v.type == REG_DWORD && v.data.size() == 4) {
    DWORD n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<BYTE>(v.data[i]);
    snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(n));
    out += buf;
    return;
  }
  if (v.type == REG_BINARY) {
    out += "hex:";
  } else {
    snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
    out += buf;
  }
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < v.data.size(); ++i) {
    if (i) out.push_back(',');
    BYTE b = static_cast<BYTE>(v.data[i]);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool SameContent(const RegDocument& a, const RegDocument& b) {
  if (a.keys.size() != b.keys.size()) return false;
  for (size_t k = 0; k < a.keys.size(); ++k) {
    const RegKey &x = a.keys[k], &y = b.keys[k];
    if (x.path != y.path || x.values.size() != y.values.size()) return false;
    for (size_t v = 0; v < x.values.size(); ++v)
      if (x.values[v].name != y.values[v].name ||
          x.values[v].type != y.values[v].type ||
          x.values[v].data != y.values[v].data)
        return false;
  }
  return true;
}

LONG NormalizeKeyPath(std::string_view subKey, std::string* path) {
  if (!subKey.empty() && subKey.front() == '\\') return ERROR_BAD_PATHNAME;
  path->clear();
  while (!subKey.empty()) {
    size_t slash = subKey.find('\\');
    std::string_view name = subKey.substr(0, slash);
    if (!name.empty()) {
      if (!ValidKeyName(name)) return ERROR_INVALID_PARAMETER;
      if (!path->empty()) path->push_back('\\');
      path->append(name);
    }
    if (slash == std::string_view::npos) break;
    subKey.remove_prefix(slash + 1);
  }
  return ERROR_SUCCESS;
}

const RegKey* FindKey(const RegDocument& doc, std::string_view path) {
  auto found = doc.index.find(Folded(path));
  return found == doc.index.end() ? nullptr : &doc.keys[found->second];
}

RegKey* FindKey(RegDocument& doc, std::string_view path) {
  return const_cast<RegKey*>(FindKey(std::as_const(doc), path));
}

RegKey& AddKeyPath(RegDocument& doc, std::string_view path, bool* added) {
  *added = false;
  if (RegKey* key = FindKey(doc, path)) return *key;
  // Make sure every key above exists first, so that parents come first.
  size_t slash = path.rfind('\\');
  std::string newPath;
  if (slash != std::string_view::npos) {
    bool parentAdded;
    newPath = AddKeyPath(doc, path.substr(0, slash), &parentAdded).path;
    newPath.push_back('\\');
    newPath.append(path.substr(slash + 1));
  } else {
    newPath.assign(path);
  }
  *added = true;
  doc.index.emplace(Folded(newPath), doc.keys.size());
  doc.keys.push_back(RegKey{std::move(newPath), {}});
  return doc.keys.back();
}

const RegValue* FindValue(const RegKey& key, std::string_view name) {
  for (const RegValue& value : key.values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

bool PutValue(RegKey& key, std::string_view name, DWORD type,
              std::string_view data) {
  if (auto* found = const_cast<RegValue*>(FindValue(key, name))) {
    if (found->type == type && found->data == data) return false;
    found->type = type;
    found->data.assign(data);
    return true;
  }
  key.values.push_back(RegValue{std::string(name), type, std::string(data)});
  return true;
}

namespace {

// Reads the name that starts the value line `*line` (blanks trimmed): @,
// or a quoted name, into *name when not null; *rawName receives the name
// as the file spells it between its quotes (empty for @), and *line what
// follows it. Returns null, or what is wrong with the name.
const char* ReadValueName(std::string_view* line, std::string* name,
                          std::string_view* rawName) {
  *rawName = line->substr(0, 0);  // empty, but where the line is
  if (line->front() == '@') {
    line->remove_prefix(1);
    return nullptr;
  }
  std::string_view quoted = *line;
  if (!ParseQuoted(line, name))
    return "a value name that is not a quoted name the store can read";
  *rawName = quoted.substr(1, quoted.size() - line->size() - 2);
  size_t length = name ? name->size() : rawName->size();
  if (length > kMaxValueNameLength && !name) {
    // Only checked so far: escapes may make the name short enough.
    std::string decoded;
    ParseQuoted(&quoted, &decoded);
    length = decoded.size();
  }
  if (length > kMaxValueNameLength)
    return "a value name longer than the 16383 characters a name may hold";
  return nullptr;
}

// Reads one value line, `line` (blanks trimmed; not a key line, blank or
// comment): its name and its data into *value (when not null: otherwise
// only checks them), the name as the file spells it into *rawName, taking
// the lines a hex list continues on from `lines`; *cut tells whether the
// file's end cut that list off. Returns null, or what is wrong.
const char* ReadValueLine(std::string_view line, LineReader& lines,
                          RegValue* value, std::string_view* rawName,
                          bool* cut) {
  if (const char* what =
          ReadValueName(&line, value ? &value->name : nullptr, rawName))
    return what;
  line = TrimBlanks(line);
  if (line.empty() || line.front() != '=') return "no '=' after the value name";
  DWORD type;
  if (!ParseData(TrimBlanks(line.substr(1)), lines, &type,
                 value ? &value->data : nullptr, cut))
    return "value data that is not a string, dword: or hex: form the store "
           "can read";
  if (value) value->type = type;
  return nullptr;
}

// The bytes that end a plain line's name or text: the quote and the
// backslash, and every byte that is not printable ASCII (CR and LF among
// them), so that a plain line's name and text need no escape anywhere.
struct PlainStops {
  bool stop[256] = {};
  constexpr PlainStops() {
    for (int c = 0; c < 256; ++c)
      stop[c] = c < 0x20 || c >= 0x7F || c == '"' || c == '\\';
  }
};
constexpr PlainStops kPlainStops;

// Which of the sixteen bytes at `at` PlainStops holds: 0xFF in each such
// byte of the two halves, 0 in the others. They are compared at once, as a
// vector (which GCC and Clang make SSE2 or NEON code). As signed bytes,
// every byte past 0x7F is below 0x20.
void PlainStopsIn16(const char* at, uint64_t halves[2]) {
  typedef signed char Bytes __attribute__((vector_size(16)));
  Bytes word;
  memcpy(&word, at, 16);
  const Bytes found =
      (word < 0x20) | (word == 0x7F) | (word == '"') | (word == '\\');
  memcpy(halves, &found, 16);
}

// The first byte in `s` from `i` on that PlainStops holds; s.size() when
// there is none. Sixteen bytes at a time: the two quoted texts of a value
// line are most of what reading a store costs.
size_t NextPlainStop(std::string_view s, size_t i) {
  for (; i + 16 <= s.size(); i += 16) {
    uint64_t halves[2];
    PlainStopsIn16(s.data() + i, halves);
    if (halves[0]) return i + __builtin_ctzll(halves[0]) / 8;
    if (halves[1]) return i + 8 + __builtin_ctzll(halves[1]) / 8;
  }
  while (i < s.size() && !kPlainStops.stop[static_cast<unsigned char>(s[i])])
    ++i;
  return i;
}

// The end of the plain text that starts at `begin` of `s`, where its
// closing quote is: a text of a stamp's 17 bytes, as nearly every one is,
// is checked at once rather than searched.
size_t PlainTextEnd(std::string_view s, size_t begin) {
  constexpr size_t kStamp = 17;
  if (begin + kStamp < s.size() && s[begin + kStamp] == '"' &&
      !kPlainStops.stop[static_cast<unsigned char>(s[begin + 16])]) {
    uint64_t halves[2];
    PlainStopsIn16(s.data() + begin, halves);
    if ((halves[0] | halves[1]) == 0) return begin + kStamp;
  }
  return NextPlainStop(s, begin);
}

// True when the line at `begin` of `text` is a string value in its
// plainest form, "name"="text" with nothing escaped in either, both of
// printable ASCII, and nothing before or after, as nearly every line of a
// store is; *name and *data
// then hold the two between their quotes, and *next where the next line
// starts. Such a line needs no decoding and no second look: read in place,
// a key of many values costs little more than finding its lines. False
// for any other line, which the full reader then reads.
bool PlainStringLineAt(std::string_view text, size_t begin,
                       std::string_view* name, std::string_view* data,
                       size_t* next) {
  const size_t size = text.size();
  if (begin >= size || text[begin] != '"') return false;
  const size_t nameEnd = NextPlainStop(text, begin + 1);
  if (nameEnd + 3 >= size || text[nameEnd] != '"' || text[nameEnd + 1] != '=' ||
      text[nameEnd + 2] != '"' || nameEnd - begin - 1 > kMaxValueNameLength)
    return false;
  const size_t dataEnd = PlainTextEnd(text, nameEnd + 3);
  if (dataEnd == size || text[dataEnd] != '"') return false;
  size_t end = dataEnd + 1;
  if (end < size) {
    if (text[end] != '\r' && text[end] != '\n') return false;
    end += text[end] == '\r' && end + 1 < size && text[end + 1] == '\n' ? 2 : 1;
  }
  *name = text.substr(begin + 1, nameEnd - begin - 1);
  *data = text.substr(nameEnd + 3, dataEnd - nameEnd - 3);
  *next = end;
  return true;
}

// The number of the line that holds the byte at `offset`.
size_t LineAt(std::string_view text, size_t offset) {
  LineReader lines(text);
  std::string_view line;
  while (lines.Next(&line) && lines.Offset() <= offset) {
  }
  return lines.Number() == 0 ? 1 : lines.Number();
}

// The one reader of the format. For each key line it calls
// sink.Key(path, lineEnd); for each value line sink.Value(), which gives
// the RegValue to read the value into, or null to only check it, then
// sink.ValueRead(lineBegin, lineEnd, rawName), with the name as the file
// spells it between its quotes; for a line in the plainest string form,
// sink.PlainValue(lineBegin, lineEnd, name, text) instead of both; and
// sink.ListCut(lineBegin) when the
// value's hex list was still going on at the file's end. Offsets are into
// `text`; lineEnd is past the line end and any continued lines. A text it
// refuses gives ERROR_BADDB and, in *error when not null, where and why.
template <typename Sink>
LONG ReadRegText(std::string_view text, std::string_view root, Sink& sink,
                 RegParseError* error) {
  auto refuse = [&](size_t line, const char* what) {
    if (error) *error = RegParseError{line, what};
    return ERROR_BADDB;
  };
  if (const void* zero = memchr(text.data(), '\0', text.size()))
    return refuse(LineAt(text, static_cast<const char*>(zero) - text.data()),
                  "a zero byte, which no line may hold");
  LineReader lines(text);
  std::string_view line;
  if (!lines.Next(&line) || TrimBlanks(line) != "REGEDIT4")
    return refuse(1, "the first line is not REGEDIT4");
  bool inKey = false;
  std::string path;
  while (true) {
    size_t begin = lines.Offset();
    std::string_view rawName, plainText;
    size_t next;
    if (inKey && PlainStringLineAt(text, begin, &rawName, &plainText, &next)) {
      lines.SkipLine(next);
      sink.PlainValue(begin, next, rawName, plainText);
      continue;
    }
    if (!lines.Next(&line)) break;
    const size_t number = lines.Number();
    line = TrimBlanks(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (!ParseKeyLine(line, root, &path))
        return refuse(number, "a key line that names no key of the root");
      sink.Key(path, lines.Offset());
      inKey = true;
      continue;
    }
    if (!inKey) return refuse(number, "a value line before any key line");
    bool cut = false;
    if (const char* what =
            ReadValueLine(line, lines, sink.Value(), &rawName, &cut))
      return refuse(lines.Number(), what);
    sink.ValueRead(begin, lines.Offset(), rawName);
    if (cut) sink.ListCut(begin);
  }
  return ERROR_SUCCESS;
}

// Builds the whole document.
struct DocumentSink {
  RegDocument doc;
  RegKey* current = nullptr;
  void Key(const std::string& path, size_t) {
    bool added;
    current = &AddKeyPath(doc, path, &added);
  }
  RegValue* Value() { return &current->values.emplace_back(); }
  void ValueRead(size_t, size_t, std::string_view) {}
  void PlainValue(size_t, size_t, std::string_view name,
                  std::string_view text) {
    RegValue& value = current->values.emplace_back();
    value.name.assign(name);
    value.type = REG_SZ;
    value.data.reserve(text.size() + 1);
    value.data.assign(text);
    value.data.push_back('\0');
  }
  void ListCut(size_t) {}
};

// How many leading key names two paths share. Names that are the same
// have the same length, so the shared names end at the same offset in
// both; *length receives it.
size_t SharedNames(std::string_view a, std::string_view b, size_t* length) {
  size_t names = 0;
  *length = 0;
  for (size_t i = 0; i < a.size() && i < b.size();) {
    size_t endA = std::min(a.find('\\', i), a.size());
    size_t endB = std::min(b.find('\\', i), b.size());
    if (endA != endB || !SameName(a.substr(i, endA - i), b.substr(i, endB - i)))
      break;
    ++names;
    *length = endA;
    i = endA + 1;
  }
  return names;
}

// Outlines one key while checking the whole file.
struct OutlineSink {
  std::string_view target;  // the key's path
  RegKeyOutline* outline;
  const char* text;  // the start of the text read
  size_t depth = 0;  // how many of its names the file holds so far
  bool inTarget = false;
  void Key(const std::string& path, size_t lineEnd) {
    inTarget = SameName(path, target);
    if (inTarget) {
      outline->hasSection = true;
      outline->insertAt = lineEnd;
    }
    // A key exists once a key line names it or a key below it, spelled as
    // the first such line spells it: names already known keep their
    // spelling, deeper ones take this line's.
    size_t length;
    size_t names = SharedNames(path, target, &length);
    if (names <= depth) return;
    size_t from = depth ? outline->path.size() : 0;
    outline->path.append(path, from, length - from);
    depth = names;
    outline->found = outline->path.size() == target.size();
  }
  RegValue* Value() { return nullptr; }
  void ValueRead(size_t begin, size_t end, std::string_view rawName) {
    if (!inTarget) return;
    const size_t nameAt = static_cast<size_t>(rawName.data() - text) - begin;
    outline->values.push_back({begin, static_cast<uint32_t>(nameAt),
                               static_cast<uint32_t>(rawName.size())});
    outline->insertAt = end;
  }
  void PlainValue(size_t begin, size_t end, std::string_view name,
                  std::string_view) {
    ValueRead(begin, end, name);
  }
  void ListCut(size_t begin) { outline->cutListAt = begin; }
};

// Reads one key's values in place while checking the whole file.
struct ValuesSink {
  OutlineSink outline;  // tells where the key is
  RegKeyValues* key;
  void Key(const std::string& path, size_t lineEnd) {
    outline.Key(path, lineEnd);
  }
  RegValue* Value() {
    return outline.inTarget ? &key->decoded.emplace_back() : nullptr;
  }
  void ValueRead(size_t, size_t, std::string_view) {
    if (!outline.inTarget) return;
    const RegValue& value = key->decoded.back();
    const bool string = HasStringForm(value);
    std::string_view data = value.data;
    if (string) data.remove_suffix(1);
    key->values.push_back(RegValueView{value.name, data, value.type, string});
  }
  void PlainValue(size_t, size_t, std::string_view name,
                  std::string_view text) {
    if (outline.inTarget)
      key->values.push_back(RegValueView{name, text, REG_SZ, true, true});
  }
  void ListCut(size_t) {}
};

// Reads the value line at `begin`, which the file's check found well
// formed: *rawName receives its name as the file spells it (empty for @),
// *value (when not null) its type and data. Returns where it ends, with
// the lines it continues on.
size_t ReadValueAt(std::string_view text, size_t begin,
                   std::string_view* rawName, RegValue* value = nullptr) {
  LineReader lines(text, begin);
  std::string_view line;
  lines.Next(&line);
  bool cut;
  ReadValueLine(TrimBlanks(line), lines, value, rawName, &cut);
  return lines.Offset();
}

// Appends the line "name"=data, the name spelled `spelled` (escaped; empty
// for @), ended with `lineEnd`.
void AppendValueLine(std::string& out, std::string_view spelled,
                     const RegValue& value, std::string_view lineEnd) {
  if (spelled.empty()) {
    out.push_back('@');
  } else {
    out.push_back('"');
    out.append(spelled);
    out.push_back('"');
  }
  out.push_back('=');
  AppendRegData(out, value);
  out.append(lineEnd);
}

// Where an edit that adds lines at the end of `text` begins. A hex list
// still going on at the file's end would take the new lines as its own, so
// its value is written anew first, whole on one line (same name, type and
// bytes), into `out`.
size_t EndOfFile(std::string_view text, const RegKeyOutline& outline,
                 std::string_view lineEnd, std::string& out) {
  if (outline.cutListAt == std::string_view::npos) return text.size();
  RegValue cut;
  std::string_view name;
  ReadValueAt(text, outline.cutListAt, &name, &cut);
  AppendValueLine(out, name, cut, lineEnd);
  return outline.cutListAt;
}

// The line end of the file's first line: new lines end the same way. A
// new file takes CRLF, as regedit writes.
std::string_view FileLineEnd(std::string_view text) {
  if (text.empty()) return "\r\n";
  size_t eol = text.find_first_of("\r\n");
  if (eol == std::string_view::npos || text[eol] == '\n') return "\n";
  return eol + 1 < text.size() && text[eol + 1] == '\n' ? "\r\n" : "\r";
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// The header and a blank line, for an empty `text` (no file yet).
void AppendHeaderIfNew(std::string_view text, std::string& out) {
  if (text.empty()) out.append("REGEDIT4\r\n\r\n");
}

// What goes after the end of `text` before a new key line: a line end for
// an unended last line, and a blank line unless the file ends with one.
void AppendSeparation(std::string_view text, std::string_view lineEnd,
                      std::string& out) {
  if (text.empty()) return;
  if (!IsLineEnd(text.back())) {
    out.append(lineEnd);
    out.append(lineEnd);
    return;
  }
  size_t last = text.size() - 1;
  if (text[last] == '\n' && last > 0 && text[last - 1] == '\r') --last;
  if (last == 0 || !IsLineEnd(text[last - 1])) out.append(lineEnd);
}

void AppendKeyLine(std::string& out, std::string_view root,
                   std::string_view path, std::string_view lineEnd) {
  out.push_back('[');
  out.append(root);
  if (!path.empty()) {
    out.push_back('\\');
    out.append(path);
  }
  out.push_back(']');
  out.append(lineEnd);
}

}  // namespace

LONG OutlineRegFile(std::string_view text, std::string_view root,
                    std::string_view path, RegKeyOutline* outline,
                    RegParseError* error) {
  RegKeyOutline found;
  found.found = path.empty();  // the root always exists
  OutlineSink sink{path, &found, text.data()};
  LONG result = ReadRegText(text, root, sink, error);
  if (result != ERROR_SUCCESS) return result;
  *outline = std::move(found);
  return ERROR_SUCCESS;
}

LONG ReadRegKeyValues(std::string_view text, std::string_view root,
                      std::string_view path, RegKeyValues* key,
                      RegParseError* error) {
  RegKeyValues read;
  // Room for about as many values as the text has lines, so that the list
  // is seldom copied as it grows; past the first 65,536 it grows as it
  // goes, so that a large file of other keys takes no room ahead.
  read.values.reserve(std::min<size_t>(text.size() / 24, 1 << 16));
  RegKeyOutline outline;
  outline.found = path.empty();
  ValuesSink sink{OutlineSink{path, &outline, text.data()}, &read};
  LONG result = ReadRegText(text, root, sink, error);
  if (result != ERROR_SUCCESS) return result;
  MergeSameNames(read.values);
  read.found = outline.found;
  *key = std::move(read);
  return ERROR_SUCCESS;
}

std::string ApplyEdit(std::string_view text, const RegEdit& edit) {
  std::string out;
  out.reserve(text.size() - (edit.end - edit.begin) + edit.insert.size());
  out.append(text.substr(0, edit.begin));
  out.append(edit.insert);
  out.append(text.substr(edit.end));
  return out;
}

RegEdit ValueEdit(std::string_view text, std::string_view root,
                  const RegKeyOutline& outline, std::string_view name,
                  DWORD type, std::string_view data) {
  std::string escaped;
  AppendEscaped(escaped, name);
  // The line that counts is the last of that name; escaping is one to one,
  // so names compare in their escaped form.
  size_t same = std::string_view::npos;
  std::string_view spelled = escaped;
  for (const RegKeyOutline::ValueLine& line : outline.values) {
    std::string_view raw =
        text.substr(line.begin + line.nameOffset, line.nameSize);
    if (SameName(raw, escaped)) {
      same = line.begin;
      spelled = raw;  // a replaced value keeps the spelling the file gives it
    }
  }
  const std::string_view lineEnd = FileLineEnd(text);
  RegEdit edit;
  if (same != std::string_view::npos) {
    edit.begin = same;
    std::string_view raw;
    edit.end = ReadValueAt(text, same, &raw);
  } else if (outline.hasSection) {
    edit.begin = edit.end = outline.insertAt;
    if (edit.end == text.size())
      edit.begin = EndOfFile(text, outline, lineEnd, edit.insert);
    if (edit.insert.empty() && edit.begin > 0 &&
        !IsLineEnd(text[edit.begin - 1]))
      edit.insert.append(lineEnd);  // the key's last line was the file's
  } else {
    edit.end = text.size();
    AppendHeaderIfNew(text, edit.insert);  // the root, before any key
    edit.begin = EndOfFile(text, outline, lineEnd, edit.insert);
    if (edit.insert.empty())
      AppendSeparation(text, lineEnd, edit.insert);
    else
      edit.insert.append(lineEnd);
    AppendKeyLine(edit.insert, root, outline.path, lineEnd);
  }
  std::string& out = edit.insert;
  out.reserve(out.size() + escaped.size() + 3 * data.size() + 32);
  AppendValueLine(out, spelled,
                  RegValue{std::string(), type, std::string(data)}, lineEnd);
  if (same == std::string_view::npos && !outline.hasSection)
    out.append(lineEnd);
  return edit;
}

RegEdit KeyEdit(std::string_view text, std::string_view root,
                std::string_view path, const RegKeyOutline& outline) {
  RegEdit edit;
  edit.end = text.size();
  std::string& out = edit.insert;
  const std::string_view lineEnd = FileLineEnd(text);
  AppendHeaderIfNew(text, out);
  edit.begin = EndOfFile(text, outline, lineEnd, out);
  if (edit.begin == text.size())
    AppendSeparation(text, lineEnd, out);
  else
    out.append(lineEnd);
  // The keys that exist keep their spelling; each missing one gets its key
  // line and a blank line, as a full rewrite would give them.
  std::string spelled = outline.path;
  for (size_t i = spelled.empty() ? 0 : spelled.size() + 1; i <= path.size();) {
    size_t end = std::min(path.find('\\', i), path.size());
    if (!spelled.empty()) spelled.push_back('\\');
    spelled.append(path.substr(i, end - i));
    AppendKeyLine(out, root, spelled, lineEnd);
    out.append(lineEnd);
    i = end + 1;
  }
  return edit;
}

LONG ParseRegFile(std::string_view text, std::string_view root,
                  RegDocument* doc, RegParseError* error) {
  DocumentSink sink;
  LONG result = ReadRegText(text, root, sink, error);
  if (result != ERROR_SUCCESS) return result;
  for (RegKey& key : sink.doc.keys) MergeSameNames(key.values);
  *doc = std::move(sink.doc);
  return ERROR_SUCCESS;
}

std::string FormatRegFile(const RegDocument& doc, std::string_view root) {
  std::string out;
  size_t estimate = 16;
  for (const RegKey& key : doc.keys) {
    estimate += root.size() + key.path.size() + 8;
    for (const RegValue& v : key.values)
      estimate += v.name.size() + 3 * v.data.size() + 24;
  }
  out.reserve(estimate);
  out += "REGEDIT4\r\n\r\n";
  for (const RegKey& key : doc.keys) {
    out.push_back('[');
    out += root;
    if (!key.path.empty()) {
      out.push_back('\\');
      out += key.path;
    }
    out += "]\r\n";
    for (const RegValue& v : key.values) {
      if (v.name.empty()) {
        out.push_back('@');
      } else {
        out.push_back('"');
        AppendEscaped(out, v.name);
        out.push_back('"');
      }
      out.push_back('=');
      AppendRegData(out, v);
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace mirvo
