#include "reg_store_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace mirvo {

namespace {

constexpr char kFileName[] = "HKEY_LOCAL_MACHINE.reg";
constexpr char kTempName[] = "HKEY_LOCAL_MACHINE.reg.tmp";

LONG ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

LONG LastError() { return ErrorFromErrno(errno); }

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
  ~FileDescriptor() {
    if (m_fd >= 0) close(m_fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return m_fd; }
  // Closes now and reports the error close gives, which can be the first
  // sign that written data did not reach the disk.
  int Close() {
    int result = close(m_fd);
    m_fd = -1;
    return result;
  }

 private:
  int m_fd;
};

// Creates the directory and those above it that are missing.
LONG MakeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return LastError();
  }
  return ERROR_SUCCESS;
}

int OpenDirectory(const std::string& dir) {
  return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens the store directory, creating it when missing.
LONG OpenOrMakeDirectory(const std::string& dir, int* fd) {
  *fd = OpenDirectory(dir);
  if (*fd < 0 && errno == ENOENT) {
    LONG result = MakeDirectories(dir);
    if (result != ERROR_SUCCESS) return result;
    *fd = OpenDirectory(dir);
  }
  return *fd < 0 ? LastError() : ERROR_SUCCESS;
}

// The content this process last read from or wrote to the root's file,
// with what it has worked out of it: the whole document, and the outline of
// one key. A run reads the file to open its key and again to set its value;
// when the bytes are the same, the second read reuses the first one's work.
// Bytes, not dates or inode numbers, decide, so no change by another
// process can go unseen.
// Bytes of a file. Making room keeps none of the old bytes and clears none
// of the new ones, which are read over at once.
struct Bytes {
  std::unique_ptr<char[]> data;
  size_t size = 0;
  size_t capacity = 0;

  std::string_view View() const { return {data.get(), size}; }
  void Grow(size_t room) {
    std::unique_ptr<char[]> bigger(new char[room]);
    if (size) memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    capacity = room;
  }
};

struct LastContent {
  bool exists = false;  // there is a file; `text` is its content
  Bytes text;
  Bytes scratch;  // where the next read goes
  bool hasDoc = false;
  RegDocument doc;
  bool hasOutline = false;
  std::string outlinePath;
  RegKeyOutline outline;
};

LastContent& Last() {
  static LastContent last;
  return last;
}

// Takes what `scratch` holds (exists: true) or no file (false) as the
// file's content; the work done on the content so far stays if it is the
// same.
void RememberScratch(bool exists) {
  LastContent& last = Last();
  if (!exists) last.scratch.size = 0;
  if (exists == last.exists && last.scratch.View() == last.text.View()) return;
  std::swap(last.text, last.scratch);
  last.exists = exists;
  last.hasDoc = false;
  last.hasOutline = false;
}

// Takes `text`, just written, as the file's content, dropping what was
// worked out of the content before: the writers only write changed content,
// so there is nothing to compare.
void RememberWritten(const std::string& text) {
  LastContent& last = Last();
  last.text.size = 0;
  if (last.text.capacity < text.size()) last.text.Grow(text.size());
  memcpy(last.text.data.get(), text.data(), text.size());
  last.text.size = text.size();
  last.exists = true;
  last.hasDoc = false;
  last.hasOutline = false;
}

// Reads the root's file in `dirFd` into Last(). *mode receives the file's
// permission bits (0 when missing).
LONG ReadFileAt(int dirFd, mode_t* mode) {
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  FileDescriptor fd(
      openat(dirFd, kFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  *mode = 0;
  if (fd.Get() < 0) {
    if (errno != ENOENT) return LastError();
    RememberScratch(false);
    return ERROR_SUCCESS;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return ERROR_BADDB;
  *mode = st.st_mode & 07777;
  Bytes& buffer = Last().scratch;
  buffer.size = 0;
  // One byte more than the file's size shows at once that it has not grown.
  size_t room = static_cast<size_t>(st.st_size) + 1;
  if (buffer.capacity < room) buffer.Grow(room);
  while (true) {
    if (buffer.size == buffer.capacity) buffer.Grow(2 * buffer.capacity);
    ssize_t n = read(fd.Get(), buffer.data.get() + buffer.size,
                     buffer.capacity - buffer.size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    buffer.size += static_cast<size_t>(n);
  }
  RememberScratch(true);
  return ERROR_SUCCESS;
}

// The whole document of the content last read; ERROR_BADDB when it does
// not parse.
LONG LastDocument(RegDocument** doc) {
  LastContent& last = Last();
  if (!last.hasDoc) {
    if (!last.exists) {
      last.doc = RegDocument();
    } else {
      LONG result = ParseRegFile(last.text.View(), kRootName, &last.doc);
      if (result != ERROR_SUCCESS) return result;
    }
    last.hasDoc = true;
  }
  *doc = &last.doc;
  return ERROR_SUCCESS;
}

// The outline of the key `path` in the content last read; ERROR_BADDB when
// the content does not parse.
LONG LastOutline(std::string_view path, const RegKeyOutline** outline) {
  LastContent& last = Last();
  if (!last.hasOutline || !SameName(last.outlinePath, path)) {
    last.hasOutline = false;
    if (!last.exists) {
      last.outline = RegKeyOutline();
    } else {
      LONG result =
          OutlineRegFile(last.text.View(), kRootName, path, &last.outline);
      if (result != ERROR_SUCCESS) return result;
    }
    last.outlinePath.assign(path);
    last.hasOutline = true;
  }
  *outline = &last.outline;
  return ERROR_SUCCESS;
}

LONG WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    done += static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Replaces the root's file in `dirFd` with `text`, all or nothing. The new
// file keeps the old one's permission bits `mode`, or when there was none
// (mode 0) takes those the umask gives.
LONG ReplaceFileAt(int dirFd, const std::string& text, mode_t mode) {
  // A leftover from a run killed while writing is only ever ours: remove it.
  unlinkat(dirFd, kTempName, 0);
  FileDescriptor fd(openat(dirFd, kTempName,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           mode ? 0600 : 0666));
  if (fd.Get() < 0) return LastError();
  LONG result = WriteAll(fd.Get(), text);
  if (result == ERROR_SUCCESS && mode && fchmod(fd.Get(), mode) != 0)
    result = LastError();
  if (result == ERROR_SUCCESS && fsync(fd.Get()) != 0) result = LastError();
  if (fd.Close() != 0 && result == ERROR_SUCCESS) result = LastError();
  if (result == ERROR_SUCCESS &&
      renameat(dirFd, kTempName, dirFd, kFileName) != 0)
    result = LastError();
  if (result != ERROR_SUCCESS) {
    unlinkat(dirFd, kTempName, 0);
    return result;
  }
  // The rename is durable only once the directory itself is on disk.
  if (fsync(dirFd) != 0) return LastError();
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegStoreDirectory(std::string* dir) {
  const char* own = getenv("MIRVO_REGISTRY_DIR");
  if (own && *own) {
    *dir = own;
    return ERROR_SUCCESS;
  }
  const char* state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') {
    *dir = state;
  } else {
    const char* home = getenv("HOME");
    if (!home || !*home) return ERROR_PATH_NOT_FOUND;
    *dir = home;
    *dir += "/.local/state";
  }
  *dir += "/mirvo/registry";
  return ERROR_SUCCESS;
}

namespace {

// Opens the store directory, or reports there is none (*fd is then -1).
LONG OpenExistingDirectory(int* fd) {
  std::string dir;
  LONG result = RegStoreDirectory(&dir);
  if (result != ERROR_SUCCESS) return result;
  *fd = OpenDirectory(dir);
  return *fd < 0 && errno != ENOENT ? LastError() : ERROR_SUCCESS;
}

// Opens the store directory, making it when missing, and takes its lock,
// which is held until the descriptor is closed, also when the process dies.
LONG LockDirectory(int* fd) {
  std::string dir;
  LONG result = RegStoreDirectory(&dir);
  if (result != ERROR_SUCCESS) return result;
  result = OpenOrMakeDirectory(dir, fd);
  if (result != ERROR_SUCCESS) return result;
  while (flock(*fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      result = LastError();
      close(*fd);
      return result;
    }
  }
  return ERROR_SUCCESS;
}

// Reads the root's file in `dirFd` and outlines the key `path` in it.
LONG ReadOutlineAt(int dirFd, std::string_view path, mode_t* mode,
                   const RegKeyOutline** outline) {
  LONG result = ReadFileAt(dirFd, mode);
  return result == ERROR_SUCCESS ? LastOutline(path, outline) : result;
}

// Writes `text` as the root's file and remembers it as the last content.
LONG WriteBack(int dirFd, const std::string& text, mode_t mode) {
  LONG result = ReplaceFileAt(dirFd, text, mode);
  if (result == ERROR_SUCCESS) RememberWritten(text);
  return result;
}

}  // namespace

LONG ReadRegStore(const RegDocument** doc) {
  int fd;
  LONG result = OpenExistingDirectory(&fd);
  if (result != ERROR_SUCCESS) return result;
  if (fd < 0) {
    static const RegDocument kEmpty;
    *doc = &kEmpty;
    return ERROR_SUCCESS;
  }
  FileDescriptor dirFd(fd);
  mode_t mode;
  result = ReadFileAt(dirFd.Get(), &mode);
  if (result != ERROR_SUCCESS) return result;
  RegDocument* read;
  result = LastDocument(&read);
  *doc = read;
  return result;
}

LONG FindRegStoreKey(std::string_view path, std::string* spelled) {
  int fd;
  LONG result = OpenExistingDirectory(&fd);
  if (result != ERROR_SUCCESS) return result;
  if (fd < 0) return ERROR_FILE_NOT_FOUND;
  FileDescriptor dirFd(fd);
  mode_t mode;
  const RegKeyOutline* outline;
  result = ReadOutlineAt(dirFd.Get(), path, &mode, &outline);
  if (result != ERROR_SUCCESS) return result;
  if (!outline->found) return ERROR_FILE_NOT_FOUND;
  *spelled = outline->path;
  return ERROR_SUCCESS;
}

LONG SetRegStoreValue(std::string_view path, std::string_view name, DWORD type,
                      std::string_view data) {
  int fd;
  LONG result = LockDirectory(&fd);
  if (result != ERROR_SUCCESS) return result;
  FileDescriptor dirFd(fd);
  mode_t mode;
  const RegKeyOutline* outline;
  result = ReadOutlineAt(dirFd.Get(), path, &mode, &outline);
  if (result != ERROR_SUCCESS) return result;
  if (!outline->found) return ERROR_KEY_DELETED;
  std::string text;
  if (!SpliceValue(Last().text.View(), *outline, name, type, data, &text)) {
    // The key has no line of its own to add to: write the whole document.
    RegDocument* doc;
    result = LastDocument(&doc);
    if (result != ERROR_SUCCESS) return result;
    PutValue(*FindKey(*doc, path), name, type, data);
    text = FormatRegFile(*doc, kRootName);
    Last().hasDoc = false;  // no longer what the file says
  }
  if (text == Last().text.View()) return ERROR_SUCCESS;
  return WriteBack(dirFd.Get(), text, mode);
}

LONG UpdateRegStore(
    const std::function<LONG(RegDocument& doc, bool* changed)>& change) {
  int fd;
  LONG result = LockDirectory(&fd);
  if (result != ERROR_SUCCESS) return result;
  FileDescriptor dirFd(fd);
  mode_t mode;
  result = ReadFileAt(dirFd.Get(), &mode);
  RegDocument* doc;
  if (result == ERROR_SUCCESS) result = LastDocument(&doc);
  if (result != ERROR_SUCCESS) return result;
  bool changed = false;
  result = change(*doc, &changed);
  if (!changed) return result;
  Last().hasDoc = false;  // no longer what the file says
  if (result != ERROR_SUCCESS) return result;
  return WriteBack(dirFd.Get(), FormatRegFile(*doc, kRootName), mode);
}

}  // namespace mirvo
