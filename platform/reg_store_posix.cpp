#include "reg_store_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "linux.h"

namespace mirvo {

namespace {

// The store's files, all in the store directory: the root's file, the new
// copy an update writes, and the lock file.
#define MIRVO_ROOT_FILE "HKEY_LOCAL_MACHINE.reg"
constexpr char kFileName[] = MIRVO_ROOT_FILE;
constexpr char kTempName[] = MIRVO_ROOT_FILE ".tmp";
constexpr char kLockName[] = MIRVO_ROOT_FILE ".lock";
#undef MIRVO_ROOT_FILE

// How long a run waits for the lock before it says so, and before it
// gives up: long enough for a thousand runs at once to take their turns.
constexpr double kLockNoticeSeconds = 1;
constexpr double kLockPatienceSeconds = 60;

// Why the last failing call failed. Its room is fixed, so that recording a
// failure, running out of memory included, never needs memory.
struct Failure {
  LONG code = ERROR_SUCCESS;
  char text[3 * 4096] = "";
};
Failure g_failure;

// The directory of the current call, as an absolute path, for the messages
// of its failures: the store directory, or the directory of the file that
// ReplaceFileWith replaces; empty until one is found.
std::string& CallDir() {
  static std::string dir;
  return dir;
}

}  // namespace

LONG ErrorFromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    case EBUSY:
      return ERROR_BUSY;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EISDIR:
    case ENXIO:
    case ENODEV:
      return ERROR_ACCESS_DENIED;  // a directory or device in a file's place
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

namespace {

// A step of the store's work, for a message: what was done, and to which
// file of the store directory (the root's file when null); `other`, when
// given, is another path the step was done to on the way.
struct Step {
  const char* verb;
  const char* file = nullptr;
  const char* other = nullptr;
};

// Writes a text of one line into a fixed room, cut off where the room
// ends, with control characters shown as '?' so that it stays one line.
class LineText {
 public:
  template <size_t kRoom>
  explicit LineText(char (&room)[kRoom]) : m_room(room), m_capacity(kRoom) {
    m_room[0] = '\0';
  }
  LineText& operator<<(const char* part) {
    for (; *part && m_size + 1 < m_capacity; ++part)
      m_room[m_size++] = static_cast<unsigned char>(*part) < 0x20 ? '?' : *part;
    m_room[m_size] = '\0';
    return *this;
  }
  size_t Size() const { return m_size; }

 private:
  char* m_room;
  size_t m_capacity;
  size_t m_size = 0;
};

// Records why `step` failed and returns `code`: "<verb> [<other> for]
// <dir>/<file>: <reason>[; <advice>]", every path absolute, so that the
// line says which store it is about. `advice`, when given, says what the
// failure means or what to do.
LONG Fail(LONG code, const Step& step, const char* reason,
          const char* advice = nullptr) {
  g_failure.code = code;
  LineText text(g_failure.text);
  text << step.verb;
  if (!CallDir().empty()) {
    text << " ";
    if (step.other) text << step.other << " for ";
    text << CallDir().c_str() << (CallDir().back() == '/' ? "" : "/")
         << (step.file ? step.file : kFileName);
  }
  text << ": " << reason;
  if (advice) text << "; " << advice;
  return code;
}

// Called first by every entry into the store, so that a failure it reports
// is always its own.
void ClearFailure() {
  g_failure.code = ERROR_SUCCESS;
  g_failure.text[0] = '\0';
}

// Records the system's reason `error` for the failure of `step`.
LONG FailErrno(const Step& step, int error, const char* advice = nullptr) {
  return Fail(ErrorFromErrno(error), step, strerror(error), advice);
}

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
  // Takes `fd` in place of the one held; errno stays as the call that
  // gave `fd` left it.
  void Reset(int fd) {
    int error = errno;
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
    errno = error;
  }
  // Closes now and reports the error close gives, which can be the first
  // sign that written data did not reach the disk. An interrupted close is
  // no such sign, and is never tried again: Linux has released the
  // descriptor, whose number another open may already have taken.
  int Close() {
    int result = close(m_fd);
    m_fd = -1;
    return result != 0 && errno == EINTR ? 0 : result;
  }

 private:
  int m_fd;
};

// Makes `call` again for as long as a signal interrupts it, as POSIX
// allows for the calls the store makes this way: an interrupted call has
// done nothing that the next one does not do. Returns its result.
template <typename Call>
auto Retried(const Call& call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0) {
  return Retried([&] { return openat(dirFd, name, flags, mode); });
}

int Fsync(int fd) {
  return Retried([&] { return fsync(fd); });
}

int OpenDirectory(const char* dir) {
  return OpenAt(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Creates the directory and those above it that are missing. A directory
// made inside one of another user's takes that user's owner and group, and
// each is made durable by an fsync of its parent.
LONG MakeDirectories(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    const std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return FailErrno(Step{"create", nullptr, part.c_str()}, errno);
    }
    size_t slash = part.rfind('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : part.substr(0, slash);
    FileDescriptor parentFd(OpenDirectory(parent.c_str()));
    struct stat st;
    if (parentFd.Get() < 0 || fstat(parentFd.Get(), &st) != 0)
      return FailErrno(Step{"open", nullptr, parent.c_str()}, errno);
    const char* name =
        part.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (st.st_uid != geteuid())
      fchownat(parentFd.Get(), name, st.st_uid, st.st_gid,
               AT_SYMLINK_NOFOLLOW);  // only a privileged run may, and needs to
    if (Fsync(parentFd.Get()) != 0)
      return FailErrno(Step{"fsync", nullptr, parent.c_str()}, errno);
  }
  return ERROR_SUCCESS;
}

// Opens the store directory, creating it when missing.
LONG OpenOrMakeDirectory(const std::string& dir, FileDescriptor* fd) {
  fd->Reset(OpenDirectory(dir.c_str()));
  if (fd->Get() < 0 && errno == ENOENT) {
    LONG result = MakeDirectories(dir);
    if (result != ERROR_SUCCESS) return result;
    fd->Reset(OpenDirectory(dir.c_str()));
  }
  if (fd->Get() < 0)
    return FailErrno(Step{"open the store directory of"}, errno);
  return ERROR_SUCCESS;
}

// What a file in the store's place is, for a message.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a directory, not a regular file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode))
    return "it is a device, not a regular file";
  return "it is not a regular file";
}

// Opens `name` in `dirFd` with `flags`, never through a symbolic link, never
// as a controlling terminal, never blocking on a FIFO, and checks that it is
// a regular file; *st receives its status. ENOENT is ERROR_FILE_NOT_FOUND,
// not recorded, with *fd at -1; other failures are recorded as opening it,
// `linkAdvice` said for a symbolic link.
LONG OpenRegularFile(int dirFd, const char* name, int flags, FileDescriptor* fd,
                     struct stat* st,
                     const char* linkAdvice =
                         "set MIRVO_REGISTRY_DIR to the folder to keep the "
                         "store in instead") {
  const Step step{"open", name};
  fd->Reset(OpenAt(dirFd, name,
                   flags | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                   0666));
  if (fd->Get() < 0) {
    switch (errno) {
      case ENOENT:
        return ERROR_FILE_NOT_FOUND;
      case ELOOP:
        return Fail(ERROR_ACCESS_DENIED, step,
                    "it is a symbolic link, which is never followed",
                    linkAdvice);
      case ENXIO:  // what opening a socket gives on Linux
        return Fail(ERROR_ACCESS_DENIED, step, KindOf(S_IFSOCK));
      case EISDIR:  // what opening a directory for writing gives
        return Fail(ERROR_ACCESS_DENIED, step, KindOf(S_IFDIR));
      default:
        return FailErrno(step, errno);
    }
  }
  if (fstat(fd->Get(), st) != 0) return FailErrno(step, errno);
  if (!S_ISREG(st->st_mode))
    return Fail(ERROR_ACCESS_DENIED, step, KindOf(st->st_mode));
  return ERROR_SUCCESS;
}

// The owner, group and permission bits a file that a run makes takes.
struct Rights {
  bool setOwner = false;
  uid_t uid = 0;
  gid_t gid = 0;
  bool setMode = false;
  mode_t mode = 0;
};

// Those of the store file `old` when there is one (not null), as editors
// keep them, without set-user-ID, set-group-ID and sticky; otherwise the
// owner and group of the store directory `dirFd` when another user owns it.
Rights RightsFor(const struct stat* old, int dirFd) {
  Rights rights;
  struct stat dir;
  if (old) {
    rights.setMode = true;
    rights.mode = old->st_mode & 0777;
  } else if (fstat(dirFd, &dir) != 0 || dir.st_uid == geteuid()) {
    return rights;
  }
  const struct stat& owner = old ? *old : dir;
  rights.setOwner = owner.st_uid != geteuid() || owner.st_gid != getegid();
  rights.uid = owner.st_uid;
  rights.gid = owner.st_gid;
  return rights;
}

// Gives a new file its rights. Owner and group are set where the process
// may; where it may not, the group alone where it may, and otherwise the
// file stays the process's own.
LONG ApplyRights(int fd, const Rights& rights, const Step& step) {
  if (rights.setOwner && fchown(fd, rights.uid, rights.gid) != 0)
    (void)fchown(fd, static_cast<uid_t>(-1), rights.gid);
  if (rights.setMode && fchmod(fd, rights.mode) != 0)
    return FailErrno(step, errno);
  return ERROR_SUCCESS;
}

// In a directory that its group may write, a file just made there whose
// group is the directory's is made readable and writable by that group too,
// whatever the umask, as shared git repositories do: so that a group can
// share a store in a set-group-ID directory.
LONG ShareWithGroup(int fd, int dirFd, const Step& step) {
  struct stat file, dir;
  if (fstat(fd, &file) != 0 || fstat(dirFd, &dir) != 0)
    return FailErrno(step, errno);
  if (!(dir.st_mode & S_IWGRP) || file.st_gid != dir.st_gid ||
      (file.st_mode & 060) == 060)
    return ERROR_SUCCESS;
  if (fchmod(fd, (file.st_mode & 0777) | 060) != 0)
    return FailErrno(step, errno);
  return ERROR_SUCCESS;
}

// The lock file's permission bits for a store file of mode `store`: read
// and write for exactly the classes that may write the store.
mode_t OpenToWriters(mode_t store) {
  const mode_t writers = store & 0222;
  return writers | writers << 1;
}

// Keeps the lock file `lock`, of status `st`, open to exactly those who may
// write the store file, of status `store`, however their modes and groups
// changed since the lock was made: a run that owns the lock file, or root,
// brings its group and bits into line. Any other run leaves it as it is.
void KeepLockOpenToWriters(int lock, const struct stat& st,
                           const struct stat& store) {
  if (st.st_uid != geteuid() && geteuid() != 0) return;
  if (st.st_gid != store.st_gid)
    (void)fchown(lock, static_cast<uid_t>(-1), store.st_gid);
  const mode_t wanted = OpenToWriters(store.st_mode);
  if ((st.st_mode & 07777) != wanted) (void)fchmod(lock, wanted);
}

double SecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// Says once on standard error that the run waits for the lock, naming the
// store's file, as one line written by one write, so that the notices of
// runs waiting at once never cut into each other.
void SayWaiting() {
  char line[sizeof g_failure.text + 1];
  LineText text(line);
  text << "mirvo: waiting for another process using " << CallDir().c_str()
       << "/" << kFileName;
  size_t size = text.Size();
  line[size++] = '\n';  // the room holds one byte more than the text
  ssize_t ignored = write(STDERR_FILENO, line, size);
  (void)ignored;  // a notice that cannot be shown changes nothing
}

// Takes a write lock on the whole of the open file `fd`, waiting for
// another holder to end or let go until a minute has passed since `start`;
// then fails with ERROR_LOCK_VIOLATION, its advice `kept` saying what is
// as it was. `waiting`, when not null, is called once after a second of
// waiting.
LONG LockWithin(int fd, const Step& step, const struct timespec& start,
                const char* kept, void (*waiting)()) {
  bool told = false;
  long delay = 1000000;  // nanoseconds, doubling to 50 ms
  while (!TryLockWholeFile(fd)) {
    if (errno != EAGAIN && errno != EACCES && errno != EINTR)
      return FailErrno(step, errno);
    double waited = SecondsSince(start);
    if (waited >= kLockPatienceSeconds)
      return Fail(ERROR_LOCK_VIOLATION, step,
                  "another process has held it for a minute", kept);
    if (!told && waiting && waited >= kLockNoticeSeconds) {
      waiting();
      told = true;
    }
    struct timespec pause = {0, delay};
    nanosleep(&pause, nullptr);
    delay = delay * 2 > 50000000 ? 50000000 : delay * 2;
  }
  return ERROR_SUCCESS;
}

// Takes the store's lock: a write lock on the whole lock file in `dirFd`,
// made when missing. A write lock needs the file open for writing, and the
// file opens for no one who may not write the store, so a user who may
// only read the store can hold no lock on it. The lock belongs to the open
// file, so it lasts until *lock is closed, and the kernel drops it when the
// process ends.
LONG LockStore(int dirFd, FileDescriptor* lock) {
  const Step kOpen{"open", kLockName};
  struct stat st, store;
  const bool hasStore =
      fstatat(dirFd, kFileName, &store, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(store.st_mode);
  LONG result = OpenRegularFile(dirFd, kLockName, O_RDWR, lock, &st);
  if (result == ERROR_SUCCESS && hasStore) {
    KeepLockOpenToWriters(lock->Get(), st, store);
  } else if (result == ERROR_FILE_NOT_FOUND) {
    result =
        OpenRegularFile(dirFd, kLockName, O_RDWR | O_CREAT | O_EXCL, lock, &st);
    if (result == ERROR_SUCCESS) {
      // Its owner is the store file's, or the directory's; it may be opened
      // by exactly those who may write the store file (or would, as the
      // umask and the directory's group make it), for reading too, since a
      // read lock would also keep writers out.
      Rights rights = RightsFor(hasStore ? &store : nullptr, dirFd);
      rights.setMode = true;
      rights.mode = OpenToWriters(hasStore ? store.st_mode : st.st_mode);
      const Step kRights{"set the rights of", kLockName};
      result = ApplyRights(lock->Get(), rights, kRights);
      if (result == ERROR_SUCCESS && !hasStore)
        result = ShareWithGroup(lock->Get(), dirFd, kRights);
    } else if (result == ERROR_FILE_EXISTS) {  // another run made it first
      result = OpenRegularFile(dirFd, kLockName, O_RDWR, lock, &st);
    }
  }
  if (result == ERROR_FILE_NOT_FOUND) return FailErrno(kOpen, ENOENT);
  if (result == ERROR_ACCESS_DENIED &&
      faccessat(dirFd, kFileName, W_OK, AT_EACCESS) == 0 &&
      faccessat(dirFd, kLockName, W_OK, AT_EACCESS) != 0)
    return Fail(ERROR_ACCESS_DENIED, kOpen, strerror(EACCES),
                "this user may write the store file but not its lock file: "
                "one run by the lock file's owner or by root makes the lock "
                "as writable as the store file, as does chmod g+rw on it");
  if (result != ERROR_SUCCESS) return result;

  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  return LockWithin(lock->Get(), Step{"lock", kLockName}, start,
                    "the store is as it was", SayWaiting);
}

// A file's bytes as a run reads them, in room that is not filled with
// zeros first: the read fills it.
class FileText {
 public:
  const char* data() const { return m_data.get(); }
  size_t size() const { return m_size; }
  operator std::string_view() const { return {m_data.get(), m_size}; }
  // Room for `room` bytes, the first `keep` of what it holds kept; may
  // throw std::bad_alloc, the text then as it was.
  char* Room(size_t room, size_t keep) {
    if (room > m_room) {
      std::unique_ptr<char[]> bigger(new char[room]);
      if (keep) memcpy(bigger.get(), m_data.get(), keep);
      m_data = std::move(bigger);
      m_room = room;
    }
    return m_data.get();
  }
  void SetSize(size_t size) { m_size = size; }
  void Clear() {
    m_data.reset();
    m_size = m_room = 0;
  }

 private:
  std::unique_ptr<char[]> m_data;
  size_t m_size = 0, m_room = 0;
};

// The content this process last read from the root's file, with what it
// has worked out of it: the whole document, and the outline of one key. A
// run reads the file to open its key and again to set its value; when the
// bytes are the same, the second read reuses the first one's work. Bytes,
// not dates or inode numbers, decide, so no change by another process can
// go unseen.
struct LastContent {
  bool known = false;   // the fields below say what the file held
  bool exists = false;  // there was a file; `text` is its content
  FileText text;
  bool hasDoc = false;
  RegDocument doc;
  bool hasOutline = false;
  std::string outlinePath;
  RegKeyOutline outline;

  void Forget() {
    known = exists = hasDoc = hasOutline = false;
    text.Clear();
    doc = RegDocument();
    outline = RegKeyOutline();
  }
};

LastContent& Last() {
  static LastContent last;
  return last;
}

// True when the open file `fd` of `size` bytes holds what Last() holds,
// compared a piece at a time, so that no second copy of the file is ever
// made; the file offset is then past its end.
bool SameAsLast(int fd, size_t size) {
  const LastContent& last = Last();
  if (!last.known || !last.exists || size != last.text.size()) return false;
  static char piece[1 << 16];
  size_t done = 0;
  while (true) {
    ssize_t n = read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 && done == size;
    if (static_cast<size_t>(n) > size - done ||
        memcmp(piece, last.text.data() + done, static_cast<size_t>(n)) != 0)
      return false;
    done += static_cast<size_t>(n);
  }
}

// Takes "no file" as the content last read.
void RememberNoFile() {
  LastContent& last = Last();
  if (last.known && !last.exists) return;
  last.Forget();
  last.known = true;
}

// Reads the root's file in `dirFd` into Last(). *st receives the file's
// status, and *exists whether there is one.
LONG ReadFileAt(int dirFd, struct stat* st, bool* exists) {
  const Step kRead{"read", kFileName};
  FileDescriptor fd;
  LONG result = OpenRegularFile(dirFd, kFileName, O_RDONLY, &fd, st);
  *exists = result != ERROR_FILE_NOT_FOUND;
  if (!*exists) {
    RememberNoFile();
    return ERROR_SUCCESS;
  }
  LastContent& last = Last();
  if (result != ERROR_SUCCESS) return result;
  if (static_cast<unsigned long long>(st->st_size) > kMaxStoreSize) {
    char reason[128];
    snprintf(reason, sizeof reason,
             "the file holds %llu bytes, more than the %zu a store may hold",
             static_cast<unsigned long long>(st->st_size), kMaxStoreSize);
    return Fail(ERROR_FILE_TOO_LARGE, kRead, reason);
  }
  const size_t size = static_cast<size_t>(st->st_size);
  if (SameAsLast(fd.Get(), size)) return ERROR_SUCCESS;
  // Changed: the old content goes before the new is read, so that memory
  // never holds two copies.
  last.Forget();
  if (lseek(fd.Get(), 0, SEEK_SET) != 0) return FailErrno(kRead, errno);
  // One byte more than the file's size shows at once that it has not grown.
  FileText& text = last.text;
  size_t room = size + 1, done = 0;
  char* at = text.Room(room, 0);
  while (true) {
    if (done == room) {
      if (room > kMaxStoreSize)
        return Fail(ERROR_FILE_TOO_LARGE, kRead,
                    "the file grew past the size a store may hold");
      room *= 2;
      at = text.Room(room, done);
    }
    ssize_t n = read(fd.Get(), at + done, room - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      last.Forget();
      return FailErrno(kRead, error);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  text.SetSize(done);
  last.known = last.exists = true;
  return ERROR_SUCCESS;
}

// Records why the file does not parse: the line and what is wrong there.
LONG FailUnreadable(const RegParseError& error) {
  char reason[160];
  snprintf(reason, sizeof reason, "line %zu: %s", error.line, error.what);
  return Fail(ERROR_BADDB, Step{"read", kFileName}, reason,
              "the file is left as it was: move it away to start a new store");
}

// The whole document of the content last read; ERROR_BADDB when it does
// not parse.
LONG LastDocument(RegDocument** doc) {
  LastContent& last = Last();
  if (!last.hasDoc) {
    if (!last.exists) {
      last.doc = RegDocument();
    } else {
      RegParseError error;
      if (ParseRegFile(last.text, kRootName, &last.doc, &error) !=
          ERROR_SUCCESS)
        return FailUnreadable(error);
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
    last.outline = RegKeyOutline();
    if (last.exists) {
      RegParseError error;
      if (OutlineRegFile(last.text, kRootName, path, &last.outline, &error) !=
          ERROR_SUCCESS)
        return FailUnreadable(error);
    }
    last.outlinePath.assign(path);
    last.hasOutline = true;
  }
  *outline = &last.outline;
  return ERROR_SUCCESS;
}

LONG WriteAll(int fd, std::string_view text, const char* name) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno(Step{"write", name}, errno);
    text.remove_prefix(static_cast<size_t>(n));
  }
  return ERROR_SUCCESS;
}

// Fills the new file `fd`, made as `temp` in `dirFd`, with `parts` one after
// another, gives it `rights` (and, when `share`, its group as
// ShareWithGroup does) and flushes it to disk.
LONG FillReplacement(int dirFd, int fd, const char* temp,
                     std::initializer_list<std::string_view> parts,
                     const Rights& rights, bool share) {
  LONG result = ERROR_SUCCESS;
  for (std::string_view part : parts)
    if (result == ERROR_SUCCESS) result = WriteAll(fd, part, temp);
  const Step kRights{"set the rights of", temp};
  if (result == ERROR_SUCCESS) result = ApplyRights(fd, rights, kRights);
  if (result == ERROR_SUCCESS && share)
    result = ShareWithGroup(fd, dirFd, kRights);
  if (result == ERROR_SUCCESS && Fsync(fd) != 0)
    result = FailErrno(Step{"fsync", temp}, errno);
  return result;
}

// Renames the filled file `temp` over `name` in `dirFd`, so that `name`
// holds the old content or the new and never a part, and makes the rename
// durable with an fsync of the directory. A failure before the rename
// leaves `name` as it was and removes `temp`; once renamed, the change is
// made, nothing allocates or turns into another failure, and only the
// directory's fsync can still fail: its failure says `made`, what `name`
// now holds that a crash may still take away.
LONG RenameOver(int dirFd, const char* temp, const char* name,
                const char* made) {
  if (renameat(dirFd, temp, dirFd, name) != 0) {
    int error = errno;
    unlinkat(dirFd, temp, 0);
    return FailErrno(Step{"replace", name}, error,
                     error == EBUSY
                         ? "it is a mount point, which cannot be replaced: "
                           "mount its directory instead"
                         : nullptr);
  }
  if (Fsync(dirFd) != 0)
    return FailErrno(Step{"fsync the directory of", name}, errno, made);
  return ERROR_SUCCESS;
}

// Replaces the root's file in `dirFd` with Last()'s text changed by `edit`,
// all or nothing; `old` is the old file's status, null when there was none.
// `made` is as for RenameOver.
LONG WriteEditAt(int dirFd, const RegEdit& edit, const struct stat* old,
                 const char* made) {
  const std::string_view text = Last().text;
  const Step kStep{"create", kTempName};
  // A leftover from a run killed while writing is only ever ours: remove it.
  unlinkat(dirFd, kTempName, 0);
  FileDescriptor fd(
      OpenAt(dirFd, kTempName,
             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
             old ? 0600 : 0666));
  if (fd.Get() < 0) {
    int error = errno;
    struct stat st;
    if (error == EEXIST &&
        fstatat(dirFd, kTempName, &st, AT_SYMLINK_NOFOLLOW) == 0)
      return Fail(ERROR_FILE_EXISTS, kStep, KindOf(st.st_mode),
                  "remove it to let the store be written");
    return FailErrno(kStep, error);
  }
  LONG result = FillReplacement(
      dirFd, fd.Get(), kTempName,
      {text.substr(0, edit.begin), edit.insert, text.substr(edit.end)},
      RightsFor(old, dirFd), !old);
  if (fd.Close() != 0 && result == ERROR_SUCCESS)
    result = FailErrno(Step{"close", kTempName}, errno);
  if (result != ERROR_SUCCESS) {
    unlinkat(dirFd, kTempName, 0);
    return result;
  }
  // From the rename on, the file holds the new content, which this process
  // no longer holds as a whole: the next read reads it afresh.
  Last().known = false;
  return RenameOver(dirFd, kTempName, kFileName, made);
}

}  // namespace

namespace {

// The home directory of the account the process runs as, from the password
// file, for runs whose environment names none (cron, env -i, a service).
// The file is read directly, not through the C library's account lookup,
// which a statically linked program cannot use without the very shared
// libraries it was linked to do without. Empty when there is none.
std::string AccountHome() {
  FILE* passwd = fopen("/etc/passwd", "re");
  if (!passwd) return {};
  const std::string uid = ":" + std::to_string(getuid()) + ":";
  std::string home;
  char line[4096];
  while (home.empty() && fgets(line, sizeof line, passwd)) {
    // name:password:uid:gid:gecos:home:shell
    std::string_view fields = line;
    size_t first = fields.find(':');
    if (first == fields.npos) continue;
    size_t second = fields.find(':', first + 1);
    if (second == fields.npos || fields.compare(second, uid.size(), uid) != 0)
      continue;
    size_t gid = second + uid.size();
    size_t gecos = fields.find(':', gid);
    size_t dir = gecos == fields.npos ? gecos : fields.find(':', gecos + 1);
    size_t end = dir == fields.npos ? dir : fields.find(':', dir + 1);
    if (end != fields.npos) home = fields.substr(dir + 1, end - dir - 1);
  }
  fclose(passwd);
  return home;
}

// `dir` with any slashes at its end dropped, "/" itself kept: "$HOME/"
// names the same directory as "$HOME", and the paths made from it then
// show no doubled slash.
std::string WithoutEndSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

LONG RegStoreDirectory(std::string* dir) {
  ClearFailure();
  CallDir().clear();
  const char* own = getenv("MIRVO_REGISTRY_DIR");
  const char* state = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  if (own && *own) {
    *dir = WithoutEndSlashes(own);
  } else {
    if (state && state[0] == '/') {
      *dir = WithoutEndSlashes(state);
    } else {
      *dir = WithoutEndSlashes(home && *home ? home : AccountHome());
      if (dir->empty())
        return Fail(ERROR_PATH_NOT_FOUND,
                    Step{"find the store directory, "
                         "${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/"
                         "registry or $MIRVO_REGISTRY_DIR"},
                    "none of MIRVO_REGISTRY_DIR, XDG_STATE_HOME and HOME is "
                    "set, and the account has no home directory",
                    "set one of them");
      *dir += "/.local/state";
    }
    *dir += "/mirvo/registry";
  }
  if ((*dir)[0] != '/') {
    // A relative directory is taken from the current one; messages show
    // where that is.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) *dir = std::string(cwd) + "/" + *dir;
  }
  CallDir() = *dir;
  return ERROR_SUCCESS;
}

LONG RegStoreFile(std::string* file) {
  LONG result = RegStoreDirectory(file);
  if (result == ERROR_SUCCESS) *file = *file + "/" + kFileName;
  return result;
}

namespace {

// Reads the root's file into Last() without taking the lock; a store
// directory that does not exist yet holds no file.
LONG ReadUnlocked() {
  std::string dir;
  LONG result = RegStoreDirectory(&dir);
  if (result != ERROR_SUCCESS) return result;
  FileDescriptor dirFd(OpenDirectory(dir.c_str()));
  if (dirFd.Get() < 0) {
    if (errno != ENOENT)
      return FailErrno(Step{"open the store directory of"}, errno);
    RememberNoFile();
    return ERROR_SUCCESS;
  }
  struct stat st;
  bool exists;
  return ReadFileAt(dirFd.Get(), &st, &exists);
}

// The store directory, open, and its lock, held while this lives.
struct LockedStore {
  FileDescriptor dir, lock;
  struct stat st;  // the store file's status, when `exists`
  bool exists = false;

  // Opens the store directory, making it when missing, takes the lock,
  // reads the root's file into Last() and outlines the key `path` in it.
  LONG Open(std::string_view path, const RegKeyOutline** outline) {
    std::string dirPath;
    LONG result = RegStoreDirectory(&dirPath);
    if (result == ERROR_SUCCESS) result = OpenOrMakeDirectory(dirPath, &dir);
    if (result == ERROR_SUCCESS) result = LockStore(dir.Get(), &lock);
    if (result == ERROR_SUCCESS) result = ReadFileAt(dir.Get(), &st, &exists);
    if (result == ERROR_SUCCESS) result = LastOutline(path, outline);
    return result;
  }
  // Writes the edited file; `made` says what it adds, for a failure that
  // leaves it in the file but not yet safe from a crash.
  LONG Write(const RegEdit& edit, const char* made) {
    return WriteEditAt(dir.Get(), edit, exists ? &st : nullptr, made);
  }
};

}  // namespace

LONG ReadRegStore(const RegDocument** doc) {
  ClearFailure();
  LONG result = ReadUnlocked();
  if (result != ERROR_SUCCESS) return result;
  RegDocument* read = nullptr;
  result = LastDocument(&read);
  if (result == ERROR_SUCCESS) *doc = read;
  return result;
}

LONG ReadRegStoreKey(std::string_view path, const RegKeyValues** key) {
  ClearFailure();
  LONG result = ReadUnlocked();
  if (result != ERROR_SUCCESS) return result;
  static RegKeyValues read;
  read = RegKeyValues();
  const LastContent& last = Last();
  if (last.exists) {
    RegParseError error;
    if (ReadRegKeyValues(last.text, kRootName, path, &read, &error) !=
        ERROR_SUCCESS)
      return FailUnreadable(error);
  }
  *key = &read;
  return ERROR_SUCCESS;
}

LONG FindRegStoreKey(std::string_view path, std::string* spelled) {
  ClearFailure();
  const RegKeyOutline* outline;
  LONG result = ReadUnlocked();
  if (result == ERROR_SUCCESS) result = LastOutline(path, &outline);
  if (result != ERROR_SUCCESS) return result;
  if (!outline->found) return ERROR_FILE_NOT_FOUND;
  *spelled = outline->path;
  return ERROR_SUCCESS;
}

LONG CreateRegStoreKey(std::string_view path, std::string* spelled) {
  ClearFailure();
  LockedStore store;
  const RegKeyOutline* outline;
  LONG result = store.Open(path, &outline);
  if (result != ERROR_SUCCESS) return result;
  if (outline->found) {
    *spelled = outline->path;
    return ERROR_SUCCESS;
  }
  RegEdit edit = KeyEdit(Last().text, kRootName, path, *outline);
  // The keys that exist keep their spelling; the new ones take the caller's.
  *spelled = outline->path;
  if (!spelled->empty()) spelled->push_back('\\');
  spelled->append(path.substr(spelled->size()));
  return store.Write(edit,
                     "the new keys are in the file but may not survive a "
                     "crash; the stamp was not written");
}

LONG SetRegStoreValue(std::string_view path, std::string_view name, DWORD type,
                      std::string_view data) {
  std::string dir;
  LONG result = RegStoreDirectory(&dir);  // for the message below
  if (result != ERROR_SUCCESS) return result;
  if (name.size() > kMaxValueNameLength) {
    char reason[128];
    snprintf(reason, sizeof reason,
             "the value name holds %zu characters, more than the %zu a name "
             "may hold",
             name.size(), kMaxValueNameLength);
    return Fail(ERROR_INVALID_PARAMETER, Step{"set a value in"}, reason);
  }
  LockedStore store;
  const RegKeyOutline* outline;
  result = store.Open(path, &outline);
  if (result != ERROR_SUCCESS) return result;
  if (!outline->found) return ERROR_KEY_DELETED;
  RegEdit edit = ValueEdit(Last().text, kRootName, *outline, name, type, data);
  const std::string_view text = Last().text;
  if (text.substr(edit.begin, edit.end - edit.begin) == edit.insert)
    return ERROR_SUCCESS;  // the value already holds exactly that
  return store.Write(edit,
                     "the stamp is in the file but may not survive a crash");
}

LONG ReplaceFileWith(const std::string& path, std::string_view text) {
  ClearFailure();
  const size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "."
                    : slash == 0               ? "/"
                                               : path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temp = name + ".tmp";
  FileDescriptor dirFd(OpenDirectory(dir.c_str()));
  if (dir[0] != '/') {
    // Messages show where a relative path is.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
      dir = dir == "." ? cwd : std::string(cwd) + "/" + dir;
  }
  CallDir() = dir;
  if (name.empty() || name == "." || name == "..")
    return Fail(ERROR_BAD_PATHNAME, Step{"replace", name.c_str()},
                "it names a directory, not a file");
  if (dirFd.Get() < 0)
    return FailErrno(Step{"open the directory of", name.c_str()}, errno);

  // The temporary file is also the lock that runs at once take turns by: a
  // run holds it from before it writes until after the rename. A waiter
  // whose file was renamed into place meanwhile starts again on a new one,
  // so no run ever writes into the file a scrape reads.
  const Step kCreate{"create", temp.c_str()};
  const char* const kKept = "the file is as it was";
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  FileDescriptor fd;
  while (true) {
    struct stat st, named;
    LONG result =
        OpenRegularFile(dirFd.Get(), temp.c_str(), O_RDWR | O_CREAT, &fd, &st,
                        "remove it to let the file be written");
    if (result == ERROR_SUCCESS && (st.st_uid != geteuid() || st.st_nlink > 1))
      return Fail(ERROR_FILE_EXISTS, kCreate,
                  st.st_uid != geteuid() ? "another user's file is in its place"
                                         : "it is a second name of a file",
                  "remove it to let the file be written");
    if (result == ERROR_FILE_NOT_FOUND)  // its directory went away
      return FailErrno(kCreate, ENOENT);
    if (result == ERROR_SUCCESS)
      result = LockWithin(fd.Get(), Step{"lock", temp.c_str()}, start, kKept,
                          nullptr);
    if (result != ERROR_SUCCESS) return result;
    if (fstatat(dirFd.Get(), temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      break;
    if (SecondsSince(start) >= kLockPatienceSeconds)
      return Fail(ERROR_LOCK_VIOLATION, Step{"lock", temp.c_str()},
                  "other processes kept replacing the file for a minute",
                  kKept);
  }
  // What is there is ours: a killed run's leftover, or new.
  if (Retried([&] { return ftruncate(fd.Get(), 0); }) != 0) {
    LONG result = FailErrno(Step{"empty", temp.c_str()}, errno);
    unlinkat(dirFd.Get(), temp.c_str(), 0);
    return result;
  }
  Rights rights;
  rights.setMode = true;
  rights.mode = 0644;
  LONG result = FillReplacement(dirFd.Get(), fd.Get(), temp.c_str(), {text},
                                rights, false);
  if (result != ERROR_SUCCESS) {
    unlinkat(dirFd.Get(), temp.c_str(), 0);
    return result;
  }
  // The lock is let go only when `fd` closes, after the rename.
  return RenameOver(dirFd.Get(), temp.c_str(), name.c_str(),
                    "the file holds the new text, which a crash may still "
                    "take away");
}

const char* RegStoreOutOfMemory() {
  Fail(ERROR_OUTOFMEMORY, Step{"read or update"},
       "there was not enough memory to go on", "the store is as it was");
  return g_failure.text;
}

const char* RegStoreFailure(LONG code) {
  return code == g_failure.code ? g_failure.text : "";
}

}  // namespace mirvo
