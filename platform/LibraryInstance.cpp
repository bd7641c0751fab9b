/*
 * Creates an object straight from a library path, with no registry lookup and no thread count. It
 * checks the library's trust, gets its entry point and class factory, calls CreateInstance, then
 * releases the factory.
 */
#include "platform/LibraryInstance.h"

#include <utility>

#include "velmora/Identifiers.h"

#include "platform/RegistryTrust.h"
#include "platform/ServerLibraries.h"

namespace velmora {

HRESULT createInstanceFromLibrary(const std::string& libraryPath, const GUID& clsid,
                                  const GUID& iid, void** out, std::string* why) {
  std::string reason;
  // Every exit goes through fail, which moves the collected reason into why. On success reason is
  // still empty, so why is emptied.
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
  GetClassObjectFunction* const getClassObject = serverEntryPoint(libraryPath, result, reason);
  if (getClassObject == nullptr) return fail(result);
  IClassFactory* factory = nullptr;
  result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success code that comes with a null factory is reported as E_UNEXPECTED.
  if (result < 0 || factory == nullptr) {
    reason = "the library " + libraryPath + " offers no factory for the class";
    return fail(result < 0 ? result : E_UNEXPECTED);
  }
  // No outer object is ever passed, so aggregation is never asked for.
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
