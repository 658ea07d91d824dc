#include "registry/registry_key.h"

#include "support/temp_store.h"

namespace mirvo_test {
namespace {

using RegistryKey = TempStore;

// Without an open key, or without a root, nothing reaches the registry: the
// store is not even created.
TEST_F(RegistryKey, RefusesWithoutAKey) {
  CRegistryKey key;
  CRegStatus status = key.SetValue("data", "Build");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.Code(), ERROR_INVALID_HANDLE);

  status = key.Create(nullptr, "SOFTWARE\\Orvane");
  EXPECT_FALSE(status);
  EXPECT_EQ(status.Code(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(key.Handle(), nullptr);
  EXPECT_TRUE(StoreUntouched());
}

// After Close, the key is gone for SetValue, and a second Close is harmless.
TEST_F(RegistryKey, CloseEndsTheKey) {
  CRegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane"));
  HKEY handle = key.Handle();
  ASSERT_NE(handle, nullptr);
  key.Close();
  EXPECT_EQ(key.Handle(), nullptr);
  EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
  key.Close();
  EXPECT_EQ(key.SetValue("data", "Build").Code(), ERROR_INVALID_HANDLE);
  HKEY reopened = OpenKey("SOFTWARE\\Orvane");
  EXPECT_EQ(ValueNames(reopened), "");
  RegCloseKey(reopened);
}

// Destroying an open key releases its handle.
TEST_F(RegistryKey, DestructionCloses) {
  HKEY handle;
  {
    CRegistryKey key;
    ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE"));
    handle = key.Handle();
  }
  EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
}

// A stamp is stored as 18 bytes of REG_SZ: its text and terminating zero;
// an empty name stores the unnamed value.
TEST_F(RegistryKey, SetValueStoresTextWithItsZero) {
  CRegistryKey key;
  ASSERT_TRUE(key.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Orvane"));
  ASSERT_TRUE(key.SetValue("11/07/04 10:31:46", "Build"));
  ASSERT_TRUE(key.SetValue("default", ""));
  EXPECT_TRUE(HasValue(key.Handle(), "Build", REG_SZ, Sz("11/07/04 10:31:46")));
  EXPECT_TRUE(HasValue(key.Handle(), nullptr, REG_SZ, Sz("default")));
  DWORD size = 0;
  RegQueryValueExA(key.Handle(), "Build", nullptr, nullptr, nullptr, &size);
  EXPECT_EQ(size, 18u);
}

// A refused path leaves the object closed, with the registry's reason.
TEST_F(RegistryKey, FailedCreateStaysClosed) {
  CRegistryKey key;
  CRegStatus status = key.Create(HKEY_LOCAL_MACHINE, "\\SOFTWARE");
  EXPECT_EQ(status.Code(), ERROR_BAD_PATHNAME);
  EXPECT_EQ(key.Handle(), nullptr);
}

}  // namespace
}  // namespace mirvo_test
