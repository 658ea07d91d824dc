// The reader's store on Linux: the store file mirvo writes.
#include <errno.h>
#include <stdint.h>
#include <unistd.h>

#include "app/time_stamp.h"
#include "platform/reg_store_posix.h"
#include "show/stamp_key.h"
#include "show/text.h"

namespace mirvo {

namespace {

const std::vector<RegValueView> kNoValues;

// Writes all of `data` to the descriptor `cookie` stands for, writing
// again where a signal interrupts a write. Returns the bytes written:
// fewer on a failure, which errno then gives.
ssize_t WriteAll(void* cookie, const char* data, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// A stream on `fd` that goes on writing where a signal interrupts a
// write; `fallback` when no stream can be made.
FILE* Output(int fd, FILE* fallback, int buffering) {
  const cookie_io_functions_t calls = {nullptr, WriteAll, nullptr, nullptr};
  FILE* stream = fopencookie(reinterpret_cast<void*>(intptr_t{fd}), "w", calls);
  if (!stream) return fallback;
  setvbuf(stream, nullptr, buffering, BUFSIZ);
  return stream;
}

}  // namespace

FILE* StandardOutput() { return Output(STDOUT_FILENO, stdout, _IOFBF); }

FILE* StandardError() { return Output(STDERR_FILENO, stderr, _IONBF); }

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
