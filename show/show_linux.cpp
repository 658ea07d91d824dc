/*
 * Implements the Linux reader's command line: RunShow wraps Run, turning out-of-memory into a read
 * failure and reporting any output that could not be written. Run treats only the first argument
 * as a possible option and otherwise hands at most one name to Show. Show gets the store file's
 * path, reads the store, finds the project key and prints either one value's bare text or every
 * value as an escaped name-tab-text line. Failed prints a read error naming the key and returns
 * kShowFailed; a missing key or value gives kShowMissing instead.
 */
#include "show/show_linux.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <string>
#include <string_view>

#include "app/time_stamp.h"
#include "platform/error_text.h"
#include "platform/reg_store_posix.h"

namespace {

constexpr char kUsage[] =
    "usage: mirvo-show [--] [NAME]\n"
    "       mirvo-show --path | --help | --version\n"
    "Prints the stamp NAME, or every value under\n"
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo, one a line: the\n"
    "name, a tab, the text. --path prints the store file's path.\n";

// `text` with tab, CR, LF and backslash written \t, \r, \n and \\.
std::string Escaped(std::string_view text) {
  // Backslash is escaped too, so a literal backslash followed by t in the text cannot be mistaken
  // for an escaped tab.
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// A value's text: a string's bytes without their zero, or the store file's
// notation for anything else.
std::string TextOf(const mirvo::RegValue& value) {
  // A string form ends with its zero byte, so the last byte is dropped.
  if (mirvo::HasStringForm(value))
    return value.data.substr(0, value.data.size() - 1);
  std::string notation;
  mirvo::AppendRegData(notation, value);
  return notation;
}

int Failed(FILE* err, LONG code) {
  // The detail and its "; " separator appear only when ErrorDetail has text for the code.
  fprintf(err,
          "mirvo-show: could not read HKEY_LOCAL_MACHINE\\%s: %s (error "
          "%ld%s%s)\n",
          kProjectKeyPath, ErrorText(code), static_cast<long>(code),
          *ErrorDetail(code) ? "; " : "", ErrorDetail(code));
  return kShowFailed;
}

// Prints the value `name` (null: every value) of the project key.
int Show(const char* name, FILE* out, FILE* err) {
  std::string file;
  // The path is fetched before reading, so a missing-key message can name the file.
  LONG result = mirvo::RegStoreFile(&file);
  if (result != ERROR_SUCCESS) return Failed(err, result);
  const mirvo::RegDocument* doc;
  result = mirvo::ReadRegStore(&doc);
  if (result != ERROR_SUCCESS) return Failed(err, result);
  const mirvo::RegKey* key = mirvo::FindKey(*doc, kProjectKeyPath);
  // With no name, value stays null and only the key's presence decides.
  const mirvo::RegValue* value =
      key && name ? mirvo::FindValue(*key, name) : nullptr;
  if (!key || (name && !value)) {
    std::string what =
        name ? "no value \"" + Escaped(name) + "\" under" : "no key";
    fprintf(err, "mirvo-show: %s HKEY_LOCAL_MACHINE\\%s in %s\n", what.c_str(),
            kProjectKeyPath, Escaped(file).c_str());
    return kShowMissing;
  }
  if (value) {
    const std::string text = TextOf(*value);
    fwrite(text.data(), 1, text.size(), out);
    fputc('\n', out);
    return kShowFound;
  }
  for (const mirvo::RegValue& each : key->values) {
    const std::string line =
        Escaped(each.name) + "\t" + Escaped(TextOf(each)) + "\n";
    fwrite(line.data(), 1, line.size(), out);
  }
  return kShowFound;
}

int Run(int argc, char* argv[], FILE* out, FILE* err) {
  int first = 1;
  // A first argument without a leading '-' is taken as the name.
  if (argc > 1 && argv[1][0] == '-') {
    std::string_view option = argv[1];
    if (option == "--") {
      first = 2;
    } else if (option == "--help") {
      fputs(kUsage, out);
      return kShowFound;
    } else if (option == "--version") {
      fputs("mirvo-show " MIRVO_VERSION "\n", out);
      return kShowFound;
    } else if (option == "--path") {
      std::string file;
      LONG result = mirvo::RegStoreFile(&file);
      if (result != ERROR_SUCCESS) return Failed(err, result);
      fprintf(out, "%s\n", file.c_str());
      return kShowFound;
    } else {
      fprintf(err,
              "mirvo-show: unknown option %s; put -- before a name that "
              "starts with -\n%s",
              Escaped(option).c_str(), kUsage);
      return kShowFailed;
    }
  }
  // For example, "mirvo-show -- a b" gives first 2 and argc 4, which is more than one name.
  if (argc > first + 1) {
    fprintf(err, "mirvo-show: more than one name\n%s", kUsage);
    return kShowFailed;
  }
  // No name left means null, which lists every value.
  return Show(argc > first ? argv[first] : nullptr, out, err);
}

}  // namespace

int RunShow(int argc, char* argv[], FILE* out, FILE* err) {
  int status;
  try {
    status = Run(argc, argv, out, err);
  } catch (const std::bad_alloc&) {
    // Allocation can fail while building strings in Run.
    status = Failed(err, ERROR_OUTOFMEMORY);
  }
  // What could not be written was not shown.
  if (fflush(out) != 0 || ferror(out)) {
    fprintf(err, "mirvo-show: could not write the output: %s\n",
            strerror(errno));
    return kShowFailed;
  }
  return status;
}
