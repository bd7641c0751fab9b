/*
 * Runs the registration tool as a child process against fake libraries and checks its exit code,
 * both output streams and the registry file it edits. Each test gets a temporary directory from
 * TempDirTest, and the fixture points VELMORA_REGISTRY at registry.reg inside it. The tool and the
 * in-process registry calls used for checking therefore read and write the same file. regsvr puts
 * the program before the given arguments and can run it from another directory. The cases cover
 * registering and unregistering, bare library names, failures, help and version, a malformed
 * registry and concurrent runs.
 */
#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "velmora/Version.h"

#include "platform/Registry.h"
#include "tests/platform/ScopedEnvironment.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

const char kClassA[] = "CLSID\\{FA4E0001-1234-5678-9ABC-DEF012345678}";
const char kClassB[] = "CLSID\\{FA4E0002-1234-5678-9ABC-DEF012345678}";

// Canonical path of a file, the form the tool reports and stores. realpath allocates the result,
// which free releases, and a path that cannot be resolved gives an empty string.
std::string resolved(const char* path) {
  const std::unique_ptr<char, decltype(&free)> full(realpath(path, nullptr), &free);
  return full ? full.get() : "";
}

class RegSvrTest : public TempDirTest {
 protected:
  ProcessResult regsvr(const std::vector<std::string>& arguments,
                       const std::string& workingDirectory = "") {
    std::vector<std::string> command{REGSVR_PROGRAM};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command, workingDirectory);
  }
  // A missing key yields "<absent>", so an expectation of an empty value cannot pass by accident.
  std::string defaultValue(const std::string& key) {
    std::string value;
    return registryGetDefaultValue(key, value) ? value : "<absent>";
  }

  // Initialized after the base class, whose dir it uses, and kept for the whole test, so every
  // tool run and registry call sees the same file.
  ScopedEnvironment registryVariable{"VELMORA_REGISTRY", dir.file("registry.reg")};
};

}  // namespace

TEST_F(RegSvrTest, RegistersAndUnregistersAServer) {
  // Seeded before registering, so the later byte check proves that unregistering removes only the
  // server's own keys.
  ASSERT_TRUE(registrySetDefaultValue("Unrelated", "kept"));
  const ProcessResult registered = regsvr({FAKE_SERVER_A});
  EXPECT_EQ(registered.exitCode, 0) << registered.standardError;
  EXPECT_EQ(registered.standardOutput,
            "registered " + resolved(FAKE_SERVER_A) + " in " + dir.file("registry.reg") + "\n");
  EXPECT_EQ(registered.standardError, "");
  EXPECT_EQ(defaultValue(std::string(kClassA) + "\\InprocServer32"), resolved(FAKE_SERVER_A));
  EXPECT_EQ(defaultValue("FakeServer1\\CLSID"), std::string(kClassA).substr(6));

  // Unregistration answers S_FALSE by design, which is success.
  const ProcessResult unregistered = regsvr({"-u", "-q", FAKE_SERVER_A});
  EXPECT_EQ(unregistered.exitCode, 0) << unregistered.standardError;
  EXPECT_EQ(unregistered.standardOutput, "");
  // With -q nothing goes to stdout. The file then holds only the seeded key, so the server's keys
  // were removed, not left empty.
  EXPECT_EQ(readFileBytes(dir.file("registry.reg")),
            "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Unrelated]\n@=\"kept\"\n\n");
}

TEST_F(RegSvrTest, LibraryNameWithoutSlashIsTakenFromTheCurrentDirectory) {
  const std::string library = FAKE_SERVER_B;
  // Splitting at the last slash runs the tool with the bare file name from the library's own
  // directory. The stored path must still be the full resolved one.
  const size_t slash = library.rfind('/');
  const ProcessResult result = regsvr({library.substr(slash + 1)}, library.substr(0, slash));
  EXPECT_EQ(result.exitCode, 0) << result.standardError;
  EXPECT_EQ(defaultValue(std::string(kClassB) + "\\InprocServer32"), resolved(FAKE_SERVER_B));
}

TEST_F(RegSvrTest, FailuresExitNonZeroWithAReason) {
  // A regular file that is no library, so its run gets past opening and fails at loading.
  writeFileBytes(dir.file("text.so"), "not a library");
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{}, 2, "usage: velmora-regsvr"},
      {{"-x", FAKE_SERVER_A}, 2, "unknown option -x"},
      {{FAKE_SERVER_A, FAKE_SERVER_B}, 2, "usage"},
      {{dir.file("missing.so")}, 1, "cannot open " + dir.file("missing.so") + ": No such file"},
      {{dir.path()}, 1, "is not a regular file"},
      {{dir.file("text.so")}, 1, "cannot load " + dir.file("text.so")},
      {{FAKE_NOT_SERVER}, 1, "is not a component server: it has no DllRegisterServer"},
      {{"-u", FAKE_NOT_SERVER}, 1, "it has no DllUnregisterServer"},
      {{FAKE_SERVER_FAILING},
       1,
       "DllRegisterServer of " FAKE_SERVER_FAILING
       " failed with 0x8000FFFF (Catastrophic failure)"},
  };
  for (const auto& c : cases) {
    // Every case must exit with its own code, state its reason somewhere in stderr and print
    // nothing on stdout.
    const ProcessResult result = regsvr(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
    EXPECT_NE(result.standardError.find(c.message), std::string::npos) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
  }
  EXPECT_EQ(readFileBytes(dir.file("registry.reg")), "");  // nothing was registered
}

// --help and --version answer on stdout and exit 0 even with a library given; an unknown option
// prints the usage on stderr and exits 2, also after -u.
TEST_F(RegSvrTest, HelpAndVersionGoToStandardOutput) {
  // "--" ends the options, so "--version" after it is taken as a library name and fails to open
  // with exit 1.
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string standardOutput;
    std::string errorStart;
  } cases[] = {
      {{"--help"}, 0, "usage: velmora-regsvr [-u] [-q] LIBRARY\n", ""},
      {{"-u", "-h", FAKE_SERVER_A}, 0, "usage: velmora-regsvr [-u] [-q] LIBRARY\n", ""},
      {{"--version"}, 0, "velmora-regsvr " VELMORA_VERSION "\n", ""},
      {{"-u", "--versions", FAKE_SERVER_A},
       2,
       "",
       "velmora-regsvr: unknown option --versions\nusage:"},
      {{"--", "--version"}, 1, "", "velmora-regsvr: cannot open --version"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = regsvr(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
    // Prefix match plus an emptiness check: an empty expectation demands an empty stream, while a
    // non-empty one fixes only its start.
    EXPECT_EQ(result.standardOutput.substr(0, c.standardOutput.size()), c.standardOutput);
    EXPECT_EQ(result.standardOutput.empty(), c.standardOutput.empty()) << result.standardOutput;
    EXPECT_EQ(result.standardError.substr(0, c.errorStart.size()), c.errorStart);
    EXPECT_EQ(result.standardError.empty(), c.errorStart.empty()) << result.standardError;
  }
  EXPECT_EQ(readFileBytes(dir.file("registry.reg")), "");  // nothing was registered
}

TEST_F(RegSvrTest, MalformedRegistryIsExplainedAndKept) {
  // Its third line holds a value with no key above it. The run must exit 1, name that line and
  // leave the file unchanged byte for byte.
  const std::string malformed = "REGEDIT4\n\n@=\"orphan\"\n";
  writeFileBytes(dir.file("registry.reg"), malformed);
  const ProcessResult result = regsvr({FAKE_SERVER_A});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.standardError.find("malformed (line 3: value line before the first key)"),
            std::string::npos)
      << result.standardError;
  EXPECT_EQ(readFileBytes(dir.file("registry.reg")), malformed);
}

// Two registrations started at the same moment, again and again: both servers end up
// registered and nothing else in the registry is lost.
TEST_F(RegSvrTest, ConcurrentRegistrationsLoseNothing) {
  const std::string unrelatedOnly = "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Unrelated]\n@=\"kept\"\n\n";
  // A hundred rounds make an interleaving that loses a write likely to show up, and ASSERT stops
  // at the first bad round.
  for (int round = 0; round < 100; ++round) {
    // Back to the unrelated key alone, so that every round writes every key anew.
    writeFileBytes(dir.file("registry.reg"), unrelatedOnly);
    // Both runs are started before either is waited for, so they overlap.
    const pid_t first = startQuietProcess({REGSVR_PROGRAM, FAKE_SERVER_A});
    const pid_t second = startQuietProcess({REGSVR_PROGRAM, FAKE_SERVER_B});
    ASSERT_EQ(waitForProcess(first), 0);
    ASSERT_EQ(waitForProcess(second), 0);
    ASSERT_EQ(defaultValue(std::string(kClassA) + "\\InprocServer32"), resolved(FAKE_SERVER_A));
    ASSERT_EQ(defaultValue(std::string(kClassB) + "\\InprocServer32"), resolved(FAKE_SERVER_B));
    ASSERT_EQ(defaultValue("FakeServer1\\CLSID"), std::string(kClassA).substr(6));
    ASSERT_EQ(defaultValue("FakeServer2\\CLSID"), std::string(kClassB).substr(6));
    ASSERT_EQ(defaultValue("Unrelated"), "kept");
  }
}
