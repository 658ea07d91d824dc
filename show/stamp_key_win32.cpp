// The reader's store on Windows: the registry, read with read access only.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>

#include "app/time_stamp.h"
#include "show/stamp_key.h"
#include "show/text.h"

namespace mirvo {

namespace {

// The registry view that `view` names, as RegOpenKeyExA's access flag;
// none for the build's own, which Windows then gives the process.
REGSAM ViewFlag(RegistryView view) {
  switch (view) {
    case RegistryView::k32:
      return KEY_WOW64_32KEY;
    case RegistryView::k64:
      return KEY_WOW64_64KEY;
    case RegistryView::kOwn:
      break;
  }
  return 0;
}

// "32-bit" or "64-bit": the view `view` reads.
const char* ViewName(RegistryView view) {
  if (view == RegistryView::kOwn)
    view = sizeof(void*) == 8 ? RegistryView::k64 : RegistryView::k32;
  return view == RegistryView::k64 ? "64-bit" : "32-bit";
}

// Reads every value of the open key `key` into *read, in the order
// RegEnumValueA gives them. A value that grew between the count and its
// reading is read again with room enough.
LONG ReadValues(HKEY key, std::deque<RegValue>* read) {
  DWORD longestName = 0, longestData = 0;
  LONG result = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, &longestName,
                                 &longestData, nullptr, nullptr);
  if (result != ERROR_SUCCESS) return result;
  std::string name(longestName + 1, '\0');
  std::string data(longestData, '\0');
  for (DWORD index = 0;;) {
    DWORD nameSize = static_cast<DWORD>(name.size());
    DWORD dataSize = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    result = RegEnumValueA(key, index, &name[0], &nameSize, nullptr, &type,
                           reinterpret_cast<BYTE*>(&data[0]), &dataSize);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result == ERROR_MORE_DATA) {
      // Names are at most 16,383 characters; data may be any size.
      name.resize(16384);
      data.resize(dataSize > data.size() ? dataSize : 2 * data.size() + 64);
      continue;
    }
    if (result != ERROR_SUCCESS) return result;
    read->push_back(
        RegValue{name.substr(0, nameSize), type, data.substr(0, dataSize)});
    ++index;
  }
}

}  // namespace

LONG StampKey::Read(RegistryView view) {
  m_values = nullptr;
  m_owned.clear();
  m_read.clear();
  m_where = std::string(" in the ") + ViewName(view) + " view";
  HKEY key;
  LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProjectKeyPath, 0,
                              KEY_READ | ViewFlag(view), &key);
  if (result == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (result != ERROR_SUCCESS) return result;
  result = ReadValues(key, &m_read);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) {
    m_read.clear();
    return result;
  }
  m_owned.reserve(m_read.size());
  for (const RegValue& value : m_read) {
    const bool string = HasStringForm(value);
    std::string_view data = value.data;
    if (string) data.remove_suffix(1);
    m_owned.push_back(RegValueView{value.name, data, value.type, string});
  }
  m_values = &m_owned;
  return ERROR_SUCCESS;
}

const std::vector<RegValueView>& StampKey::values() const { return m_owned; }

std::string StampKey::Where(char) const { return m_where; }

LONG StampKeyPlace(RegistryView view, std::string* place) {
  *place = std::string("HKEY_LOCAL_MACHINE\\") + kProjectKeyPath + " (" +
           ViewName(view) + " view)";
  return ERROR_SUCCESS;
}

LONG ReplaceFileWithText(const std::string& path, std::string_view text) {
  // Written whole beside the file, then moved over it. An exporter may
  // hold the file open for a moment as it reads it: the move is tried
  // again for up to ten seconds.
  const std::string temporary = path + ".tmp";
  HANDLE file = INVALID_HANDLE_VALUE;
  LONG result = ERROR_SUCCESS;
  for (int tries = 0; tries < 200; ++tries) {
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    result = static_cast<LONG>(GetLastError());
    // Another run writes its own at this moment.
    if (result != ERROR_SHARING_VIOLATION) return result;
    Sleep(50);
  }
  if (file == INVALID_HANDLE_VALUE) return result;
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written,
                 nullptr) ||
      written != text.size() || !FlushFileBuffers(file)) {
    result = static_cast<LONG>(GetLastError());
    CloseHandle(file);
    DeleteFileA(temporary.c_str());
    return result == ERROR_SUCCESS ? ERROR_WRITE_FAULT : result;
  }
  CloseHandle(file);
  for (int tries = 0; tries < 200; ++tries) {
    if (MoveFileExA(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return ERROR_SUCCESS;
    result = static_cast<LONG>(GetLastError());
    if (result != ERROR_ACCESS_DENIED && result != ERROR_SHARING_VIOLATION)
      break;
    Sleep(50);
  }
  DeleteFileA(temporary.c_str());
  return result;
}

FILE* StandardOutput() { return stdout; }

FILE* StandardError() { return stderr; }

void WriteBytesAsGiven(FILE* out) { _setmode(_fileno(out), _O_BINARY); }

std::string_view Utf8Text(std::string_view text, std::string* converted) {
  if (IsPlainAscii(text) || text.size() > INT_MAX / 4) return text;
  const int size = static_cast<int>(text.size());
  std::wstring wide(text.size(), L'\0');
  const int count =
      MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], size);
  if (count <= 0) return text;
  converted->resize(4 * static_cast<size_t>(count));
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, &(*converted)[0],
                          4 * count, nullptr, nullptr);
  if (bytes <= 0) return text;
  converted->resize(static_cast<size_t>(bytes));
  return *converted;
}

LONG ErrorFromCError(int error) {
  switch (error) {
    case ENOSPC:
      return ERROR_DISK_FULL;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

}  // namespace mirvo
