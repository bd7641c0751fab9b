// The interface without the client wrapper: the runtime creates the object by class identifier,
// every call returns a result code, and a failed one leaves its sentence in GetLastErrorText.
#include <stdio.h>

#include "velmora/Codes.h"
#include "velmora/IVelmoraDatabase2.h"
#include "velmora/Identifiers.h"
#include "velmora/Runtime.h"

using namespace velmora;

namespace {

// Prints what went wrong in the object's latest call and says whether it failed.
bool failed(IVelmoraDatabase2* db, HRESULT result) {
  if (result >= 0) return false;
  const char* text = "";
  db->GetLastErrorText(&text);
  printf("failed (error %d): %s\n", engineErrorNumber(result), text);
  return true;
}

}  // namespace

int main() {
  if (CoInitialize(nullptr) < 0) return 1;
  void* created = nullptr;
  const HRESULT result = CoCreateInstance(CLSID_VelmoraDatabase, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IVelmoraDatabase2, &created);
  if (result < 0) {
    printf("cannot create the database (0x%08X): %s\n", static_cast<unsigned>(result),
           lastCreationFailure().c_str());
    CoUninitialize();
    return 1;
  }
  auto* db = static_cast<IVelmoraDatabase2*>(created);
  int32_t field = 0, table = 0, record = 0, count = 0;
  const bool built =
      !failed(db, db->CreateDatabase("library", 1)) && !failed(db, db->CreateTemporaryTable()) &&
      !failed(db, db->AddField("title", kStringField, &field)) &&
      !failed(db, db->CreateTable("book", &table)) && !failed(db, db->ChooseTable("book")) &&
      !failed(db, db->SetString("title", "Dune")) && !failed(db, db->AddRecord(&record, -1)) &&
      !failed(db, db->GetRecordCount("book", &count));
  if (built) printf("book has %d record(s)\n", count);
  // A misspelt field: the code says "unknown name", the text says which.
  failed(db, db->SetString("titel", "Emma"));
  db->Release();
  CoUninitialize();
  return built ? 0 : 1;
}
