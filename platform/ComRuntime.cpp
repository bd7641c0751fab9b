#include "platform/ComRuntime.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <string>

#include "velmora/Identifiers.h"

#include "platform/Guid.h"
#include "platform/LibraryHandle.h"
#include "platform/Registry.h"
#include "platform/RegistryTrust.h"

namespace velmora {

namespace {

using GetClassObjectFunction = HRESULT(const GUID& clsid, const GUID& iid, void** out);

// One loaded server library. It is never unloaded: a thread may still be executing its code
// (returning from the Release that freed the last object, say) when another thread's
// CoUninitialize runs, and nothing short of the process ending says that no thread is.
struct LoadedServer {
  std::string path;  // as registered
  LibraryHandle library;
  GetClassObjectFunction* getClassObject = nullptr;
};

// The servers loaded by this process, shared by all threads; every member runs under the mutex.
class ServerTable {
 public:
  // The loaded server for path, loading it first when needed; nullptr with result and why set
  // when it cannot be loaded.
  LoadedServer* acquire(const std::string& path, HRESULT& result, std::string& why) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (LoadedServer* server = find(path)) return server;
    }
    // Loaded outside the lock, so that a library's constructors may use the runtime.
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
    if (LoadedServer* server = find(path)) return server;
    servers.push_back(std::move(loaded));
    return &servers.back();
  }

 private:
  LoadedServer* find(const std::string& path) {
    for (LoadedServer& server : servers) {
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

thread_local int initializeCount = 0;
thread_local std::string creationFailure;

std::string hex(HRESULT code) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

// Records why as the thread's latest creation failure and returns result.
HRESULT failCreation(HRESULT result, std::string why) {
  creationFailure = std::move(why);
  return result;
}

HRESULT createInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid,
                       void** out) {
  if (out == nullptr) return failCreation(E_POINTER, "the out pointer is null");
  *out = nullptr;
  if (initializeCount == 0) {
    return failCreation(CO_E_NOTINITIALIZED, "CoInitialize has not been called on this thread");
  }
  const std::string clsidText = guidToString(clsid);
  if ((context & CLSCTX_INPROC_SERVER) == 0) {
    return failCreation(REGDB_E_CLASSNOTREG, "class " + clsidText +
                                                 " was asked for without CLSCTX_INPROC_SERVER, "
                                                 "and only in-process servers exist here");
  }
  std::string distrust;
  const std::string registry = registryFilePath();
  if (!checkRegistryFileTrust(registry, &distrust)) {
    return failCreation(refuseCreation(distrust), distrust);
  }
  std::string path, why;
  switch (registryLookupDefaultValue("CLSID\\" + clsidText + "\\InprocServer32", path, &why)) {
    case RegistryLookup::Found:
      break;
    case RegistryLookup::Absent:
      return failCreation(REGDB_E_CLASSNOTREG, "class " + clsidText + " is not registered in " +
                                                   registry + " (register it with velmora-regsvr)");
    case RegistryLookup::Failed:
      return failCreation(REGDB_E_READREGDB, why);
  }
  if (path.empty()) {
    return failCreation(REGDB_E_CLASSNOTREG,
                        "class " + clsidText + " has no library path in " + registry);
  }
  if (!checkServerLibraryTrust(path, &distrust)) {
    return failCreation(refuseCreation(distrust), distrust);
  }
  const std::string registered = " (registered for class " + clsidText + " in " + registry + ")";
  HRESULT result = S_OK;
  LoadedServer* server = serverTable().acquire(path, result, why);
  if (server == nullptr) return failCreation(result, why + registered);
  IClassFactory* factory = nullptr;
  result = server->getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (result < 0) {
    return failCreation(result, "the library " + path + " gave no class factory for class " +
                                    clsidText + " (" + hex(result) + ")");
  }
  if (factory == nullptr) {
    return failCreation(E_UNEXPECTED, "the library " + path + " gave a null class factory");
  }
  result = factory->CreateInstance(outer, iid, out);
  factory->Release();
  if (result < 0) {
    *out = nullptr;
    return failCreation(result, "the class factory of " + path + " could not create the object (" +
                                    hex(result) + ")");
  }
  return result;
}

}  // namespace

HRESULT CoInitialize(void* reserved) {
  if (reserved != nullptr) return E_INVALIDARG;
  return initializeCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (initializeCount > 0) --initializeCount;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid,
                         void** out) {
  clearCreationRefusal();
  creationFailure.clear();
  try {
    return createInstance(clsid, outer, context, iid, out);
  } catch (...) {  // no memory for a text or a table entry
    return E_OUTOFMEMORY;
  }
}

const std::string& lastCreationFailure() { return creationFailure; }

}  // namespace velmora
