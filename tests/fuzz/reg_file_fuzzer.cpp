// libFuzzer target over the store's reader. Whatever it accepts must write
// back and read again as the same keys and values, and write back the same
// bytes a second time; a value set by changing its one line must read back
// as setting it in the document does; no input may crash or hang it.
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

  // Setting a value of the last key by changing one line gives what setting
  // it in the document gives; the name comes from the input's last bytes.
  if (doc.keys.empty()) return 0;
  mirvo::RegKey& key = doc.keys.back();
  std::string name(text.substr(text.size() - std::min<size_t>(size, 6)));
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  mirvo::RegKeyOutline outline;
  if (mirvo::OutlineRegFile(text, kRoot, key.path, &outline) != ERROR_SUCCESS)
    abort();
  const std::string changed =
      mirvo::ApplyEdit(text, mirvo::ValueEdit(text, kRoot, outline, name,
                                              REG_SZ, std::string("x\0", 2)));
  mirvo::PutValue(key, name, REG_SZ, std::string("x\0", 2));
  mirvo::RegDocument spliced;
  if (mirvo::ParseRegFile(changed, kRoot, &spliced) != ERROR_SUCCESS) abort();
  if (!mirvo::SameContent(spliced, doc)) abort();
  return 0;
}
