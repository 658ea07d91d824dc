// CRegistryKey over the POSIX stand-in, whose handles are never reused, so
// that a handle's being closed can be seen from outside. (On Windows a
// closed handle's value may be handed out again, even inside the system's
// own calls, and closing it a second time is not safe.)
#include "registry/registry_key.h"
#include "support/temp_store.h"

namespace mirvo_test {
namespace {

using RegistryKey = TempStore;

// Creating again on an open object closes the key it held first, so that
// no handle is left behind.
TEST_F(RegistryKey, CreateAgainClosesTheKeyHeld) {
  CRegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  HKEY first = key.Handle();
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane"));
  EXPECT_NE(key.Handle(), first);
  EXPECT_EQ(RegCloseKey(first), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace mirvo_test
