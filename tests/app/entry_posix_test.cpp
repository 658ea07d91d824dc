#include <sys/stat.h>

#include "app/entry_fixture.h"
#include "support/files_posix.h"

namespace mirvo_test {
namespace {

// A stamp that cannot be stored: one line naming the key and the reason,
// status 2, and the value name, which may hold line breaks, not echoed.
TEST_F(Entry, StoreFailureIsReported) {
  ASSERT_EQ(mkdir(m_storeDir.c_str(), 0700), 0);
  WriteFile(StoreFile(), "not a registry file");
  EXPECT_EQ(Run({"mirvo", "evil\nname"}), 2);
  EXPECT_EQ(m_err,
            "mirvo: could not record the time stamp under "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\Projects\\Mirvo: The "
            "configuration registry database is corrupt. (error 1009; read " +
                StoreFile() +
                ": line 1: the first line is not REGEDIT4; the file is left as "
                "it was: move it away to start a new store)\n");
  EXPECT_EQ(m_out, "");
  EXPECT_EQ(ReadFile(StoreFile()), "not a registry file");
}

}  // namespace
}  // namespace mirvo_test
