/*
 * Tests createInstanceFromLibrary, which makes an object straight from a server library path with
 * no registry and no CoInitialize. The first test walks through the refusals one by one. For each
 * it checks the result code, that the out pointer is set to null, and that the reason text names
 * the path or the cause. The second test creates an object twice, the second time from the library
 * already loaded, and checks that each object's release brings its count to zero.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "velmora/Identifiers.h"

#include "platform/LibraryInstance.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

const GUID kClassA = {
    0xFA4E0001u, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
const GUID kClassB = {
    0xFA4E0002u, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

TEST(LibraryInstanceTest, RefusalsNameTheLibraryAndLeaveOutNull) {
  TempDir dir;
  const std::string writable = dir.file("writable.so");
  writeFileBytes(writable, readFileBytes(FAKE_SERVER_A));
  // Mode 0666 lets group and others write the copy, so it is refused with E_ACCESSDENIED even
  // though its bytes are those of a working server.
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
  struct Case {
    std::string path;
    GUID clsid;
    HRESULT result;
    std::string inReason;
  } cases[] = {
      {"libvelmoracom.so", kClassA, E_ACCESSDENIED, "not absolute"},
      {writable, kClassA, E_ACCESSDENIED, writable},
      {dir.file("missing.so"), kClassA, CO_E_DLLNOTFOUND, "missing.so does not exist"},
      {FAKE_NOT_SERVER, kClassA, CO_E_ERRORINDLL, "has no DllGetClassObject"},
      {FAKE_SERVER_A, kClassB, CLASS_E_CLASSNOTAVAILABLE, FAKE_SERVER_A},
  };
  for (const Case& c : cases) {
    // Any non-null start value, so a null afterwards shows the call itself cleared out on failure.
    void* out = &dir;
    std::string why;
    EXPECT_EQ(createInstanceFromLibrary(c.path, c.clsid, IID_IUnknown, &out, &why), c.result)
        << c.path;
    EXPECT_EQ(out, nullptr) << c.path;
    EXPECT_NE(why.find(c.inReason), std::string::npos) << why;
  }
  EXPECT_EQ(createInstanceFromLibrary(FAKE_SERVER_A, kClassA, IID_IUnknown, nullptr), E_POINTER);
}

TEST(LibraryInstanceTest, CreatesWithoutRegistryOrInitialisation) {
  for (int round = 0; round < 2; ++round) {  // the second creation reuses the loaded library
    IUnknown* object = nullptr;
    // Preset to a non-empty text so that success is seen to clear the reason.
    std::string why = "stale";
    ASSERT_EQ(createInstanceFromLibrary(FAKE_SERVER_A, kClassA, IID_IUnknown,
                                        reinterpret_cast<void**>(&object), &why),
              S_OK);
    EXPECT_EQ(why, "");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Release(), 0u);
  }
}

}  // namespace
