// Creating an object straight from a server library named by its path, for callers that know
// which library they were built with (the Python module) and so need no registration.
#pragma once

#include <string>

#include "velmora/Types.h"

namespace velmora {

// Creates an object of class clsid from the in-process server at libraryPath and asks it for
// iid; *out is set to null first. The checks, in order: out null -> E_POINTER; library path not
// trusted (checkServerLibraryTrust: not absolute, owned by someone else, writable by group or
// others) -> E_ACCESSDENIED, never loading it; library file missing -> CO_E_DLLNOTFOUND; library
// not loadable or without DllGetClassObject -> CO_E_ERRORINDLL; then the failure of
// DllGetClassObject or the factory's CreateInstance, or S_OK. why (when not null) receives a
// sentence naming the library for every failure and is emptied on success. Needs no
// CoInitialize; a library loaded here stays loaded until the process ends. On success the caller
// owns one reference in *out. Safe to call from several threads.
HRESULT createInstanceFromLibrary(const std::string& libraryPath, const GUID& clsid,
                                  const GUID& iid, void** out, std::string* why = nullptr);

}  // namespace velmora
