/*
 * Saves a database as an XML document in two phases, so that nothing can refuse it once the file
 * is open. save runs every refusal first: the name rule, the schema check when asked for, then
 * check, which builds one TableOutput per live table with its Columns and probes each relation
 * value against the renumbering. Only then does atomicReplace get a callback that runs write.
 * write reads the prepared tables, columns and renumbering without checking anything again, so it
 * depends on check having run in the same save. A failed system write inside the callback becomes
 * a false return, so the failure names the file and the system's reason.
 */
#include "xml/DatabaseWriter.h"

#include <errno.h>

#include "engine/Database.h"
#include "engine/Errors.h"
#include "engine/FieldValue.h"
#include "engine/IntArray.h"
#include "engine/Record.h"
#include "engine/RecordRenumbering.h"
#include "engine/Table.h"
#include "engine/TableDefinition.h"
#include "file/FileEnv.h"
#include "xml/MarkupOutput.h"
#include "xml/NameRule.h"

namespace velmora {

namespace {

// Room beyond a chunk, so the append that crosses the chunk size does not grow the buffer.
constexpr size_t kChunkSlack = 4096;

// False for a Relation field added as a plain field, which records no target.
bool hasTarget(const TableDefinition& definition, int field) {
  // relationTarget throws when the field records no target, and that throw is its only signal, so
  // it is caught and turned into false.
  try {
    definition.relationTarget(field);
    return true;
  } catch (const Win::Exception&) {
    return false;
  }
}

}  // namespace

void DatabaseWriter::save(const std::string& fileName, std::string* failure) {
  // This order decides which code a database with several problems gets: the name rule's 16 first,
  // then the schema's 16, and only then the per-record codes from check.
  requireWritableNames(database, failure);
  if (withSchema) checkSchema(failure);
  // The renumbering is rebuilt for each save from the records as they are now; describe takes
  // pointers into its maps, so it must exist before check runs.
  renumbering = std::make_unique<RecordRenumbering>(database);
  // check fills tables, which write later walks; any refusal throws from here, before
  // atomicReplace touches a file.
  check(failure);
  FileFailure fileFailure;
  const bool replaced = atomicReplace(
      env, fileName,
      [&](int descriptor) {
        std::string buffer;
        // The reserve leaves slack past one chunk, so appends usually stay in one allocation.
        buffer.reserve(MarkupOutput::kChunkSize + kChunkSlack);
        MarkupOutput output(buffer, env, descriptor);
        try {
          write(output);
          output.flush();
        } catch (const Win::Exception& e) {
          // A failed write goes back as one, so the failure names the file and the reason.
          if (e.getCode() != kCannotOpenForWriting.code || output.getWriteError() == 0) throw;
          // errno is set back to the value flush saved, because the calls made since the failed
          // write may have changed it.
          errno = output.getWriteError();
          return false;
        }
        return true;
      },
      fileFailure);
  if (!replaced) {
    // The file as the caller named it first, as read failures say it; the step may have been
    // applied to the temporary file or a link's target.
    if (failure != nullptr) *failure = fileName + ": " + fileFailure.describe();
    // Whatever step failed, the code is kCannotOpenForWriting; the step and reason are only in
    // failure.
    throwError(kCannotOpenForWriting);
  }
}

// refuse always throws, so the first offending field, in table index and then field order, is the
// only one reported.
void DatabaseWriter::checkSchema(std::string* failure) const {
  const auto refuse = [failure](const std::string& why) {
    if (failure != nullptr) *failure = why;
    throwError(kNameNotWritable);
  };
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    const std::string& name = database.tableName(t);
    const TableDefinition& definition = database.tableByIndex(t).getDefinition();
    for (int field = 0; field < definition.getFieldCount(); ++field) {
      const std::string& fieldName = definition.fieldName(field);
      const int type = definition.fieldType(field);
      // Only these four types have a name a schema can carry; any other type ends the save here,
      // before anything is written.
      if (type != FieldType::Int && type != FieldType::String && type != FieldType::Long &&
          type != FieldType::Relation) {
        refuse("field \"" + fieldName + "\" in table \"" + name + "\" has type " +
               std::to_string(type) + ", which a schema cannot describe");
      }
      // A Relation field added as a plain field passes the type test above and is caught here
      // instead.
      if (type == FieldType::Relation && !hasTarget(definition, field)) {
        refuse("relation field \"" + fieldName + "\" in table \"" + name + "\" has no target");
      }
    }
  }
}

// Builds one TableOutput per live table; a table without any live record gets no columns and is
// written as an empty element.
void DatabaseWriter::check(std::string* failure) {
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    const Table& table = database.tableByIndex(t);
    TableOutput output{&table, database.tableName(t), false, {}};
    // The loop stops at the first existing record: with slots 0 and 1 deleted and slot 2 live,
    // hasRecords turns true on the third step.
    for (int r = 0; r < table.getRecordCount() && !output.hasRecords; ++r) {
      output.hasRecords = table.recordExists(r);
    }
    if (output.hasRecords) {
      for (int field = 0; field < table.getDefinition().getFieldCount(); ++field) {
        // describe does not throw for a bad name or target; it stores the exception in the column
        // so the failure can be raised at a record.
        output.columns.push_back(describe(table, field));
      }
      // What cannot be written fails where the file would hold it: at the first record, or at
      // the value outside its target's slots.
      bool checked = true;
      // checked stays true only when no column holds a failure and none is a relation; then no
      // record can fail and the walk below is skipped.
      for (const Column& column : output.columns) {
        if (column.failure || column.newIndex != nullptr) checked = false;
      }
      // checked never turns true inside this loop, so once started it visits every record, in slot
      // order.
      for (int r = 0; r < table.getRecordCount() && !checked; ++r) {
        const Record* record = table.recordAt(r);
        if (record == nullptr) continue;
        for (size_t field = 0; field < output.columns.size(); ++field) {
          const Column& column = output.columns[field];
          try {
            // A stored failure is raised at the first live record, so the refusal names that
            // record.
            if (column.failure) std::rethrow_exception(column.failure);
            // The same lookup write makes, run ahead of time so that a value it cannot map fails
            // before the file is opened.
            if (column.newIndex != nullptr) column.newIndex->at(record->getNumber(column.offset));
          } catch (const Win::Exception&) {
            if (failure != nullptr) {
              *failure =
                  describeRefusal(table, output.name, r, static_cast<int>(field), *record, column);
            }
            // The original exception is rethrown, so its code reaches the caller unchanged.
            throw;
          }
        }
      }
    }
    // Tables without records are kept as well, so write still emits their empty elements.
    tables.push_back(std::move(output));
  }
}

// Which record, field and value a save cannot write, and why.
std::string DatabaseWriter::describeRefusal(const Table& table, const std::string& tableName,
                                            int record, int field, const Record& values,
                                            const Column& column) {
  // The message depends on the field: a non-relation field can only have failed on its name, a
  // relation may lack a target, a stored failure with a target means the target table was not
  // found, and otherwise the value did not map.
  const TableDefinition& definition = table.getDefinition();
  const std::string where = "record " + std::to_string(record) + " of table \"" + tableName +
                            "\" cannot be saved: its field \"" + definition.fieldName(field) + "\"";
  if (definition.fieldType(field) != FieldType::Relation) return where + " cannot be written";
  std::string target;
  try {
    target = definition.relationTarget(field);
  } catch (const Win::Exception&) {
    return where + " is a relation without a target";
  }
  if (column.failure) return where + " relates to table \"" + target + "\", which does not exist";
  // For a field holding 7, the message ends: holds 7, which is no record of the target table.
  return where + " holds " + std::to_string(values.getNumber(column.offset)) +
         ", which is no record of table \"" + target + "\"";
}

// Type and offset are filled in before anything can throw, so a column whose name lookup fails
// still carries them; its tag strings are built once and reused for every record.
DatabaseWriter::Column DatabaseWriter::describe(const Table& table, int field) const {
  const TableDefinition& definition = table.getDefinition();
  Column column{{},      {},     {}, definition.fieldType(field), table.getLayout().offsetOf(field),
                nullptr, nullptr};
  try {
    const std::string& name = definition.fieldName(field);
    // Depth 4 places fields under the record, which sits at depth 3 inside its table at depth 2.
    column.open = lineAt(4) + "<" + name + ">";
    column.close = "</" + name + ">";
    column.empty = lineAt(4) + "<" + name + "/>";
    if (column.type == FieldType::Relation) {
      // tableIndex throws for an unknown target; the pointer stays valid because the writer owns
      // the renumbering through write.
      const int target = database.tableIndex(definition.relationTarget(field));
      column.newIndex = &renumbering->mapOf(target).newIndex;
    }
  } catch (const Win::Exception&) {  // raised when the first record reaches this field
    // The exception is kept rather than thrown, so the table's first live record is where it
    // surfaces.
    column.failure = std::current_exception();
  }
  return column;
}

std::string DatabaseWriter::lineAt(int depth) const {
  // With indent, depth 3 gives a line break and six spaces; without indent it gives an empty
  // string, so the document stays on one line.
  return indent ? "\n" + std::string(static_cast<size_t>(depth) * 2, ' ') : std::string();
}

// Emits the document from tables as check left them; relation columns are dereferenced without a
// test, because check refused any relation column it could not map.
void DatabaseWriter::write(MarkupOutput& out) const {
  const std::string level1 = lineAt(1), level2 = lineAt(2), level3 = lineAt(3);
  out.append("<!--");
  out.append(kCreatedComment);
  // The two head comments are separated by a line break only when indenting.
  out.append(indent ? "-->\n<!--" : "--><!--");
  out.append(kDownloadComment);
  out.append(indent ? "-->\n<database>" : "--><database>");
  out.append(level1);
  out.append("<info>");
  out.append(lineAt(2));
  out.append("<name>");
  out.appendEscaped(database.getName());
  out.append("</name>");
  out.append(level2);
  out.append("<version>1</version>");
  if (withSchema) writeSchema(out);
  out.append(level1);
  out.append("</info>");
  out.append(level1);
  // Without a live table the data element is written short and the document ends here.
  if (tables.empty()) {
    out.append(indent ? "<data/>\n</database>\n" : "<data/></database>");
    return;
  }
  out.append("<data>");
  const std::string recordOpen = level3 + "<record>";
  const std::string recordClose = level3 + "</record>";
  const std::string recordEmpty = level3 + "<record/>";
  for (const TableOutput& output : tables) {
    out.append(level2);
    // The table name goes out raw, not escaped: requireWritableNames has already limited it to
    // name bytes.
    out.append('<');
    out.append(output.name);
    // A table with no live record becomes a self-closed element with no record children.
    if (!output.hasRecords) {
      out.append("/>");
      continue;
    }
    out.append('>');
    const Table& table = *output.table;
    for (int r = 0; r < table.getRecordCount(); ++r) {
      const Record* record = table.recordAt(r);
      // Deleted slots are skipped, so records appear in slot order with the gaps closed.
      if (record == nullptr) continue;
      // A table with no fields writes each record as an empty record element.
      if (output.columns.empty()) {
        out.append(recordEmpty);
        continue;
      }
      out.append(recordOpen);
      for (const Column& column : output.columns) {
        switch (column.type) {
          case FieldType::Int:
          case FieldType::Long:
            out.append(column.open);
            out.appendDecimal(record->getNumber(column.offset));
            out.append(column.close);
            break;
          case FieldType::Relation:
            out.append(column.open);
            // The stored slot is written as its target's compacted position: with target slots 0
            // and 2 live and 1 deleted, a stored 2 is written as 1.
            out.appendDecimal(column.newIndex->at(record->getNumber(column.offset)));
            out.append(column.close);
            break;
          case FieldType::String: {
            const std::string_view text = record->getText(column.offset);
            // An empty string is written as the short element, so it loads back as empty text.
            if (text.empty()) {
              out.append(column.empty);
            } else {
              out.append(column.open);
              out.appendEscaped(text);
              out.append(column.close);
            }
            break;
          }
          default:  // a field of a type that holds no values
            out.append(column.empty);
            break;
        }
      }
      out.append(recordClose);
    }
    out.append(level2);
    out.append("</");
    out.append(output.name);
    out.append('>');
  }
  out.append(level1);
  out.append(indent ? "</data>\n</database>\n" : "</data></database>");
}

// Writes the definitions of the live tables inside info, in index order, with each field's type
// and, for relations, its target.
void DatabaseWriter::writeSchema(MarkupOutput& out) const {
  bool empty = true;
  // The loop stops at the first live table; empty stays true only when every table is deleted.
  for (int t = 0; t < database.getTableCount() && empty; ++t) empty = !database.tableExists(t);
  out.append(lineAt(2));
  if (empty) {
    out.append("<schema/>");  // as data is written without tables
    return;
  }
  out.append("<schema>");
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    out.append(lineAt(3) + "<table>" + lineAt(4) + "<name>");
    out.appendEscaped(database.tableName(t));
    out.append("</name>");
    const TableDefinition& definition = database.tableByIndex(t).getDefinition();
    for (int field = 0; field < definition.getFieldCount(); ++field) {
      const int type = definition.fieldType(field);  // one of the four: checkSchema saw to it
      out.append(lineAt(4) + "<field>" + lineAt(5) + "<name>");
      out.appendEscaped(definition.fieldName(field));
      out.append("</name>" + lineAt(5) + "<type>");
      out.append(fieldTypeName(type));
      out.append("</type>");
      if (type == FieldType::Relation) {
        out.append(lineAt(5));
        // checkSchema has already refused Relation fields without a target, so this lookup finds
        // one here.
        const std::string& target = definition.relationTarget(field);
        if (target.empty()) {
          out.append("<target/>");  // an empty element is written short, as everywhere else
        } else {
          out.append("<target>");
          out.appendEscaped(target);
          out.append("</target>");
        }
      }
      out.append(lineAt(4) + "</field>");
    }
    out.append(lineAt(3) + "</table>");
  }
  out.append(lineAt(2) + "</schema>");
}

}  // namespace velmora
