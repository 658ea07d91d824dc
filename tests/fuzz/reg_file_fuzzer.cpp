// libFuzzer target over the store's reader. Whatever it accepts must write
// back and read again as the same keys and values, and write back the same
// bytes a second time; it must never crash or hang on any input.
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
  return 0;
}
