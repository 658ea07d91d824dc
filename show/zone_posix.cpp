#include "show/zone_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/reg_store_posix.h"

namespace mirvo {

namespace {

// The largest file taken for a zone file; the biggest real one is a few
// kilobytes, and anything this large is something else.
constexpr size_t kMaxZoneFile = 1 << 20;

// Where the C library looks for zones that TZ names by a relative name.
constexpr char kZoneDir[] = "/usr/share/zoneinfo";
// The zone used when TZ is unset.
constexpr char kDefaultZoneFile[] = "/etc/localtime";

// Reads the regular file at `path`, up to kMaxZoneFile bytes, into *data.
// False for anything else: no such file, a directory, a device, a FIFO or
// socket (opened without waiting for a writer, then refused), or a file
// too big; and false, with *failure filled in, for a file that is there
// but could not be opened or read.
bool ReadZoneFile(const char* path, std::string* data,
                  ZoneFileFailure* failure) {
  int fd = -1;
  // Closes the file, when open, and records why it could not be read.
  const auto failed = [&](const char* step, int error) {
    if (fd >= 0) close(fd);
    failure->error = error;
    failure->step = std::string(step) + " " + path;
    return false;
  };
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Not there, under any of the names a TZ value may take.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ||
        errno == ELOOP)
      return false;
    return failed("open", errno);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) return failed("fstat", errno);
  bool ok =
      S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kMaxZoneFile);
  std::string content;
  if (ok) {
    // One byte past its size, to tell a file that grew since fstat.
    content.resize(static_cast<size_t>(st.st_size) + 1);
    size_t length = 0;
    while (length < content.size()) {
      const ssize_t n = read(fd, &content[length], content.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed("read", errno);
      if (n == 0) break;
      length += static_cast<size_t>(n);
    }
    ok = ok && length <= static_cast<size_t>(st.st_size);
    content.resize(length);
  }
  close(fd);
  if (ok) *data = std::move(content);
  return ok;
}

bool LoadZoneFile(const char* path, Zone* zone, ZoneFileFailure* failure) {
  std::string data;
  return ReadZoneFile(path, &data, failure) && ParseTzif(data, zone);
}

}  // namespace

bool LoadZoneFromTz(const char* tz, Zone* zone, ZoneFileFailure* failure) {
  ZoneFileFailure unwanted;
  if (!failure) failure = &unwanted;
  *failure = ZoneFileFailure();
  if (!tz) {
    if (LoadZoneFile(kDefaultZoneFile, zone, failure)) return true;
    *zone = Zone();
    return false;
  }
  if (*tz == ':') ++tz;
  // Empty, or only the colon: UTC, by name.
  if (*tz == '\0') {
    *zone = Zone();
    return true;
  }
  std::string path;
  if (*tz == '/') {
    path = tz;
  } else {
    // TZDIR when set and not empty, as glibc reads it; the dynamic loader
    // drops it from the environment of a set-user-ID program.
    const char* dir = getenv("TZDIR");
    path = dir && *dir ? dir : kZoneDir;
    path += '/';
    path += tz;
  }
  if (LoadZoneFile(path.c_str(), zone, failure)) return true;
  ZoneRule rule;
  if (ParsePosixTz(tz, &rule)) {
    // A TZ string names its zone whole, whatever a file of that name did.
    *failure = ZoneFileFailure();
    zone->Set(rule.stdOffset, {}, rule, true);
    return true;
  }
  *zone = Zone();
  return false;
}

namespace {

struct LoadedZone {
  Zone zone;
  ZoneFileFailure failure;
};

const LoadedZone& Loaded() {
  static const LoadedZone loaded = [] {
    LoadedZone local;
    LoadZoneFromTz(getenv("TZ"), &local.zone, &local.failure);
    return local;
  }();
  return loaded;
}

}  // namespace

const Zone& LocalZone() { return Loaded().zone; }

long LocalZoneFailure(std::string* what) {
  const ZoneFileFailure& failure = Loaded().failure;
  if (failure.error == 0) return 0;
  *what = failure.step + ": " + strerror(failure.error);
  return ErrorFromErrno(failure.error);
}

}  // namespace mirvo
