// democlient: builds a small database through the client wrapper, saves it as sample.xml, loads
// it into a second instance and into the first again, and reports the outcome.
#include <stdio.h>

#include <string>

#include "velmora/Client.h"
#include "velmora/Runtime.h"

#include "platform/MessageBox.h"

using namespace velmora;

namespace {

// fputs adds no newline, so the texts below carry their own.
void write(const std::string& text) { fputs(text.c_str(), stdout); }

// Defines the fields in the object's temporary table, then creates "employee" from it. Both
// instances get the same definition before the file is loaded into them.
void defineEmployee(DatabaseClient& client) {
  client.CreateTemporaryTable();
  client.AddField("name", kStringField);
  client.AddField("surname", kStringField);
  client.AddField("age", kIntField);
  client.CreateTable("employee");
}

}  // namespace

int main() {
  try {
    // Declared first, so it is destroyed last, after both clients have released their references.
    ComInitializer com;
    DatabaseClient first("my database", 1);
    defineEmployee(first);
    first.ChooseTable("employee");
    first.SetString("name", "john");
    first.SetString("surname", "doe");
    first.SetInt("age", 12);
    first.AddRecord(-1);
    first.Save("sample.xml");

    DatabaseClient second("my database", 1);
    defineEmployee(second);
    // The second instance reads the file that first wrote, and then first reads its own file back.
    second.Load("sample.xml");
    first.Load("sample.xml");

    write("everything went fine");
    write("\nthis sample program has been able to create an XML file from ");
    write("an existing database, as well as read it into another database");
    // Flushed before the message box is shown, so the console text is out before the box appears.
    fflush(stdout);
    showMessageBox("everything went fine", "everything went fine");
  } catch (const Exception& e) {
    char number[64];
    snprintf(number, sizeof number, "; the error number is %d \n", e.errorNumber());
    write(e.text());
    write(": ");
    write(e.description());
    // The creation failure's detail is added only for E_ACCESSDENIED, and only when one was
    // recorded.
    if (e.getCode() == E_ACCESSDENIED && !lastCreationFailure().empty())
      write(" (" + lastCreationFailure() + ")");
    write(number);
    write(" see your velmora documentation for details...");
    fflush(stdout);
    showMessageBox("an exception has been raised", "error");
    return 1;
  } catch (...) {
    write("unknown exception");
    fflush(stdout);
    showMessageBox("an unknown exception has been raised", "error");
    return 1;
  }
  return 0;
}
