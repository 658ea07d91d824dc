// The real program under hostile and unusual conditions: memory or
// descriptors that run short, links and other files in the store's place, a
// run as root over a user's files, a lock held by someone else, no /proc.
// Each run must end with its stamp stored or with a reason a person can act
// on, and never with a crash, a hang, a takeover or a disclosure.
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <sstream>

#include "support/files_posix.h"
#include "support/process_posix.h"
#include "support/store_file_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

constexpr char kFileName[] = "HKEY_LOCAL_MACHINE.reg";
constexpr char kTempName[] = "HKEY_LOCAL_MACHINE.reg.tmp";
constexpr char kLockName[] = "HKEY_LOCAL_MACHINE.reg.lock";

bool IsRoot() { return geteuid() == 0; }

const struct passwd& Nobody() {
  static const struct passwd nobody = *getpwnam("nobody");
  return nobody;
}

struct stat StatOf(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

// In the child: a mount namespace of its own, in which a mount made at
// `path` before the program starts is seen by it alone. The mount that
// holds `path` is made private, so that nothing mounted on it reaches the
// test's namespace; it is found by walking up from `path`, since in a
// chroot "/" need not be a mount at all.
bool OwnMountsAt(std::string path) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  while (mount(nullptr, path.c_str(), nullptr, MS_REC | MS_PRIVATE, nullptr) !=
         0) {
    if (errno != EINVAL || path == "/") return false;
    size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return true;
}

// True when `path` is a mount point this process sees: OwnMountsAt can make
// the mounts at and below it private. In a chroot the root is a directory
// of another mount, which the chroot cannot name.
bool IsMountPoint(const std::string& path) {
  std::istringstream mounts(ReadFile("/proc/self/mountinfo"));
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    if (fields >> id >> parent >> device >> root >> point && point == path)
      return true;
  }
  return false;
}

class Hostile : public TempStore {
 protected:
  void SetUp() override {
    TempStore::SetUp();
    ASSERT_EQ(chmod(m_baseDir.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
  }

  // True when the store file holds a whole stamp named `name`.
  bool Stamped(const std::string& name) { return HasStamp(StoreFile(), name); }

  // Makes the store directory anew, empty, owned by `owner` and `group`
  // with `mode`; false when it cannot.
  bool NewStoreDir(uid_t owner, gid_t group, mode_t mode) {
    RemoveTree(m_storeDir);
    return mkdir(m_storeDir.c_str(), 0700) == 0 &&
           chown(m_storeDir.c_str(), owner, group) == 0 &&
           chmod(m_storeDir.c_str(), mode) == 0;
  }
};

// A group and its members for the tests of shared stores; the accounts
// need not exist.
constexpr gid_t kGroup = 60100;
const RunOptions::Identity kAlice{60001, 60001, {kGroup}};
const RunOptions::Identity kBob{60002, 60002, {kGroup}};
const RunOptions::Identity kCarol{60003, 60003, {kGroup}};

// mirvo storing `name` as `who`, with the umask `mask` when given.
Outcome RunAs(const RunOptions::Identity& who, const std::string& name,
              std::optional<mode_t> mask = std::nullopt) {
  RunOptions options;
  options.identity = who;
  options.umask = mask;
  return RunCommand({MIRVO_EXE, name}, options);
}

// With too little memory a run either stores its stamp or ends with
// ERROR_OUTOFMEMORY and the store as it was: never an abort, and never a
// stamp stored and then reported lost.
TEST_F(Hostile, MemoryThatRunsShort) {
  if (AddressSanitized())
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the "
                    "limits here allow";
  if (UnderEmulator())
    GTEST_SKIP() << "an emulator reserves more address space than the limits "
                    "here allow";
  const std::string store = StoreWithValues(100000);
  int failed = 0, stored = 0;
  // Below about 2800 KiB the C++ run-time cannot reserve its room for
  // exceptions at start, and a run that then runs short aborts; a coverage
  // build's counters and libgcov take about 300 KiB more.
  const rlim_t lowest = CoverageBuild() ? 3500 : 3000;
  for (rlim_t kib = lowest; kib <= 12000; kib += 500) {
    WriteFile(StoreFile(), store);
    RunOptions options;
    options.memoryLimit = kib * 1024;
    Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
    const std::string label = std::to_string(kib) + " KiB: " + o.err;
    if (o.status == 0) {
      ++stored;
      EXPECT_TRUE(Stamped("Build")) << label;
      continue;
    }
    ++failed;
    ASSERT_EQ(o.status, 2) << label;
    // The line names the store all the same.
    EXPECT_EQ(o.err, ErrorLine(14,
                               "Not enough memory resources are available to "
                               "complete this operation.",
                               "read or update " + StoreFile() +
                                   ": there was not enough memory to go on; "
                                   "the store is as it was"))
        << label;
    EXPECT_TRUE(ReadFile(StoreFile()) == store) << label;
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(stored, 0);
}

// The reader with too little memory shows what it was asked, or says on
// one line that memory ran out, naming the store (on standard output for a
// check, as UNKNOWN): never an abort, and never a stamp reported missing.
TEST_F(Hostile, TheReaderWithMemoryThatRunsShort) {
  if (AddressSanitized() || UnderEmulator())
    GTEST_SKIP() << "the sanitizer or the emulator reserves more address "
                    "space than the limits here allow";
  WriteFile(StoreFile(), StoreWithValues(100000));
  const std::string line =
      "could not read HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: "
      "Not enough memory resources are available to complete this "
      "operation. (error 14; read or update " +
      StoreFile() +
      ": there was not enough memory to go on; the store is as it was)\n";
  int failed = 0, shown = 0;
  // As for mirvo above; a coverage build of the reader, with the zone code
  // counted too, needs about 3700 KiB.
  const rlim_t lowest = CoverageBuild() ? 4000 : 3000;
  for (rlim_t kib = lowest; kib <= 20000; kib += 1000) {
    RunOptions options;
    options.memoryLimit = kib * 1024;
    const std::string label = std::to_string(kib) + " KiB";
    Outcome o = RunCommand({MIRVO_SHOW_EXE, "Old5"}, options);
    Outcome check =
        RunCommand({MIRVO_SHOW_EXE, "--check", "-c", "1d", "Old5"}, options);
    if (o.status == 0) {
      ++shown;
      EXPECT_EQ(o.out, "01/01/01 00:00:00\n") << label;
    } else {
      ++failed;
      EXPECT_EQ(o.status, 2) << label;
      EXPECT_EQ(o.err, "mirvo-show: " + line) << label;
    }
    // A stamp of 2001 is past the critical age.
    if (check.status == 2) {
      EXPECT_EQ(check.out.rfind("MIRVO CRITICAL: Old5 01/01/01 00:00:00", 0),
                0u)
          << label << ": " << check.out;
    } else {
      EXPECT_EQ(check.status, 3) << label;
      EXPECT_EQ(check.out, "MIRVO UNKNOWN: " + line) << label;
      EXPECT_EQ(check.err, "") << label;
    }
  }
  EXPECT_GT(failed, 0);
  EXPECT_GT(shown, 0);
}

// A store file too large to read in memory (here a sparse one of 200 GB) is
// refused before anything is read.
TEST_F(Hostile, StoreTooLargeToReadIsRefused) {
  const off_t size = off_t{200} << 30;
  WriteFile(StoreFile(), "REGEDIT4\r\n");
  ASSERT_EQ(truncate(StoreFile().c_str(), size), 0);
  RunOptions options;
  options.memoryLimit = rlim_t{1} << 32;  // a run never comes near it
  if (AddressSanitized()) options.memoryLimit = RLIM_INFINITY;
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            ErrorLine(223,
                      "The file size exceeds the limit allowed and cannot be "
                      "saved.",
                      "read " + StoreFile() +
                          ": the file holds 214748364800 bytes, more than the "
                          "1073741824 a store may hold"));
  EXPECT_EQ(StatOf(StoreFile()).st_size, size);
}

// The store file is never followed through a symbolic link, as another user
// who may write the store directory could plant one to a private file: the
// link is refused, nothing is read through it, and the link and what it
// names stay as they were.
TEST_F(Hostile, StoreFileThatIsALinkIsRefused) {
  const std::string secret = m_baseDir + "/private.reg";
  const std::string secretText = StoreWithValues(2);
  WriteFile(secret, secretText);
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::string missing = m_baseDir + "/missing.reg";
  for (const std::string& target : {secret, missing}) {
    unlink(StoreFile().c_str());
    ASSERT_EQ(symlink(target.c_str(), StoreFile().c_str()), 0);
    Outcome o = RunCommand({MIRVO_EXE, "Build"});
    EXPECT_EQ(o.status, 2) << target;
    EXPECT_EQ(o.err,
              ErrorLine(5, "Access is denied.",
                        "open " + StoreFile() +
                            ": it is a symbolic link, which is never followed; "
                            "set MIRVO_REGISTRY_DIR to the folder to "
                            "keep the store in instead"));
    char buf[4096] = {};
    ASSERT_GT(readlink(StoreFile().c_str(), buf, sizeof buf - 1), 0);
    EXPECT_EQ(buf, target);
    EXPECT_EQ(ListDir(m_storeDir), std::vector<std::string>{kFileName});
  }
  EXPECT_EQ(ReadFile(secret), secretText);
  EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
  EXPECT_FALSE(PathExists(missing));
}

// The store directory itself may be a link: that is how a user moves it.
TEST_F(Hostile, StoreDirectoryMayBeALink) {
  const std::string link = m_baseDir + "/moved";
  ASSERT_EQ(symlink(m_storeDir.c_str(), link.c_str()), 0);
  RunOptions options;
  options.setEnv = {{"MIRVO_REGISTRY_DIR", link}};
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("Build"));
  EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
}

// A run as root keeps a user's store the user's, as editors do: owner,
// group and permission bits stay, without set-user-ID, set-group-ID and
// sticky, and the user can go on stamping.
TEST_F(Hostile, RootKeepsAUsersStoreTheUsers) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  ASSERT_EQ(chown(m_storeDir.c_str(), Nobody().pw_uid, Nobody().pw_gid), 0);
  const struct {
    mode_t mode, after;
  } cases[] = {{0600, 0600}, {06777, 0777}, {01640, 0640}};
  for (const auto& c : cases) {
    WriteFile(StoreFile(), StoreWithValues(3));
    ASSERT_EQ(chown(StoreFile().c_str(), Nobody().pw_uid, Nobody().pw_gid), 0);
    ASSERT_EQ(chmod(StoreFile().c_str(), c.mode), 0);
    Outcome o = RunCommand({MIRVO_EXE, "Build"});
    ASSERT_EQ(o.status, 0) << o.err;
    struct stat st = StatOf(StoreFile());
    EXPECT_EQ(st.st_uid, Nobody().pw_uid) << std::oct << c.mode;
    EXPECT_EQ(st.st_gid, Nobody().pw_gid) << std::oct << c.mode;
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.mode;
    EXPECT_EQ(StatOf(m_storeDir + "/" + kLockName).st_uid, Nobody().pw_uid);
    RunOptions asNobody;
    asNobody.unprivileged = true;
    o = RunCommand({MIRVO_EXE, "Mine"}, asNobody);
    EXPECT_EQ(o.status, 0) << std::oct << c.mode << ": " << o.err;
    EXPECT_TRUE(Stamped("Build") && Stamped("Mine"));
  }
  // A file of root's own whose group alone is another keeps that group.
  WriteFile(StoreFile(), StoreWithValues(3));
  ASSERT_EQ(chown(StoreFile().c_str(), 0, Nobody().pw_gid), 0);
  ASSERT_EQ(RunCommand({MIRVO_EXE, "Build"}).status, 0);
  EXPECT_EQ(StatOf(StoreFile()).st_uid, 0u);
  EXPECT_EQ(StatOf(StoreFile()).st_gid, Nobody().pw_gid);
}

// Two users of one group share a store in a set-group-ID directory of that
// group, whatever their umasks and whichever writes first: the files are
// made writable by the group, and after both have written, both still can
// and every stamp is kept. A lock file made before the store was shared is
// brought into line by its owner's next run; until then the other user is
// told what is wrong.
TEST_F(Hostile, TwoUsersShareAStoreInAGroupDirectory) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run as two users";
  for (bool aliceFirst : {true, false}) {
    ASSERT_TRUE(NewStoreDir(0, kGroup, 02775));
    const std::string order = aliceFirst ? "alice first" : "bob first";
    std::vector<std::string> names;
    for (int round = 0; round < 2; ++round) {
      for (int turn = 0; turn < 2; ++turn) {
        const bool alices = (turn == 0) == aliceFirst;
        const std::string name =
            (alices ? "alice" : "bob") + std::to_string(round);
        Outcome o = RunAs(alices ? kAlice : kBob, name, alices ? 022 : 077);
        EXPECT_EQ(o.status, 0) << order << ", " << name << ": " << o.err;
        names.push_back(name);
      }
    }
    for (const std::string& name : names)
      EXPECT_TRUE(Stamped(name)) << order << ", " << name;
    for (const char* file : {kFileName, kLockName}) {
      struct stat st = StatOf(m_storeDir + "/" + file);
      EXPECT_EQ(st.st_gid, kGroup) << order << ", " << file;
      EXPECT_EQ(st.st_mode & 060, 060u) << order << ", " << file;
    }
  }

  // Shared after the fact: alice's private store is given to the group.
  ASSERT_TRUE(NewStoreDir(kAlice.uid, kAlice.gid, 0755));
  ASSERT_EQ(RunAs(kAlice, "before", 022).status, 0);
  for (const std::string& path :
       {m_storeDir, StoreFile(), m_storeDir + "/" + kLockName})
    ASSERT_EQ(chown(path.c_str(), kAlice.uid, kGroup), 0);
  ASSERT_EQ(chmod(m_storeDir.c_str(), 02775), 0);
  ASSERT_EQ(chmod(StoreFile().c_str(), 0664), 0);
  Outcome o = RunAs(kBob, "refused", 022);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err,
            ErrorLine(5, "Access is denied.",
                      "open " + m_storeDir + "/" + kLockName +
                          ": Permission denied; this user may write the store "
                          "file but not its lock file: one run by the lock "
                          "file's owner or by root makes the lock as writable "
                          "as the store file, as does chmod g+rw on it"));
  ASSERT_EQ(RunAs(kAlice, "fixes", 022).status, 0);
  o = RunAs(kBob, "after", 077);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("before") && Stamped("fixes") && Stamped("after"));
}

// An update by another member of the store file's group keeps that group,
// even where the directory is not set-group-ID: the new file cannot be
// given to the old owner, so it takes the group alone, and the first owner
// can still write it.
TEST_F(Hostile, AnUpdateByAnotherMemberKeepsTheGroup) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run as two users";
  ASSERT_TRUE(NewStoreDir(0, kGroup, 0775));
  ASSERT_EQ(RunAs(kAlice, "alice").status, 0);
  for (const char* file : {kFileName, kLockName}) {
    const std::string path = m_storeDir + "/" + file;
    ASSERT_EQ(chown(path.c_str(), kAlice.uid, kGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  }
  Outcome o = RunAs(kBob, "bob");
  EXPECT_EQ(o.status, 0) << o.err;
  struct stat st = StatOf(StoreFile());
  EXPECT_EQ(st.st_uid, kBob.uid);
  EXPECT_EQ(st.st_gid, kGroup);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  o = RunAs(kAlice, "again");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("alice") && Stamped("bob") && Stamped("again"));
}

// A directory that its group may write opens to that group only the files
// that get its group: in a user's own directory without set-group-ID a new
// file takes the user's group and stays as the umask makes it; with
// set-group-ID, a umask that already lets the group write leaves the bits
// alone.
TEST_F(Hostile, AGroupDirectorySharesOnlyWhatItsGroupOwns) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run as another user";
  const struct {
    const char* label;
    uid_t dirOwner;
    mode_t dirMode, mask;
    gid_t gid;  // that the new files get
    mode_t storeMode, lockMode;
  } cases[] = {
      {"her own directory", kCarol.uid, 0775, 022, kCarol.gid, 0644, 0600},
      {"set-group-ID, umask 002", 0, 02775, 002, kGroup, 0664, 0660},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(NewStoreDir(c.dirOwner, kGroup, c.dirMode));
    Outcome o = RunAs(kCarol, "Build", c.mask);
    EXPECT_EQ(o.status, 0) << c.label << ": " << o.err;
    struct stat st = StatOf(StoreFile());
    EXPECT_EQ(st.st_gid, c.gid) << c.label;
    EXPECT_EQ(st.st_mode & 07777, c.storeMode) << c.label;
    st = StatOf(m_storeDir + "/" + kLockName);
    EXPECT_EQ(st.st_gid, c.gid) << c.label;
    EXPECT_EQ(st.st_mode & 07777, c.lockMode) << c.label;
  }
}

// A store given to a group with chgrp and chmod g+w alone is shared from
// its owner's next run on: the run gives the lock file the same group and
// bits, and the group's members can then take it.
TEST_F(Hostile, TheLockFollowsTheStoresGroup) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run as two users";
  ASSERT_TRUE(NewStoreDir(kAlice.uid, kGroup, 0775));
  ASSERT_EQ(RunAs(kAlice, "before", 022).status, 0);
  ASSERT_EQ(chown(StoreFile().c_str(), kAlice.uid, kGroup), 0);
  ASSERT_EQ(chmod(StoreFile().c_str(), 0664), 0);
  ASSERT_EQ(RunAs(kAlice, "shares", 022).status, 0);
  struct stat lock = StatOf(m_storeDir + "/" + kLockName);
  EXPECT_EQ(lock.st_gid, kGroup);
  EXPECT_EQ(lock.st_mode & 07777, 0660u);
  Outcome o = RunAs(kBob, "joins", 022);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("before") && Stamped("shares") && Stamped("joins"));
}

// Folders that a run as root makes in a user's home, with the store in
// them, are the user's, so that the user can still use them (sudo keeps the
// caller's HOME on many systems).
TEST_F(Hostile, RootMakesAUsersFoldersTheUsers) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  const std::string home = m_baseDir + "/home";
  ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(chown(home.c_str(), Nobody().pw_uid, Nobody().pw_gid), 0);
  RunOptions options;
  options.setEnv = {{"HOME", home}};
  options.unsetEnv = {"MIRVO_REGISTRY_DIR", "XDG_STATE_HOME"};
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  ASSERT_EQ(o.status, 0) << o.err;
  std::string path = home;
  for (const char* part : {"/.local", "/state", "/mirvo", "/registry"}) {
    path += part;
    struct stat st = StatOf(path);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(st.st_uid, Nobody().pw_uid) << path;
    EXPECT_EQ(st.st_gid, Nobody().pw_gid) << path;
  }
  for (const char* file : {kFileName, kLockName})
    EXPECT_EQ(StatOf(path + "/" + file).st_uid, Nobody().pw_uid) << file;
  options.unprivileged = true;
  o = RunCommand({MIRVO_EXE, "Mine"}, options);
  EXPECT_EQ(o.status, 0) << o.err;
}

// The framework starts where there is no /proc, as in a bare chroot: the
// command line comes from the process's own arguments.
TEST_F(Hostile, RunsWithoutProc) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, for a mount namespace";
  if (AddressSanitized()) GTEST_SKIP() << "AddressSanitizer needs /proc";
  RunOptions options;
  options.prepare = [] {
    return OwnMountsAt("/proc") &&
           mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
  };
  Outcome o = RunCommand({MIRVO_EXE, "No proc"}, options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("No proc"));
}

// A run holds three descriptors beyond the standard three; with fewer it
// says that too many files are open, and the store stays as it was. (The
// dynamic loader needs one of its own at start, so the table starts at 4.)
TEST_F(Hostile, FewDescriptors) {
  const std::string store = StoreWithValues(10);
  for (rlim_t limit : {4, 5}) {
    WriteFile(StoreFile(), store);
    RunOptions options;
    options.openFilesLimit = limit;
    Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
    EXPECT_EQ(o.status, 2) << limit;
    EXPECT_EQ(o.err, ErrorLine(4, "The system cannot open the file.",
                               "open " + StoreFile() + ": Too many open files"))
        << limit;
    EXPECT_TRUE(ReadFile(StoreFile()) == store) << limit;
  }
  RunOptions options;
  options.openFilesLimit = 6;
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(Stamped("Build"));
}

// Starts a child that takes `lock` (a function of the open directory) and
// holds it until it is killed, or for `seconds` when that is not 0.
// Returns its pid once it holds what it could get; *got receives what the
// child reports.
pid_t StartHolder(const std::function<char()>& lock, unsigned seconds,
                  char* got) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    char c = lock();
    if (write(ready[1], &c, 1) != 1) _exit(1);
    if (seconds)
      sleep(seconds);
    else
      pause();
    _exit(0);
  }
  close(ready[1]);
  if (read(ready[0], got, 1) != 1) *got = '?';
  close(ready[0]);
  return pid;
}

// Someone who may only read the store can hold no lock that stops a run:
// neither a lock on the store directory nor one on the lock file, which
// that user cannot even open.
TEST_F(Hostile, AReaderCannotStopTheStore) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to run the reader as nobody";
  ASSERT_EQ(RunCommand({MIRVO_EXE, "First"}).status, 0);
  const std::string dir = m_storeDir, lockFile = m_storeDir + "/" + kLockName;
  char got;
  pid_t reader = StartHolder(
      [&] {
        if (setgid(Nobody().pw_gid) != 0 || setuid(Nobody().pw_uid) != 0)
          return 'u';
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (dirFd < 0 || flock(dirFd, LOCK_EX) != 0) return 'd';
        int fd = open(lockFile.c_str(), O_RDONLY);
        if (fd < 0) return 'r';  // the lock file does not open for a reader
        struct flock whole = {};
        whole.l_type = F_RDLCK;
        whole.l_whence = SEEK_SET;
        return fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 'L' : 'r';
      },
      0, &got);
  ASSERT_GT(reader, 0);
  EXPECT_EQ(got, 'r');
  Outcome o = RunCommand({MIRVO_EXE, "Build"});
  kill(reader, SIGKILL);
  WaitFor(reader);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(Stamped("Build"));
}

// Takes the store's write lock the way a run does.
char TakeStoreLock(const std::string& lockFile) {
  int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fd >= 0 && fcntl(fd, F_OFD_SETLK, &whole) == 0 ? 'L' : '-';
}

// A run that finds the lock held says once that it waits, naming the
// store's file; when the holder lets go it stores its stamp, and when the
// holder never does (hung, or stopped) it gives up after a minute with
// ERROR_LOCK_VIOLATION, the store as it was.
TEST_F(Hostile, AHeldLockIsWaitedForThenGivenUp) {
  const std::string store = StoreWithValues(3);
  WriteFile(StoreFile(), store);
  const std::string lockFile = m_storeDir + "/" + kLockName;
  const std::string waiting =
      "mirvo: waiting for another process using " + StoreFile() + "\n";
  char got;
  pid_t holder = StartHolder([&] { return TakeStoreLock(lockFile); }, 3, &got);
  ASSERT_EQ(got, 'L');
  Outcome o = RunCommand({MIRVO_EXE, "Patient"});
  WaitFor(holder);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, waiting);
  EXPECT_TRUE(Stamped("Patient"));

  WriteFile(StoreFile(), store);
  holder = StartHolder([&] { return TakeStoreLock(lockFile); }, 0, &got);
  ASSERT_EQ(got, 'L');
  o = RunCommand({MIRVO_EXE, "Build"});
  kill(holder, SIGKILL);
  WaitFor(holder);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, waiting + ErrorLine(33,
                                       "The process cannot access the file "
                                       "because another process has locked "
                                       "a portion of the file.",
                                       "lock " + lockFile +
                                           ": another process has held it for "
                                           "a minute; the store is as it "
                                           "was"));
  EXPECT_TRUE(ReadFile(StoreFile()) == store);
}

// A run reads the store once without the lock, to find its key, and again
// under it. When another writer changes the file in between, the run sees
// the change and edits the file as it is then: no value is lost, and no
// edit lands where the old file had its lines, whether the change kept the
// file's size or not.
TEST_F(Hostile, AChangeBetweenTheTwoReadsIsSeen) {
  const std::string key =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo]"
      "\r\n";
  const std::string build = "\"Build\"=\"01/01/01 00:00:00\"\r\n";
  const std::string other = "\"Other\"=\"02/02/02 00:00:00\"\r\n";
  // What the other writer sets Other to: the same size.
  const std::string newer = "\"Other\"=\"04/04/04 00:00:00\"\r\n";
  const struct {
    const char* label;
    std::string changed;  // what the other writer leaves
  } cases[] = {
      {"same size, lines swapped", key + newer + build + "\r\n"},
      {"grown",
       key + "\"Added\"=\"03/03/03 00:00:00\"\r\n" + newer + build + "\r\n"},
  };
  const std::string lockFile = m_storeDir + "/" + kLockName;
  for (const auto& c : cases) {
    WriteFile(StoreFile(), key + build + other + "\r\n");
    char got;
    pid_t holder =
        StartHolder([&] { return TakeStoreLock(lockFile); }, 0, &got);
    ASSERT_EQ(got, 'L') << c.label;
    int errors;
    pid_t run = StartReadingErrors({MIRVO_EXE, "Build"}, &errors);
    // The notice comes once the run has read the file and waits for the
    // lock.
    char notice[4096];
    ssize_t n = read(errors, notice, sizeof notice);
    ASSERT_GT(n, 0) << c.label;
    WriteFile(StoreFile(), c.changed);
    kill(holder, SIGKILL);
    WaitFor(holder);
    EXPECT_EQ(WaitFor(run), 0) << c.label;
    close(errors);
    const std::string after = ReadFile(StoreFile());
    EXPECT_TRUE(Stamped("Build")) << c.label << ":\n" << after;
    EXPECT_NE(after.find(newer), std::string::npos) << c.label << ":\n"
                                                    << after;
    EXPECT_EQ(after.find(build), std::string::npos) << c.label;
    if (c.changed.find("Added") != std::string::npos) {
      EXPECT_NE(after.find("\"Added\"=\"03/03/03 00:00:00\""),
                std::string::npos)
          << c.label;
    }
  }
}

// With no directory in the environment the store goes below the account's
// home from /etc/passwd, whose lines a run reads past when they are cut
// short or belong to another account; with no /etc/passwd there is none.
TEST_F(Hostile, PasswordLinesCutShortArePassedOver) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, for a mount namespace";
  // /etc/passwd is replaced for the run alone, which takes a root mount
  // whose propagation the run can make private.
  if (!IsMountPoint("/"))
    GTEST_SKIP() << "/ is no mount point here (a chroot): /etc/passwd "
                    "cannot be replaced for one run alone";
  const std::string home = m_baseDir + "/home";
  const std::string passwd = m_baseDir + "/passwd";
  WriteFile(passwd,
            "no fields at all\n"
            "one:field\n"
            "other:x:1:1:other:/nonexistent:/bin/sh\n"
            "root:x:0:0\n"
            "root:x:0:0:gecos\n"
            "root:x:0:0:root:" +
                home + ":/bin/sh\n");
  RunOptions options;
  options.setEnv = {{"HOME", ""}};
  options.unsetEnv = {"MIRVO_REGISTRY_DIR", "XDG_STATE_HOME"};
  options.prepare = [&] {
    return OwnMountsAt("/etc/passwd") &&
           mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0;
  };
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasStamp(
      home + "/.local/state/mirvo/registry/HKEY_LOCAL_MACHINE.reg", "Build"));

  // A system with no /etc/passwd at all, as a bare container may be, gives
  // no home: the run says to name a directory.
  options.prepare = [&] {
    return OwnMountsAt("/etc") &&
           mount("none", "/etc", "tmpfs", 0, nullptr) == 0;
  };
  o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, ErrorLine(ERROR_PATH_NOT_FOUND,
                             "The system cannot find the path specified.",
                             "find the store directory, "
                             "${XDG_STATE_HOME:-$HOME/.local/state}/mirvo/"
                             "registry or $MIRVO_REGISTRY_DIR: none of "
                             "MIRVO_REGISTRY_DIR, XDG_STATE_HOME and HOME is "
                             "set, and the account has no home directory; set "
                             "one of them"));
}

// A run started with standard input, output or error closed opens them on
// /dev/null before anything else, so that no file of the store takes their
// numbers: the waiting notice, printed while the store's files are open,
// lands in no store file, and the stamp is stored.
TEST_F(Hostile, ClosedStandardDescriptors) {
  const std::string lockFile = m_storeDir + "/" + kLockName;
  const std::vector<std::vector<int>> closings = {
      {0}, {1}, {2}, {1, 2}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    std::string label = "closed:";
    for (int fd : closed) label += " " + std::to_string(fd);
    WriteFile(StoreFile(), StoreWithValues(3));
    char got;
    pid_t holder =
        StartHolder([&] { return TakeStoreLock(lockFile); }, 2, &got);
    ASSERT_EQ(got, 'L') << label;
    RunOptions options;
    options.closeDescriptors = closed;
    Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
    WaitFor(holder);
    EXPECT_EQ(o.status, 0) << label << ": " << o.err;
    EXPECT_EQ(ReadFile(lockFile), "") << label;
    EXPECT_TRUE(Stamped("Build")) << label;
    EXPECT_EQ(ReadFile(StoreFile()).find("waiting"), std::string::npos)
        << label;
    EXPECT_EQ(ListDir(m_storeDir), kStoreFiles) << label;
  }
}

// The reader started with standard output closed answers by its status
// alone: what it shows goes to /dev/null, which takes writes, and it says
// no failure.
TEST_F(Hostile, TheReaderWithStandardOutputClosed) {
  WriteFile(StoreFile(), StoreWithValues(3));
  RunOptions options;
  options.closeDescriptors = {1};
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {MIRVO_SHOW_EXE, "Old1"},
           {MIRVO_SHOW_EXE, "--json"},
           {MIRVO_SHOW_EXE, "--check", "-c", "1d", "Old1"}}) {
    Outcome o = RunCommand(args, options);
    EXPECT_EQ(o.status, args[1] == "--check" ? 2 : 0) << args[1];
    EXPECT_EQ(o.err, "") << args[1];
  }
}

// A closed standard descriptor that /dev/null cannot fill (here a /dev of
// its own without it): the run stores nothing, rather than let the store's
// files take that number, and says so on standard error.
TEST_F(Hostile, AClosedDescriptorWithNoDevNull) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, for a mount namespace";
  WriteFile(StoreFile(), StoreWithValues(3));
  const std::string before = ReadFile(StoreFile());
  RunOptions options;
  options.closeDescriptors = {1};
  options.prepare = [] {
    return OwnMountsAt("/dev") &&
           mount("none", "/dev", "tmpfs", 0, nullptr) == 0;
  };
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "Fatal Error: MFC initialization failed\n");
  EXPECT_TRUE(ReadFile(StoreFile()) == before);
  EXPECT_EQ(ListDir(m_storeDir), std::vector<std::string>{kFileName});
}

// The waiting notice is one write of one whole line, so that the notices
// of runs waiting at once never cut into each other.
TEST_F(Hostile, TheWaitingNoticeIsOneWrite) {
  WriteFile(StoreFile(), StoreWithValues(3));
  const std::string lockFile = m_storeDir + "/" + kLockName;
  const std::string trace = m_baseDir + "/trace";
  char got;
  pid_t holder = StartHolder([&] { return TakeStoreLock(lockFile); }, 2, &got);
  ASSERT_EQ(got, 'L');
  RunOptions options;
  options.setEnv = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  Outcome o = RunCommand({"/usr/bin/strace", "-o", trace, "-s", "4096", "-e",
                          "trace=write", MIRVO_EXE, "Patient"},
                         options);
  WaitFor(holder);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> writes;  // the writes to standard error
  std::istringstream lines(ReadFile(trace));
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("write(2, ", 0) == 0) writes.push_back(line);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_NE(writes[0].find("\"mirvo: waiting for another process using " +
                           StoreFile() + "\\n\""),
            std::string::npos)
      << writes[0];
}

// Whatever stands in the store's way is named, with the system's words and
// what to do, instead of a general I/O failure; what stands there stays.
TEST_F(Hostile, FailuresNameTheirReason) {
  const std::string store = StoreWithValues(3);
  const std::string temp = m_storeDir + "/" + kTempName;
  const std::string lock = m_storeDir + "/" + kLockName;
  struct Case {
    const char* label;
    std::function<void()> plant;
    long code;
    const char* reason;
    std::string detail;
    std::string name = "Build";
    std::string dir = "";  // MIRVO_REGISTRY_DIR, when not the store's
  } cases[] = {
      {"a socket in the store file's place",
       [&] {
         int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         struct sockaddr_un addr = {};
         addr.sun_family = AF_UNIX;
         snprintf(addr.sun_path, sizeof addr.sun_path, "%s",
                  StoreFile().c_str());
         ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr),
                   0);
         close(fd);
       },
       5, "Access is denied.",
       "open " + StoreFile() + ": it is a socket, not a regular file"},
      {"a FIFO in the store file's place",
       [&] { ASSERT_EQ(mkfifo(StoreFile().c_str(), 0644), 0); }, 5,
       "Access is denied.",
       "open " + StoreFile() + ": it is a FIFO, not a regular file"},
      {"a directory in the lock file's place",
       [&] { ASSERT_EQ(mkdir(lock.c_str(), 0755), 0); }, 5, "Access is denied.",
       "open " + lock + ": it is a directory, not a regular file"},
      {"links that name each other on the way to the store",
       [&] {
         ASSERT_EQ(symlink("loop-b", (m_baseDir + "/loop-a").c_str()), 0);
         ASSERT_EQ(symlink("loop-a", (m_baseDir + "/loop-b").c_str()), 0);
       },
       1921, "The name of the file cannot be resolved by the system.",
       "open the store directory of " + m_baseDir +
           "/loop-a/store/HKEY_LOCAL_MACHINE.reg: Too many levels of symbolic "
           "links",
       "Build", m_baseDir + "/loop-a/store"},
      // A line break in the path is shown as '?', so that the report stays
      // one line.
      {"a line break in the store directory's path",
       [&] { WriteFile(m_baseDir + "/line\nbreak", ""); }, 3,
       "The system cannot find the path specified.",
       "open the store directory of " + m_baseDir +
           "/line?break/store/HKEY_LOCAL_MACHINE.reg: Not a directory",
       "Build", m_baseDir + "/line\nbreak/store"},
      {"a value name longer than a name may be",
       [&] { WriteFile(StoreFile(), store); }, 87,
       "The parameter is incorrect.",
       "set a value in " + StoreFile() +
           ": the value name holds 16384 characters, more than the 16383 a "
           "name may hold",
       std::string(16384, 'n')},
      // A path longer than the system takes, and than a message holds: the
      // line is cut where its fixed room ends, and stays one line.
      {"a store path longer than a message holds", [] {}, 206,
       "The filename or extension is too long.",
       ("open the store directory of " + m_baseDir + "/" +
        std::string(13000, 'd') + "/HKEY_LOCAL_MACHINE.reg: File name too long")
           .substr(0, 3 * 4096 - 1),
       "Build", m_baseDir + "/" + std::string(13000, 'd')},
      {"a store directory named with a slash at its end",
       [&] { ASSERT_EQ(mkfifo(StoreFile().c_str(), 0644), 0); }, 5,
       "Access is denied.",
       "open " + StoreFile() + ": it is a FIFO, not a regular file", "Build",
       m_storeDir + "/"},
      {"a directory in the temporary file's place",
       [&] {
         WriteFile(StoreFile(), store);
         ASSERT_EQ(mkdir(temp.c_str(), 0755), 0);
       },
       80, "The file exists.",
       "create " + temp +
           ": it is a directory, not a regular file; remove it to let the "
           "store be written"},
  };
  for (const Case& c : cases) {
    RemoveTree(m_storeDir);
    ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
    c.plant();
    const struct stat before = StatOf(StoreFile());
    RunOptions options;
    if (!c.dir.empty()) options.setEnv = {{"MIRVO_REGISTRY_DIR", c.dir}};
    Outcome o = RunCommand({MIRVO_EXE, c.name}, options);
    EXPECT_EQ(o.status, 2) << c.label;
    EXPECT_EQ(o.err, ErrorLine(c.code, c.reason, c.detail)) << c.label;
    EXPECT_EQ(StatOf(StoreFile()).st_mode, before.st_mode) << c.label;
  }
  EXPECT_TRUE(S_ISDIR(StatOf(temp).st_mode));
  EXPECT_TRUE(ReadFile(StoreFile()) == store);
}

// A device in the store file's place, as an administrator may leave to
// throw the stamps away (cp -a /dev/null), is refused and left as it is,
// whether it is a character or a block device.
TEST_F(Hostile, ADeviceInTheStoreFilesPlace) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to make device nodes";
  for (mode_t kind : {S_IFCHR, S_IFBLK}) {
    RemoveTree(m_storeDir);
    ASSERT_EQ(mkdir(m_storeDir.c_str(), 0755), 0);
    // /dev/null's numbers, and the first loop device's.
    const dev_t device = kind == S_IFCHR ? makedev(1, 3) : makedev(7, 0);
    if (mknod(StoreFile().c_str(), kind | 0666, device) != 0)
      GTEST_SKIP() << "no device nodes here: " << strerror(errno);
    const int fd = open(StoreFile().c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) GTEST_SKIP() << "no such device here: " << strerror(errno);
    close(fd);
    Outcome o = RunCommand({MIRVO_EXE, "Build"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, ErrorLine(5, "Access is denied.",
                               "open " + StoreFile() +
                                   ": it is a device, not a regular file"));
    const struct stat st = StatOf(StoreFile());
    EXPECT_EQ(st.st_mode & S_IFMT, kind);
    EXPECT_EQ(st.st_rdev, device);
  }
}

// A store file that is a mount point, as containers often mount single
// files, cannot be replaced: the run says so and what to do instead.
TEST_F(Hostile, AStoreFileThatIsAMountPoint) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, for a mount namespace";
  const std::string store = StoreWithValues(3);
  const std::string mounted = m_baseDir + "/mounted.reg";
  WriteFile(StoreFile(), store);
  WriteFile(mounted, store);
  RunOptions options;
  options.prepare = [&] {
    return OwnMountsAt(StoreFile()) &&
           mount(mounted.c_str(), StoreFile().c_str(), nullptr, MS_BIND,
                 nullptr) == 0;
  };
  Outcome o = RunCommand({MIRVO_EXE, "Build"}, options);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, ErrorLine(170, "The requested resource is in use.",
                             "replace " + StoreFile() +
                                 ": Device or resource busy; it is a mount "
                                 "point, which cannot be replaced: mount its "
                                 "directory instead"));
  EXPECT_TRUE(ReadFile(mounted) == store);
  EXPECT_EQ(ListDir(m_storeDir), kStoreFiles);
}

// A disk that fills while the new file is written: error 112, named, and
// the store as it was.
TEST_F(Hostile, AFullDiskIsReported) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, for a mount namespace";
  const std::string store = StoreWithValues(2000);  // about 64 KB
  RunOptions options;
  options.prepare = [&] {
    const std::string size = "size=" + std::to_string(store.size() + 8192);
    if (!OwnMountsAt(m_storeDir) ||
        mount("tmpfs", m_storeDir.c_str(), "tmpfs", 0, size.c_str()) != 0)
      return false;
    WriteFile(StoreFile(), store);
    return ReadFile(StoreFile()) == store;
  };
  // The store is compared inside the namespace, where the mount is seen.
  const std::string expected = m_baseDir + "/expected";
  WriteFile(expected, store);
  Outcome o = RunCommand({"/bin/sh", "-c",
                          std::string(MIRVO_EXE) +
                              " Build; s=$?; cmp -s \"$0\" \"$1\"; echo $s $?",
                          StoreFile(), expected},
                         options);
  EXPECT_EQ(o.out, "2 0\n") << "status, and 0 when the store is as it was";
  EXPECT_EQ(o.err, ErrorLine(112, "There is not enough space on the disk.",
                             "write " + StoreFile() +
                                 ".tmp: No space left on device"));
}

// A failing run whose standard error no one reads (a closed pipe) still
// ends with status 2, not killed by SIGPIPE.
TEST_F(Hostile, AReportNoOneReadsStillEndsInStatusTwo) {
  WriteFile(StoreFile(), "not a registry file");
  RunOptions options;
  options.unreadErrors = true;
  EXPECT_EQ(RunCommand({MIRVO_EXE, "Build"}, options).status, 2);
}

// Creating the project key adds its lines and leaves every other byte as
// it was: comments, LF line ends, continued hex lines; so does giving a key
// known only as a parent a line of its own.
TEST_F(Hostile, CreatingKeysKeepsEveryOtherByte) {
  const std::string stamp = R"("\d\d/\d\d/\d\d \d\d:\d\d:\d\d")";
  struct Case {
    const char* label;
    std::string text, added;
  } cases[] = {
      {"no project key yet",
       "REGEDIT4\n; my notes\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
       "\"bin\"=hex:01,\\\n  02\n",
       R"(
\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\]

\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\]

\[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo\]
"Build"=)" +
           stamp + "\n\n"},
      {"the project key known only as a parent",
       "REGEDIT4\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo\\Child]\r\n",
       "\r\n\\[HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Orvane\\\\Projects\\\\Mirvo\\]"
       "\r\n\"Build\"=" +
           stamp + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    WriteFile(StoreFile(), c.text);
    Outcome o = RunCommand({MIRVO_EXE, "Build"});
    ASSERT_EQ(o.status, 0) << c.label << ": " << o.err;
    const std::string after = ReadFile(StoreFile());
    ASSERT_EQ(after.substr(0, c.text.size()), c.text) << c.label;
    EXPECT_TRUE(
        std::regex_match(after.substr(c.text.size()), std::regex(c.added)))
        << c.label << ":\n"
        << after;
  }
}

}  // namespace
}  // namespace mirvo_test
