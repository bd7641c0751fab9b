/*
 * Creates objects of registered in-process servers. CoInitialize and CoUninitialize keep a nesting
 * count for each thread. CoCreateInstance empties the thread's failure text and runs
 * createInstance, turning any exception into E_OUTOFMEMORY. createInstance checks the out pointer,
 * the count, the context flag, the registry file, the class's InprocServer32 value and the library
 * in turn, then asks the library's entry point for a factory that creates the object. Each failure
 * leaves a sentence in creationFailure for lastCreationFailure.
 */
#include "platform/ComRuntime.h"

#include <stdio.h>

#include <string>

#include "velmora/Identifiers.h"

#include "platform/Guid.h"
#include "platform/Registry.h"
#include "platform/RegistryTrust.h"
#include "platform/ServerLibraries.h"

namespace velmora {

namespace {

// Kept per thread, so initialising one thread never lets another thread create objects.
thread_local int initializeCount = 0;
thread_local std::string creationFailure;

// Formats a result code as ten characters, for example E_FAIL as 0x80004005, which fits the
// 16-byte buffer.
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
  // A Found entry with an empty value is still refused below, and a Failed lookup passes on the
  // reader's own reason in why.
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
  // On a null return, the failure code and reason come back through result and why, and the
  // registration suffix ties them to the class and the registry file.
  GetClassObjectFunction* const getClassObject = serverEntryPoint(path, result, why);
  if (getClassObject == nullptr) return failCreation(result, why + registered);
  IClassFactory* factory = nullptr;
  result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // Only a negative code is a failure, so S_FALSE and other success codes go on to use the
  // factory.
  if (result < 0) {
    return failCreation(result, "the library " + path + " gave no class factory for class " +
                                    clsidText + " (" + hex(result) + ")");
  }
  if (factory == nullptr) {
    return failCreation(E_UNEXPECTED, "the library " + path + " gave a null class factory");
  }
  result = factory->CreateInstance(outer, iid, out);
  // The factory is released whether creation worked or not, so after a success the only reference
  // left is the caller's reference to the object.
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
  // The old count decides the result: three calls give S_OK, S_FALSE and S_FALSE, and leave the
  // count at 3.
  return initializeCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (initializeCount > 0) --initializeCount;
}

HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid,
                         void** out) {
  clearCreationRefusal();
  // Emptied first, so after a success the thread's latest failure reads "".
  creationFailure.clear();
  try {
    return createInstance(clsid, outer, context, iid, out);
  } catch (...) {  // no memory for a text or a table entry
    return E_OUTOFMEMORY;
  }
}

const std::string& lastCreationFailure() { return creationFailure; }

}  // namespace velmora
