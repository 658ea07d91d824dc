// The registry store behind the POSIX stand-in: the root HKEY_LOCAL_MACHINE
// is the REGEDIT4 file "HKEY_LOCAL_MACHINE.reg" in the store directory, which
// Windows and Wine can import as it is.
//
// The store directory is $MIRVO_REGISTRY_DIR when that is set and not empty,
// otherwise ${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/registry (an
// XDG_STATE_HOME that is not an absolute path counts as unset). It is created,
// mode 0700, by the first update. Names in the store are data inside the
// file: nothing a caller passes becomes a path on disk.
//
// Guarantees:
// - A reader sees the file as one complete update left it, never a part.
// - Updates are serialized by an exclusive flock on the store directory,
//   which the kernel drops when the process ends, however it ends.
// - An update writes the new file to "HKEY_LOCAL_MACHINE.reg.tmp" in the same
//   directory, fsyncs it, renames it over the old file and fsyncs the
//   directory. A process killed at any moment leaves the old file or the new
//   one. The temporary name is fixed and only used under the lock, so a
//   killed run's leftover is replaced by the next update, never piled up.
// - A file that does not parse is never rewritten: the call fails with
//   ERROR_BADDB and the file stays byte for byte as it was.
#pragma once

#include <functional>
#include <string>

#include "reg_format.h"

namespace mirvo {

// The name the root's file and key lines carry.
constexpr char kRootName[] = "HKEY_LOCAL_MACHINE";

// The store directory as the environment names it. ERROR_PATH_NOT_FOUND when
// neither MIRVO_REGISTRY_DIR nor HOME (nor an absolute XDG_STATE_HOME) is set.
LONG RegStoreDirectory(std::string* dir);

// Reads the root's content; *doc then points at it (empty when there is no
// file yet) until the next call into the store. ERROR_BADDB for a file that
// does not parse; a Windows error code mapped from errno when the file
// cannot be read.
LONG ReadRegStore(const RegDocument** doc);

// Finds the key `path` (normalized) without taking the lock; *spelled
// receives its path as the store first spelled it. ERROR_FILE_NOT_FOUND
// when there is no such key; ERROR_BADDB for a file that does not parse.
LONG FindRegStoreKey(std::string_view path, std::string* spelled);

// Under the store's lock: sets the value `name` of the key `path` as
// PutValue does, changing only that value's line of the file, and writes
// the file back as above. ERROR_KEY_DELETED when the key is gone.
LONG SetRegStoreValue(std::string_view path, std::string_view name, DWORD type,
                      std::string_view data);

// Under the store's lock: reads the content, calls `change` on it, and when
// `change` returns ERROR_SUCCESS and sets *changed, writes it back as above.
// Returns the first error: of the read, of `change`, or of the write; after
// any error the file is as it was.
LONG UpdateRegStore(
    const std::function<LONG(RegDocument& doc, bool* changed)>& change);

}  // namespace mirvo
