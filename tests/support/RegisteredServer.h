// A test that runs with the built server registered in a registry of its own, in the test's
// folder. Needs VELMORA_SERVER_LIBRARY, the path of the built library.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/support/ServerLibrary.h"
#include "tests/support/TempDir.h"

namespace velmora {

class RegisteredServerTest : public TempDirTest {
 protected:
  void SetUp() override {
    setenv("VELMORA_REGISTRY", dir.file("registry.reg").c_str(), 1);
    ServerLibrary server(VELMORA_SERVER_LIBRARY);
    ASSERT_TRUE(server.loaded());
    ASSERT_EQ(server.registerServer(), S_OK);
  }
  void TearDown() override { unsetenv("VELMORA_REGISTRY"); }
};

}  // namespace velmora
