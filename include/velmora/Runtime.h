// The component runtime a program calls to reach the Velmora component without the client
// wrapper: per-thread initialisation and creation of objects of in-process servers registered
// under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 in the class registry. Link Velmora::platform
// (pkg-config: velmora).
#pragma once

#include <stdint.h>

#include <string>

#include "velmora/Types.h"

namespace velmora {

// Initialises the runtime for the calling thread; calls nest and are counted per thread. S_OK for
// the first call on the thread, S_FALSE for a nested one, E_INVALIDARG when reserved is not null
// (that call is not counted).
HRESULT CoInitialize(void* reserved);

// Ends one CoInitialize of the calling thread; ignored when there is none. A server library once
// loaded stays loaded until the process ends, so no thread can be left running in unmapped code.
void CoUninitialize();

// Creates an object of the registered class and asks it for iid; *out is set to null first. The
// checks, in order: out null → E_POINTER; thread not initialised → CO_E_NOTINITIALIZED; context
// without CLSCTX_INPROC_SERVER → REGDB_E_CLASSNOTREG; registry file or its folders not trusted
// (changeable by others) → E_ACCESSDENIED; registry file unreadable or malformed →
// REGDB_E_READREGDB; class or its InprocServer32 path not registered → REGDB_E_CLASSNOTREG;
// library path not trusted → E_ACCESSDENIED, never loading it; library file missing →
// CO_E_DLLNOTFOUND; library not loadable or without DllGetClassObject → CO_E_ERRORINDLL; then the
// failure of DllGetClassObject or the factory's CreateInstance, or S_OK. On success the caller
// owns one reference in *out. Safe to call from several threads.
HRESULT CoCreateInstance(const GUID& clsid, IUnknown* outer, uint32_t context, const GUID& iid,
                         void** out);

// Why the calling thread's latest CoCreateInstance failed, naming the registry file it read and
// the library it tried ("" after a success). Valid until the thread's next creation.
const std::string& lastCreationFailure();

}  // namespace velmora
