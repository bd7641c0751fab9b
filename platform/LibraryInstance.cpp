#include "platform/LibraryInstance.h"

#include <errno.h>
#include <unistd.h>

#include <list>
#include <mutex>
#include <utility>

#include "velmora/Identifiers.h"

#include "platform/LibraryHandle.h"
#include "platform/RegistryTrust.h"

namespace velmora {

namespace {

using GetClassObjectFunction = HRESULT(const GUID& clsid, const GUID& iid, void** out);

struct OpenedLibrary {
  std::string path;
  LibraryHandle library;
  GetClassObjectFunction* getClassObject = nullptr;
};

// The libraries opened here, never closed: objects made from them may live until the end.
class OpenedLibraries {
 public:
  GetClassObjectFunction* entryPoint(const std::string& path, HRESULT& result, std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const OpenedLibrary& opened : libraries) {
      if (opened.path == path) return opened.getClassObject;
    }
    std::string loadError;
    OpenedLibrary opened{path, LibraryHandle::open(path, &loadError), nullptr};
    if (!opened.library.isOpen()) {
      const bool missing =
          ::access(path.c_str(), F_OK) != 0 && (errno == ENOENT || errno == ENOTDIR);
      result = missing ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
      why = missing ? "the library " + path + " does not exist"
                    : "the library " + path + " cannot be loaded: " + loadError;
      return nullptr;
    }
    opened.getClassObject = opened.library.find<GetClassObjectFunction>("DllGetClassObject");
    if (opened.getClassObject == nullptr) {
      result = CO_E_ERRORINDLL;
      why = "the library " + path + " has no DllGetClassObject";
      return nullptr;
    }
    libraries.push_back(std::move(opened));
    return libraries.back().getClassObject;
  }

 private:
  std::mutex mutex;
  std::list<OpenedLibrary> libraries;
};

OpenedLibraries& openedLibraries() {
  static OpenedLibraries* libraries = new OpenedLibraries;
  return *libraries;
}

}  // namespace

HRESULT createInstanceFromLibrary(const std::string& libraryPath, const GUID& clsid,
                                  const GUID& iid, void** out, std::string* why) {
  std::string reason;
  const auto fail = [&](HRESULT result) {
    if (why != nullptr) *why = std::move(reason);
    return result;
  };
  if (out == nullptr) {
    reason = "the out pointer is null";
    return fail(E_POINTER);
  }
  *out = nullptr;
  if (!checkServerLibraryTrust(libraryPath, &reason)) return fail(E_ACCESSDENIED);
  HRESULT result = S_OK;
  GetClassObjectFunction* getClassObject =
      openedLibraries().entryPoint(libraryPath, result, reason);
  if (getClassObject == nullptr) return fail(result);
  IClassFactory* factory = nullptr;
  result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (result < 0 || factory == nullptr) {
    reason = "the library " + libraryPath + " offers no factory for the class";
    return fail(result < 0 ? result : E_UNEXPECTED);
  }
  result = factory->CreateInstance(nullptr, iid, out);
  factory->Release();
  if (result < 0) {
    *out = nullptr;
    reason = "the library " + libraryPath + " could not create the object";
    return fail(result);
  }
  return fail(S_OK);
}

}  // namespace velmora
