// velmora-regsvr: registers a component server in the class registry (or removes it with -u) by
// calling the library's own DllRegisterServer / DllUnregisterServer.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "velmora/Types.h"
#include "velmora/Version.h"

#include "platform/LibraryHandle.h"
#include "platform/MessageText.h"
#include "platform/Registry.h"
#include "platform/RegistryTrust.h"

using namespace velmora;

namespace {

// Exit status for a failed stat, trust check, load, lookup or registration call; run and failure
// hand it back to main, which returns it.
constexpr int kExitFailure = 1;
// Exit status for bad command-line syntax, kept apart from the failure status so scripts can tell
// the two cases apart.
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: velmora-regsvr [-u] [-q] LIBRARY\n"
    "       velmora-regsvr --help | --version\n"
    "Registers the component server LIBRARY in the class registry, or removes it with -u,\n"
    "and says so on standard output unless -q is given.\n"
    "The registry is $VELMORA_REGISTRY, else ${XDG_CONFIG_HOME:-$HOME/.config}/velmora/"
    "registry.reg.\n";

using RegistrationFunction = HRESULT();

// Prints the message with the tool's prefix on standard error and returns the failure status, so
// every error path in run can end with a single return failure(...).
int failure(const std::string& message) {
  std::cerr << "velmora-regsvr: " << message << '\n';
  return kExitFailure;
}

// Formats the result as eight upper-case hex digits after 0x; a negative value shows as its
// unsigned bit pattern, e.g. -1 gives 0xFFFFFFFF. The buffer holds that in 11 bytes with the
// terminator.
std::string hexCode(HRESULT code) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// The library's absolute path with links resolved, as it records itself; as given when it has none.
std::string realPath(const std::string& path) {
  // realpath with a null buffer allocates the result, which the unique_ptr hands to free; on
  // failure it is null and the path is echoed unchanged.
  const std::unique_ptr<char, decltype(&free)> full(::realpath(path.c_str(), nullptr), &free);
  return full ? full.get() : path;
}

// Checks run from cheapest to riskiest: stat, regular-file test, the trust check (register only),
// then loading the library, finding the entry point and calling it. Any failure returns before the
// next step.
int run(const std::string& library, bool unregister, bool quiet) {
  struct stat status {};
  if (::stat(library.c_str(), &status) != 0)
    return failure("cannot open " + library + ": " + std::generic_category().message(errno));
  if (!S_ISREG(status.st_mode)) return failure(library + " is not a regular file");
  // Instance creation would refuse it later; say so now, before loading anything.
  std::string distrust;
  if (!unregister && !checkRegistrationTrust(library, &distrust))
    return failure("refusing to register " + library + ": " + distrust);
  // Without a slash dlopen would search the library path instead of the current directory.
  const std::string loadPath = library.find('/') == std::string::npos ? "./" + library : library;
  std::string loadError;
  const LibraryHandle handle = LibraryHandle::open(loadPath, &loadError);
  if (!handle.isOpen()) return failure("cannot load " + library + ": " + loadError);
  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  RegistrationFunction* entry = handle.find<RegistrationFunction>(entryName);
  if (entry == nullptr)
    return failure(library + " is not a component server: it has no " + entryName + " entry point");
  // The entry point runs inside this process, so whatever it writes to the registry is done before
  // the result is inspected.
  const HRESULT result = entry();
  // DllUnregisterServer answers S_FALSE by design; only negative results are failures.
  if (result < 0) {
    std::string message =
        std::string(entryName) + " of " + library + " failed with " + hexCode(result);
    const std::string text = messageText(result);
    if (!text.empty()) message += " (" + text + ")";
    std::string registryProblem;
    // When the registry file itself has a problem, its description is appended, since it may
    // explain the failed call.
    if (!registryCheckFile(&registryProblem)) message += ": " + registryProblem;
    return failure(message);
  }
  if (!quiet) {
    std::cout << (unregister ? "unregistered " : "registered ") << realPath(library)
              << (unregister ? " from " : " in ") << registryFilePath() << '\n';
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool quiet = false;
  int next = 1;
  // Options are read only up to the first argument not starting with '-', so they must come before
  // LIBRARY; "--" ends them explicitly, letting a library name begin with '-'.
  for (; next < argc && argv[next][0] == '-'; ++next) {
    const std::string option = argv[next];
    if (option == "--") {
      ++next;
      break;
    }
    if (option == "-u") {
      unregister = true;
    } else if (option == "-q") {
      quiet = true;
    } else if (option == "-h" || option == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (option == "--version") {
      std::cout << "velmora-regsvr " VELMORA_VERSION "\n";
      return 0;
    } else {
      std::cerr << "velmora-regsvr: unknown option " << option << '\n' << kUsage;
      return kExitUsage;
    }
  }
  // Exactly one argument must remain after the options: none or several both print the usage.
  if (argc - next != 1) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  return run(argv[next], unregister, quiet);
}
