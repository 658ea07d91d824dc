// The reader's store on Linux: the store file mirvo writes.
#include "app/time_stamp.h"
#include "platform/reg_store_posix.h"
#include "show/stamp_key.h"
#include "show/text.h"

namespace mirvo {

namespace {

const std::vector<RegValueView> kNoValues;

}  // namespace

LONG StampKey::Read(RegistryView) {
  m_values = nullptr;
  LONG result = RegStoreFile(&m_where);
  if (result != ERROR_SUCCESS) return result;
  const RegKeyValues* key;
  result = ReadRegStoreKey(kProjectKeyPath, &key);
  if (result != ERROR_SUCCESS) return result;
  if (key->found) m_values = &key->values;
  return ERROR_SUCCESS;
}

const std::vector<RegValueView>& StampKey::values() const {
  return m_values ? *m_values : kNoValues;
}

std::string StampKey::Where(char extra) const {
  return " in " + PersonEscaped(m_where, extra);
}

LONG StampKeyPlace(RegistryView, std::string* place) {
  return RegStoreFile(place);
}

LONG ReplaceFileWithText(const std::string& path, std::string_view text) {
  return ReplaceFileWith(path, text);
}

void WriteBytesAsGiven(FILE*) {}

std::string_view Utf8Text(std::string_view text, std::string*) { return text; }

LONG ErrorFromCError(int error) { return ErrorFromErrno(error); }

}  // namespace mirvo
