#include "app/time_stamp.h"
#include "support/files_posix.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

VOID WINAPI FixedClock(LPSYSTEMTIME t) {
  *t = SYSTEMTIME{2004, 11, 0, 7, 10, 31, 46, 0};
}

using TimeStamp = TempStore;

// A store that cannot be used gives the registry's reason and no stamp.
TEST_F(TimeStamp, ReportsWhyItCouldNotStore) {
  WriteFile(m_storeDir, "a file where the store should be");
  CRegStatus status = WriteTimeStamp("Build", FixedClock);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.Code(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace mirvo_test
