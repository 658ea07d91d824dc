// libFuzzer target over the store's reader. Whatever it accepts must write
// back and read again as the same keys and values, and write back the same
// bytes a second time. Each edit the store makes in place must read back as
// making the same change to the parsed document does: setting a value of a
// key with its own key line, of a key known only as a parent, or of the
// root, and creating a key that is missing. No input may crash or hang it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/reg_format.h"

constexpr char kRoot[] = "HKEY_LOCAL_MACHINE";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  mirvo::RegDocument doc;
  if (mirvo::ParseRegFile(text, kRoot, &doc) != ERROR_SUCCESS) return 0;
  const std::string written = mirvo::FormatRegFile(doc, kRoot);
  mirvo::RegDocument again;
  if (mirvo::ParseRegFile(written, kRoot, &again) != ERROR_SUCCESS) abort();
  if (!mirvo::SameContent(doc, again)) abort();
  if (mirvo::FormatRegFile(again, kRoot) != written) abort();

  // The key to edit, chosen by the input's first byte: one the document
  // holds (with its own key line or only as a parent), the root, or a new
  // key below one it holds. The value's name comes from the last bytes.
  const size_t choice = data[0] % (doc.keys.size() + 2);
  std::string path;
  if (choice < doc.keys.size()) {
    path = doc.keys[choice].path;
  } else if (choice == doc.keys.size() + 1 && !doc.keys.empty()) {
    path = doc.keys[data[size - 1] % doc.keys.size()].path;
    path += path.empty() ? "New" : "\\New";
  }
  std::string name(text.substr(text.size() - std::min<size_t>(size, 6)));
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());

  mirvo::RegKeyOutline outline;
  if (mirvo::OutlineRegFile(text, kRoot, path, &outline) != ERROR_SUCCESS)
    abort();
  // The outline finds what the document holds, and the root always.
  if (outline.found != (path.empty() || mirvo::FindKey(doc, path))) abort();
  bool added;
  std::string changed;
  if (outline.found) {
    changed = mirvo::ApplyEdit(text, mirvo::ValueEdit(text, kRoot, outline,
                                                      name, REG_SZ,
                                                      std::string("x\0", 2)));
    mirvo::PutValue(mirvo::AddKeyPath(doc, path, &added), name, REG_SZ,
                    std::string("x\0", 2));
  } else {
    changed =
        mirvo::ApplyEdit(text, mirvo::KeyEdit(text, kRoot, path, outline));
    mirvo::AddKeyPath(doc, path, &added);
  }
  mirvo::RegDocument spliced;
  if (mirvo::ParseRegFile(changed, kRoot, &spliced) != ERROR_SUCCESS) abort();
  if (!mirvo::SameContent(spliced, doc)) abort();
  return 0;
}
