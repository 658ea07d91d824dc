#include "reg_store_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The content this process last read from or wrote to the root's file, and
// its parsed form. A run reads the file once to open its key and again to
// set its value; when the bytes are the same, the second read is not parsed
// again. Bytes, not dates or inode numbers, decide, so no change by another
// process can go unseen.
struct LastContent {
  bool valid = false;  // `doc` is what `text` says
  std::string text;
  RegDocument doc;
};

LastContent& Last() {
  static LastContent last;
  return last;
}

// Reads the root's file in `dirFd`; *doc then points at its content, a
// missing file being an empty store, valid until the next call. *mode
// receives the file's permission bits (0 when missing).
LONG ReadFileAt(int dirFd, RegDocument** doc, mode_t* mode) {
  LastContent& last = Last();
  // Non-blocking, so that a FIFO put in the file's place cannot hang us.
  FileDescriptor fd(
      openat(dirFd, kFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  *mode = 0;
  if (fd.Get() < 0) {
    if (errno != ENOENT) return LastError();
    last.valid = false;
    last.doc = RegDocument();
    *doc = &last.doc;
    return ERROR_SUCCESS;
  }
  struct stat st;
  if (fstat(fd.Get(), &st) != 0) return LastError();
  if (!S_ISREG(st.st_mode)) return ERROR_BADDB;
  *mode = st.st_mode & 07777;
  std::string text;
  text.resize(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (true) {
    if (done == text.size()) text.resize(text.size() + 4096);
    ssize_t n = read(fd.Get(), &text[done], text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  if (!last.valid || text != last.text) {
    last.valid = false;
    LONG result = ParseRegFile(text, kRootName, &last.doc);
    if (result != ERROR_SUCCESS) return result;
    last.text = std::move(text);
    last.valid = true;
  }
  *doc = &last.doc;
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

LONG ReadRegStore(const RegDocument** doc) {
  static const RegDocument kEmpty;
  std::string dir;
  LONG result = RegStoreDirectory(&dir);
  if (result != ERROR_SUCCESS) return result;
  FileDescriptor dirFd(OpenDirectory(dir));
  if (dirFd.Get() < 0) {
    if (errno != ENOENT) return LastError();
    *doc = &kEmpty;
    return ERROR_SUCCESS;
  }
  mode_t mode;
  RegDocument* read;
  result = ReadFileAt(dirFd.Get(), &read, &mode);
  *doc = read;
  return result;
}

LONG UpdateRegStore(
    const std::function<LONG(RegDocument& doc, bool* changed)>& change) {
  std::string dir;
  LONG result = RegStoreDirectory(&dir);
  if (result != ERROR_SUCCESS) return result;
  int fd;
  result = OpenOrMakeDirectory(dir, &fd);
  if (result != ERROR_SUCCESS) return result;
  FileDescriptor dirFd(fd);
  // Held until dirFd is closed, which also happens when the process dies.
  while (flock(dirFd.Get(), LOCK_EX) != 0)
    if (errno != EINTR) return LastError();

  RegDocument* doc;
  mode_t mode;
  result = ReadFileAt(dirFd.Get(), &doc, &mode);
  if (result != ERROR_SUCCESS) return result;
  bool changed = false;
  result = change(*doc, &changed);
  if (changed) Last().valid = false;  // the content is no longer the file's
  if (result != ERROR_SUCCESS || !changed) return result;
  std::string text = FormatRegFile(*doc, kRootName);
  result = ReplaceFileAt(dirFd.Get(), text, mode);
  if (result == ERROR_SUCCESS) {
    Last().text = std::move(text);
    Last().valid = true;
  }
  return result;
}

}  // namespace mirvo
