// Where the reader finds the stamps, and the little else it asks of the
// platform. The project key is read whole, once, and only read: nothing is
// locked, written or created.
//
// On Linux the key comes from the store file that mirvo writes, read in
// place without the lock (mirvo replaces the file whole, so a reader sees
// the old file or the new one). On Windows it comes from the registry,
// opened with read access only, in the registry view asked for.
#pragma once

#include <stdio.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/reg_format.h"

namespace mirvo {

// Which of Windows' two registry views to read: the one this build's
// mirvo writes (the 32-bit build the 32-bit view, the 64-bit build the
// 64-bit one), or either by name, as reg's /reg:32 and /reg:64 choose.
// Linux has one store, whatever the view.
enum class RegistryView { kOwn, k32, k64 };

class StampKey {
 public:
  StampKey() = default;
  StampKey(const StampKey&) = delete;
  StampKey& operator=(const StampKey&) = delete;

  // Reads the key in `view`. ERROR_SUCCESS, with found() false, when there
  // is no such key (or no store yet); any other code on failure, nothing
  // read, with ErrorDetail(code) saying more where the platform knows it.
  LONG Read(RegistryView view);

  bool found() const { return m_values != nullptr; }

  // Every value of the key in the order the registry gives them, one per
  // name; empty when there is no key. Valid until the key is read again.
  const std::vector<RegValueView>& values() const;

  // Where the key was looked for, for a message after "under KEY": " in
  // FILE" on Linux, with `extra` escaped in the path as PersonEscaped
  // does; on Windows, the view when it is not the build's own.
  std::string Where(char extra = 0) const;

 private:
  const std::vector<RegValueView>* m_values = nullptr;
  std::string m_where;
  // Windows: the values as read, which the views point into.
  std::vector<RegValueView> m_owned;
  std::deque<RegValue> m_read;
};

// What --path prints for `view`: the store file on Linux; the key and its
// view on Windows. Fails as StampKey::Read does.
LONG StampKeyPlace(RegistryView view, std::string* place);

// Replaces the file `path` with `text` whole: a reader of the file sees
// the old file or the new one, never a part, and a failure leaves the old
// one. ErrorDetail(code) says why it failed where the platform knows it.
LONG ReplaceFileWithText(const std::string& path, std::string_view text);

// The program's standard output and standard error, as the reader writes
// them: on Linux streams that write again where a signal interrupts a
// write (the C library's own give up and drop the output), the output
// fully buffered and the errors not; on Windows the C library's own.
FILE* StandardOutput();
FILE* StandardError();

// Makes `out` write its bytes as they are given: on Windows a text-mode
// stream would make each LF a CRLF.
void WriteBytesAsGiven(FILE* out);

// `text`, a name or a string of the key, as UTF-8, in *converted when it
// has to be: on Linux it is taken as it is (the store keeps bytes, which
// the writers of JSON and Prometheus then check as UTF-8); on Windows it
// is converted from the ANSI code page, in which the registry gives it.
std::string_view Utf8Text(std::string_view text, std::string* converted);

// The Windows error code for the C library's `error` (errno) after a
// failed write.
LONG ErrorFromCError(int error);

}  // namespace mirvo
