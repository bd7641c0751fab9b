// The server libraries this process has loaded, each loaded once and never unloaded.
#pragma once

#include <string>

#include "velmora/Codes.h"
#include "velmora/Types.h"

namespace velmora {

using GetClassObjectFunction = HRESULT(const GUID& clsid, const GUID& iid, void** out);

// The DllGetClassObject of the library at path, loading the library the first time it is asked
// for. A loaded library is never unloaded: a thread may still be executing its code (returning
// from the Release that freed its last object, say) when another thread is done with it, and
// nothing short of the process ending says that no thread is. nullptr, with result
// (CO_E_DLLNOTFOUND, CO_E_ERRORINDLL) and why set for a person, when it cannot be loaded or is
// no component server. Thread-safe; the library is loaded outside the lock, so that its
// constructors may use the runtime.
GetClassObjectFunction* serverEntryPoint(const std::string& path, HRESULT& result,
                                         std::string& why);

}  // namespace velmora
