// The registry store behind the POSIX stand-in: the root HKEY_LOCAL_MACHINE
// is the REGEDIT4 file "HKEY_LOCAL_MACHINE.reg" in the store directory, which
// Windows and Wine can import as it is.
//
// The store directory is $MIRVO_REGISTRY_DIR when that is set and not empty,
// otherwise ${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/registry (an
// XDG_STATE_HOME that is not an absolute path counts as unset; so does an
// empty HOME, which gives way to the account's home directory). It is created,
// mode 0700, by the first update; a directory made inside one that belongs
// to another user gets that user's owner and group, so that a run as root
// never leaves a user's home with folders the user cannot use. Each
// directory made is made durable by an fsync of its parent. Names in the
// store are data inside the file: nothing a caller passes becomes a path.
//
// Guarantees:
// - A reader sees the file as one complete update left it, never a part.
// - The store file is never followed through a symbolic link and must be a
//   regular file; anything else in its place is refused and left alone. The
//   store directory itself may be a link.
// - Updates are serialized by a write lock on "HKEY_LOCAL_MACHINE.reg.lock"
//   in the store directory, which the kernel drops when the holder ends,
//   however it ends. A write lock needs the file open for writing, and the
//   lock file's permission bits are those of the store file's writers (set
//   when it is made, and brought into line again by each run of its owner
//   or of root), so a user who may only read the store can hold no lock
//   that stops it. A run that waits a second for the lock says so once on
//   standard error, in one write of one line; after a minute it gives up
//   with ERROR_LOCK_VIOLATION, the store as it was.
// - In a directory that its group may write, a store or lock file a run
//   makes there, whose group is the directory's, is made readable and
//   writable by that group whatever the umask, so that a group can share a
//   store in a set-group-ID directory.
// - An update writes the new file to "HKEY_LOCAL_MACHINE.reg.tmp" in the same
//   directory, fsyncs it, renames it over the old file and fsyncs the
//   directory. A process killed at any moment leaves the old file or the new
//   one. The temporary name is fixed and only used under the lock, so a
//   killed run's leftover is replaced by the next update, never piled up.
// - The new file changes the old one's text only where the update needs it:
//   a value's line, or new lines for new keys and values. It keeps the old
//   file's owner and group where the process may set them, and its
//   permission bits without set-user-ID, set-group-ID and sticky.
// - A file that does not parse is never rewritten: the call fails with
//   ERROR_BADDB and the file stays byte for byte as it was. A file larger
//   than kMaxStoreSize is refused before it is read.
// - A run holds at most three descriptors beyond the standard three, and
//   memory of about the file's size plus 16 bytes for each value of the
//   key it sets.
//
// Failures return a Windows error code; RegStoreFailure() then says, in the
// system's words, which step failed, on which file (its absolute path), and
// why; for a file that does not parse, the line and what is wrong there.
#pragma once

#include <string>

#include "reg_format.h"

namespace mirvo {

// The name the root's file and key lines carry.
constexpr char kRootName[] = "HKEY_LOCAL_MACHINE";

// The largest store file a run reads: 1 GiB.
constexpr size_t kMaxStoreSize = size_t{1} << 30;

// The store directory as the environment names it, as an absolute path (a
// relative MIRVO_REGISTRY_DIR is taken from the current directory). Without
// MIRVO_REGISTRY_DIR and an absolute XDG_STATE_HOME, a HOME that is unset or
// empty gives way to the account's home directory in /etc/passwd.
// ERROR_PATH_NOT_FOUND when none of them names one.
LONG RegStoreDirectory(std::string* dir);

// The root's file in that directory, as an absolute path; whether it exists
// or not. Fails as RegStoreDirectory does.
LONG RegStoreFile(std::string* file);

// Reads the root's content; *doc then points at it (empty when there is no
// file yet) until the next call into the store. ERROR_BADDB for a file that
// does not parse; a Windows error code mapped from errno when the file
// cannot be read.
LONG ReadRegStore(const RegDocument** doc);

// Reads the values of the key `path` (normalized) in place, without taking
// the lock: *key then points at them (none, and not found, when there is
// no file yet) until the next call into the store. Fails as ReadRegStore
// does, at a fraction of its cost for a key of many values.
LONG ReadRegStoreKey(std::string_view path, const RegKeyValues** key);

// Finds the key `path` (normalized) without taking the lock; *spelled
// receives its path as the store first spelled it. ERROR_FILE_NOT_FOUND
// when there is no such key; ERROR_BADDB for a file that does not parse.
LONG FindRegStoreKey(std::string_view path, std::string* spelled);

// Under the store's lock: creates the key `path` (normalized) and the keys
// missing above it, adding their lines to the file, or finds it when it
// exists; *spelled receives its path as the store spells it.
LONG CreateRegStoreKey(std::string_view path, std::string* spelled);

// Under the store's lock: sets the value `name` of the key `path` as
// PutValue does, changing only that value's line of the file, and writes
// the file back as above. ERROR_KEY_DELETED when the key is gone.
LONG SetRegStoreValue(std::string_view path, std::string_view name, DWORD type,
                      std::string_view data);

// Replaces the file `path` with one that holds `text`, mode 0644, owned by
// the process, the way an update replaces the store file: the text goes
// whole into `path` with ".tmp" added, in the same directory, is flushed to
// disk and renamed over `path`, so that a reader sees the old file or the
// new one, never a part, and no `path` is ever written in place. Runs at
// once take turns: each holds a lock on its temporary file until after the
// rename, for at most a minute. The temporary name is never followed
// through a symbolic link nor written through anything but a regular file
// of the process's own with one name (a killed run's leftover, taken over
// by the next): anything else there fails the call. On failure `path` is
// as it was, unless only the directory's fsync after the rename failed;
// RegStoreFailure says why.
LONG ReplaceFileWith(const std::string& path, std::string_view text);

// The Windows error code for the errno value `error`, as the store gives
// it: ERROR_ACCESS_DENIED for EACCES, ERROR_DISK_FULL for ENOSPC, and so
// on; ERROR_REGISTRY_IO_FAILED for any it has no closer code for.
LONG ErrorFromErrno(int error);

// Records, without taking memory, that memory ran out while the store was
// read or updated, naming the store file of the last call that found one,
// and returns the line, as RegStoreFailure gives it.
const char* RegStoreOutOfMemory();

// Why the store's last failing call, or ReplaceFileWith's, failed, on one line:
// the step and the system's reason ("rename: Device or resource busy"), and
// what it means or what to do where that helps. Empty when the call's code
// `code` did not come from the store. Valid until the next call into the store.
const char* RegStoreFailure(LONG code);

}  // namespace mirvo
