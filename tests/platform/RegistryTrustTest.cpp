// Trust in the registry file and the libraries it names, judged by owner and mode bits (CI runs
// as root, which access checks let through), and registry updates through links.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "velmora/Identifiers.h"

#include "platform/ComRuntime.h"
#include "platform/Registry.h"
#include "platform/RegistryTrust.h"
#include "tests/platform/ScopedEnvironment.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TempDir.h"

using namespace velmora;

namespace {

const GUID kClassA = {
    0xFA4E0001u, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
const char kServerKeyA[] = "CLSID\\{FA4E0001-1234-5678-9ABC-DEF012345678}\\InprocServer32";
// A uid other than the test's own, used only when running as root, since only root can chown a
// file away.
constexpr uid_t kOtherUser = 12345;

// RTLD_NOLOAD makes dlopen only report whether the library is already mapped, without loading it;
// the extra reference is dropped at once.
bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

mode_t modeOf(const std::string& path) {
  struct stat status {};
  // lstat describes a link itself rather than its target; 0 stands for a path that does not exist.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// A copy of a fake server that the test may chmod and chown.
std::string copyServer(const std::string& to) {
  // copy_file throws if the destination exists, so each caller passes a fresh path.
  std::filesystem::copy_file(FAKE_SERVER_A, to);
  ::chmod(to.c_str(), 0755);
  return to;
}

class RegistryTrustTest : public TempDirTest {};

}  // namespace

// A registry file anyone could write named a library that was loaded into every creator (#14).
TEST_F(RegistryTrustTest, CreationRefusesWhatOthersCouldChange) {
  // Cases with changesOwner call chown and are skipped unless the process runs as root.
  struct Case {
    const char* name;
    bool changesOwner;
    // Given the case's folder and registry path, arranges the case and returns the library.
    std::function<std::string(const std::string&, const std::string&)> arrange;
    std::string reason;  // "" when the creation succeeds; "@" stands for the case's folder
  } cases[] = {
      {"registry file writable by others", false,
       [](const std::string&, const std::string& reg) {
         ::chmod(reg.c_str(), 0646);
         // 0646 gives write to others but not to group, while the next case's 0664 gives it to
         // group only; both meet the same refusal.
         return std::string(FAKE_SERVER_A);
       },
       "the registry file @/reg/registry.reg is writable by group or others"},
      {"registry file writable by group", false,
       [](const std::string&, const std::string& reg) {
         ::chmod(reg.c_str(), 0664);
         return std::string(FAKE_SERVER_A);
       },
       "the registry file @/reg/registry.reg is writable by group or others"},
      {"folder writable by others", false,
       [](const std::string& folder, const std::string&) {
         ::chmod((folder + "/reg").c_str(), 0757);
         // With 0757, others may create, remove or rename entries in the folder, so the registry
         // file could be swapped for another.
         return std::string(FAKE_SERVER_A);
       },
       "the folder @/reg of the registry file @/reg/registry.reg is writable by group or others "
       "and not sticky"},
      {"sticky folder writable by all", false,
       [](const std::string& folder, const std::string&) {
         ::chmod((folder + "/reg").c_str(), 01777);
         // The sticky bit keeps others from removing or renaming a file they do not own, so a
         // folder writable by all with 01777 is still accepted.
         return std::string(FAKE_SERVER_A);
       },
       ""},
      {"registry file of another user", true,
       [](const std::string&, const std::string& reg) {
         EXPECT_EQ(::chown(reg.c_str(), kOtherUser, -1), 0);
         return std::string(FAKE_SERVER_A);
       },
       "the registry file @/reg/registry.reg is owned by user 12345, neither the caller nor root"},
      {"folder of another user", true,
       [](const std::string& folder, const std::string&) {
         EXPECT_EQ(::chown((folder + "/reg").c_str(), kOtherUser, -1), 0);
         return std::string(FAKE_SERVER_A);
       },
       "the folder @/reg of the registry file @/reg/registry.reg is owned by user 12345, neither "
       "the caller nor root"},
      {"relative library path", false,
       [](const std::string&, const std::string&) { return std::string("libfake.so"); },
       "the server library path \"libfake.so\" is not absolute"},
      {"library writable by group or others", false,
       [](const std::string& folder, const std::string&) {
         // Copied into the case's folder so its mode and owner can change without touching the
         // shared fake server.
         const std::string library = copyServer(folder + "/lib.so");
         ::chmod(library.c_str(), 0775);
         return library;
       },
       "the server library @/lib.so is writable by group or others"},
      {"library of another user", true,
       [](const std::string& folder, const std::string&) {
         const std::string library = copyServer(folder + "/lib.so");
         EXPECT_EQ(::chown(library.c_str(), kOtherUser, -1), 0);
         return library;
       },
       "the server library @/lib.so is owned by user 12345, neither the caller nor root"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.changesOwner && ::geteuid() != 0) continue;  // only root can give files away
    // Each case runs in its own numbered folder, so a loosened mode or a changed owner cannot
    // carry over to the next case; skipped cases take no number.
    const std::string folder = dir.file(std::to_string(++number));
    const std::string registry = folder + "/reg/registry.reg";
    ScopedEnvironment variable("VELMORA_REGISTRY", registry);
    // Writing the key first creates the reg folder and the registry file with trusted modes, which
    // arrange then loosens.
    ASSERT_TRUE(registrySetDefaultValue(kServerKeyA, FAKE_SERVER_A));
    const std::string library = c.arrange(folder, registry);
    // Only cases that name another library rewrite the key; the others already point at the fake
    // server.
    if (library != FAKE_SERVER_A) {
      ASSERT_TRUE(registrySetDefaultValue(kServerKeyA, library));
    }
    std::string reason = c.reason;
    // Replaces every @ with the folder, e.g. with folder …/3 "the folder @/reg" becomes "the
    // folder …/3/reg".
    for (size_t at; (at = reason.find('@')) != std::string::npos;) reason.replace(at, 1, folder);

    ASSERT_GE(CoInitialize(nullptr), 0);
    // A library once loaded stays loaded; a refusal loads none.
    const bool loadedBefore = isLoaded(library);
    IUnknown* object = nullptr;
    const HRESULT result = CoCreateInstance(kClassA, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void**>(&object));
    EXPECT_EQ(result, reason.empty() ? S_OK : E_ACCESSDENIED);
    // On success this is expected to be empty, so no earlier case's reason may linger.
    EXPECT_EQ(lastCreationRefusal(), reason);
    EXPECT_EQ(object == nullptr, !reason.empty());
    if (object != nullptr) object->Release();
    if (!reason.empty()) {
      EXPECT_EQ(isLoaded(library), loadedBefore);
    }
    CoUninitialize();
  }
}

TEST_F(RegistryTrustTest, ARegistryReachedThroughALinkIsJudgedWhereItLies) {
  const std::string open = dir.file("open");
  // mkdir's mode is reduced by the umask, so chmod sets 0777 exactly.
  ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  writeFileBytes(open + "/registry.reg", "REGEDIT4\n\n");
  ::chmod((open + "/registry.reg").c_str(), 0644);
  // The link sits in the test's folder, but the file it leads to lies in a folder writable by all
  // and not sticky; the reason names that folder along with the path as given.
  ASSERT_EQ(::symlink((open + "/registry.reg").c_str(), dir.file("registry.reg").c_str()), 0);
  std::string why;
  EXPECT_FALSE(checkRegistryFileTrust(dir.file("registry.reg"), &why));
  EXPECT_EQ(why, "the folder " + open + " of the registry file " + dir.file("registry.reg") +
                     " is writable by group or others and not sticky");
  // A missing registry in such a folder could be planted there after the check.
  EXPECT_FALSE(checkRegistryFileTrust(open + "/missing/registry.reg"));
  // Neither missing nor deeper exists, yet the check passes, since the closest folder that does
  // exist is the test's own, not the open one.
  EXPECT_TRUE(checkRegistryFileTrust(dir.file("missing/deeper/registry.reg")));
}

TEST_F(RegistryTrustTest, RegistrationCreatesTheRegistryWithoutGroupOrOtherWrite) {
  ScopedEnvironment variable("VELMORA_REGISTRY", dir.file("a/b/registry.reg"));
  const mode_t previous = ::umask(0);  // the modes may not depend on it
  EXPECT_TRUE(registrySetDefaultValue("Key", "value"));
  ::umask(previous);
  // Even with umask 0 the folders come out 0755 and the file 0644, so write for group and others
  // is withheld without help from the umask.
  EXPECT_EQ(modeOf(dir.file("a")) & 07777, 0755u);
  EXPECT_EQ(modeOf(dir.file("a/b")) & 07777, 0755u);
  EXPECT_EQ(modeOf(dir.file("a/b/registry.reg")) & 07777, 0644u);
}

TEST_F(RegistryTrustTest, RegistrationToolRefusesWhatCreationWouldRefuse) {
  ScopedEnvironment variable("VELMORA_REGISTRY", dir.file("registry.reg"));
  const std::string library = copyServer(dir.file("lib.so"));
  ::chmod(library.c_str(), 0757);
  // The registration tool runs as its own process, so its refusal shows only through its exit code
  // and standard error.
  ProcessResult run = runProcess({REGSVR_PROGRAM, library});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, "velmora-regsvr: refusing to register " + library +
                                   ": the server library " + library +
                                   " is writable by group or others\n");
  // modeOf gives 0 for a missing path: the refused run created no registry file.
  EXPECT_EQ(modeOf(dir.file("registry.reg")), 0u);  // nothing written

  ::chmod(library.c_str(), 0755);
  writeFileBytes(dir.file("registry.reg"), "REGEDIT4\n\n");
  ::chmod(dir.file("registry.reg").c_str(), 0666);
  run = runProcess({REGSVR_PROGRAM, library});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.standardError, "velmora-regsvr: refusing to register " + library +
                                   ": the registry file " + dir.file("registry.reg") +
                                   " is writable by group or others\n");
  // The refused run left the file's contents as they were.
  EXPECT_EQ(readFileBytes(dir.file("registry.reg")), "REGEDIT4\n\n");

  ::chmod(dir.file("registry.reg").c_str(), 0644);
  // With both modes tightened, registration succeeds.
  EXPECT_EQ(runProcess({REGSVR_PROGRAM, library}).exitCode, 0);
}

// An update replaced a linked registry with a regular file (#14); a FIFO stalled it for good.
TEST_F(RegistryTrustTest, UpdatesGoThroughLinksAndNeverOntoSpecialFiles) {
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  // The link's target is relative, resolved against the link's own folder, and does not exist yet.
  ASSERT_EQ(::symlink("real/registry.reg", dir.file("link.reg").c_str()), 0);
  ScopedEnvironment variable("VELMORA_REGISTRY", dir.file("link.reg"));
  ASSERT_TRUE(registrySetDefaultValue("Key", "first"));  // a dangling link: made at its target
  ASSERT_TRUE(registrySetDefaultValue("Key", "second"));
  // After two updates link.reg is still a link and the data sits in real/registry.reg as a regular
  // 0644 file, so the update wrote through the link instead of replacing it.
  EXPECT_TRUE(S_ISLNK(modeOf(dir.file("link.reg"))));
  EXPECT_EQ(modeOf(dir.file("real/registry.reg")), S_IFREG | 0644u);
  std::string value;
  EXPECT_TRUE(registryGetDefaultValue("Key", value));
  EXPECT_EQ(value, "second");
  // Nothing besides the registry file is left in real by the updates.
  EXPECT_EQ(listDirectory(dir.file("real")), std::vector<std::string>{"registry.reg"});

  ASSERT_EQ(::mkfifo(dir.file("fifo.reg").c_str(), 0644), 0);
  ScopedEnvironment fifo("VELMORA_REGISTRY", dir.file("fifo.reg"));
  std::string why;
  EXPECT_FALSE(registrySetDefaultValue("Key", "value", &why));
  EXPECT_EQ(why, "registry file " + dir.file("fifo.reg") + " is not a regular file");
  // The FIFO is refused by its type and left in place.
  EXPECT_TRUE(S_ISFIFO(modeOf(dir.file("fifo.reg"))));
}
