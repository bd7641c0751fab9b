// The C++ side of the Python package's file tests, over the component interface: `write FILE`
// saves a small authors-and-books database with its definitions, `dump FILE` opens a file and
// prints every table and live record (texts as hex bytes) in the form the Python tests build.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "velmora/IVelmoraDatabase2.h"
#include "velmora/Identifiers.h"

#include "platform/LibraryInstance.h"

using namespace velmora;

namespace {

// The single instance, set in main before write or dump runs; check also reads its last error text
// from here.
IVelmoraDatabase2* db = nullptr;

// A negative HRESULT is a failure: the operation, the code in hex and the database's error text
// are printed, and the process exits with status 1.
void check(HRESULT result, const char* what) {
  if (result >= 0) return;
  const char* text = "";
  db->GetLastErrorText(&text);
  fprintf(stderr, "%s failed: 0x%08X %s\n", what, static_cast<unsigned>(result), text);
  exit(1);
}

void write(const char* file) {
  int32_t index = 0;
  check(db->CreateDatabase("from C++", 1), "CreateDatabase");
  check(db->CreateTemporaryTable(), "CreateTemporaryTable");
  check(db->AddField("name", kStringField, &index), "AddField");
  check(db->AddField("born", kIntField, &index), "AddField");
  check(db->CreateTable("author", &index), "CreateTable");
  check(db->CreateTemporaryTable(), "CreateTemporaryTable");
  check(db->AddField("title", kStringField, &index), "AddField");
  check(db->AddRelationField("author", "author", &index), "AddRelationField");
  check(db->AddField("copies", kLongField, &index), "AddField");
  check(db->CreateTable("book", &index), "CreateTable");
  // Bytes 1 to 255, every byte a C string can hold, stored as the third author's name to test that
  // texts travel byte for byte.
  std::string everyByte;
  for (int byte = 1; byte < 256; ++byte) everyByte += static_cast<char>(byte);
  const char* names[] = {"Le Guin", "Tolkien", everyByte.c_str()};
  // -2147483647 - 1 is the smallest int32_t, written this way because the literal 2147483648 does
  // not fit in int.
  const int32_t born[] = {1929, 1892, -2147483647 - 1};
  for (int a = 0; a < 3; ++a) {
    check(db->ChooseTable("author"), "ChooseTable");
    check(db->SetString("name", names[a]), "SetString");
    check(db->SetInt("born", born[a]), "SetInt");
    check(db->AddRecord(&index, -1), "AddRecord");
  }
  const char* titles[] = {"Earthsea", "The Hobbit", "Tehanu"};
  // Row numbers in author: Le Guin (row 0) wrote two of the books, Tolkien (row 1) one.
  const int32_t authors[] = {0, 1, 0};
  for (int b = 0; b < 3; ++b) {
    check(db->ChooseTable("book"), "ChooseTable");
    check(db->SetString("title", titles[b]), "SetString");
    check(db->SetRelation("author", authors[b]), "SetRelation");
    // Values 2147483647, 2147483646 and 2147483645, at the top of the int32_t range.
    check(db->SetLong("copies", 2147483647 - b), "SetLong");
    check(db->AddRecord(&index, -1), "AddRecord");
  }
  uint8_t saved = 0;
  check(db->SaveWithSchema(file, &saved), "SaveWithSchema");
}

void dump(const char* file) {
  uint8_t loaded = 0;
  check(db->Open(file, &loaded), "Open");
  int32_t tables = 0;
  check(db->GetTableCount(&tables), "GetTableCount");
  for (int32_t t = 0; t < tables; ++t) {
    const char* text = nullptr;
    check(db->GetTableName(t, &text), "GetTableName");
    printf("table %s\n", text);
    int32_t fields = 0, records = 0;
    check(db->GetFieldCountAt(t, &fields), "GetFieldCountAt");
    check(db->GetRecordCountAt(t, &records), "GetRecordCountAt");
    for (int32_t r = 0; r < records; ++r) {
      uint8_t exists = 0;
      check(db->RecordExistsAt(t, r, &exists), "RecordExistsAt");
      // Deleted records are skipped, but each live record keeps its index r in the output, so gaps
      // stay visible.
      if (exists == 0) continue;
      printf("%d", r);
      for (int32_t f = 0; f < fields; ++f) {
        check(db->GetFieldNameAt(t, f, &text), "GetFieldNameAt");
        // Copied because text is reused for the string value read below.
        const std::string name = text;
        int32_t type = 0, number = 0;
        check(db->GetFieldTypeAt(t, name.c_str(), &type), "GetFieldTypeAt");
        printf(" %s=", name.c_str());
        if (type == kStringField) {
          check(db->GetStringAt(t, r, f, &text), "GetStringAt");
          // Each byte as two lowercase hex digits, e.g. "Le" prints 4c65; an empty string prints
          // nothing after the =.
          for (const char* c = text; *c != '\0'; ++c)
            printf("%02x", static_cast<unsigned char>(*c));
          continue;
        }
        // Int, long and relation fields are all read into one int32_t; any type other than int,
        // long and string falls to GetRelationAt.
        check(type == kIntField    ? db->GetIntAt(t, r, f, &number)
              : type == kLongField ? db->GetLongAt(t, r, f, &number)
                                   : db->GetRelationAt(t, r, f, &number),
              "Get");
        printf("%d", number);
      }
      printf("\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s write|dump FILE\n", argv[0]);
    return 2;
  }
  void* created = nullptr;
  std::string why;
  // The database library is loaded straight from its path, with no registry and no CoInitialize.
  if (createInstanceFromLibrary(VELMORA_LIBRARY, CLSID_VelmoraDatabase, IID_IVelmoraDatabase2,
                                &created, &why) < 0) {
    fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  db = static_cast<IVelmoraDatabase2*>(created);
  // Any first argument other than write leads to a dump.
  std::string(argv[1]) == "write" ? write(argv[2]) : dump(argv[2]);
  db->Release();
  return 0;
}
