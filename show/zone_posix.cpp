#include "show/zone_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
// too big.
bool ReadZoneFile(const char* path, std::string* data) {
  int fd;
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size <= static_cast<off_t>(kMaxZoneFile);
  std::string content;
  if (ok) {
    // One byte past its size, to tell a file that grew since fstat.
    content.resize(static_cast<size_t>(st.st_size) + 1);
    size_t length = 0;
    while (length < content.size()) {
      const ssize_t n = read(fd, &content[length], content.size() - length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      length += static_cast<size_t>(n);
    }
    ok = ok && length <= static_cast<size_t>(st.st_size);
    content.resize(length);
  }
  close(fd);
  if (ok) *data = std::move(content);
  return ok;
}

bool LoadZoneFile(const char* path, Zone* zone) {
  std::string data;
  return ReadZoneFile(path, &data) && ParseTzif(data, zone);
}

}  // namespace

bool LoadZoneFromTz(const char* tz, Zone* zone) {
  if (!tz) {
    if (LoadZoneFile(kDefaultZoneFile, zone)) return true;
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
  if (LoadZoneFile(path.c_str(), zone)) return true;
  ZoneRule rule;
  if (ParsePosixTz(tz, &rule)) {
    zone->Set(rule.stdOffset, {}, rule, true);
    return true;
  }
  *zone = Zone();
  return false;
}

const Zone& LocalZone() {
  static const Zone zone = [] {
    Zone local;
    LoadZoneFromTz(getenv("TZ"), &local);
    return local;
  }();
  return zone;
}

}  // namespace mirvo
