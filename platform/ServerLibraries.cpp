#include "platform/ServerLibraries.h"

#include <errno.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <utility>

#include "velmora/Codes.h"

#include "platform/LibraryHandle.h"

namespace velmora {

namespace {

struct LoadedServer {
  std::string path;  // as asked for
  LibraryHandle library;
  GetClassObjectFunction* getClassObject = nullptr;
};

// Every member runs under the mutex.
class ServerTable {
 public:
  GetClassObjectFunction* acquire(const std::string& path, HRESULT& result, std::string& why) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (const LoadedServer* server = find(path)) return server->getClassObject;
    }
    LoadedServer loaded;
    loaded.path = path;
    std::string loadError;
    loaded.library = LibraryHandle::open(path, &loadError);
    if (!loaded.library.isOpen()) {
      if (::access(path.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        result = CO_E_DLLNOTFOUND;
        why = "the library " + path + " does not exist";
      } else {
        result = CO_E_ERRORINDLL;
        why = "the library " + path + " cannot be loaded: " + loadError;
      }
      return nullptr;
    }
    loaded.getClassObject = loaded.library.find<GetClassObjectFunction>("DllGetClassObject");
    if (loaded.getClassObject == nullptr) {
      result = CO_E_ERRORINDLL;
      why = "the library " + path + " has no DllGetClassObject: it is no component server";
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have loaded it meanwhile; then our extra reference just goes away.
    if (const LoadedServer* server = find(path)) return server->getClassObject;
    servers.push_back(std::move(loaded));
    return servers.back().getClassObject;
  }

 private:
  const LoadedServer* find(const std::string& path) const {
    for (const LoadedServer& server : servers) {
      if (server.path == path) return &server;
    }
    return nullptr;
  }

  std::mutex mutex;
  std::list<LoadedServer> servers;  // a list, so that entries keep their address
};

// Never destroyed: threads still running at exit may use it, and unloading libraries during
// static destruction would pull code from under objects that are still alive.
ServerTable& serverTable() {
  static ServerTable* table = new ServerTable;
  return *table;
}

}  // namespace

GetClassObjectFunction* serverEntryPoint(const std::string& path, HRESULT& result,
                                         std::string& why) {
  return serverTable().acquire(path, result, why);
}

}  // namespace velmora
