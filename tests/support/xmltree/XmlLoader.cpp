/*
 * Loads a parsed document's records into a database's existing tables. apply checks the document's
 * shape and hands the data element to loadData. loadTable walks each table element's record
 * elements, loadField fills each one, and loadRecord passes it to the deferred links, which are
 * all made after the last record. The field-position cache belongs to one table and is cleared at
 * each table element. Any throw undoes the whole load and is then passed on.
 */
#include "tests/support/xmltree/XmlLoader.h"

#include <utility>

#include "engine/Database.h"
#include "engine/FieldValue.h"
#include "engine/Table.h"
#include "tests/support/xmltree/XmlNode.h"
#include "xml/TextCodec.h"

namespace velmora {

namespace {

// Lets valueText return a reference even when the field has no text.
const std::string kEmptyText;

// The text of the element's first child when that is a text; otherwise empty.
const std::string& valueText(const XmlElement& field) {
  const XmlNode* first = field.getFirstChild();
  // A field written as "<f/>" has no first child, so it reads as empty text.
  if (first == nullptr || first->getKind() != NodeKind::Text) return kEmptyText;
  return static_cast<const XmlText*>(first)->getText();
}

}  // namespace

bool XmlLoader::apply() {
  const XmlElement* root = document.asElement();
  if (root == nullptr || root->getName() != "database") return false;
  const XmlNode* information = root->getFirstChild();
  if (information == nullptr || information->asElement() == nullptr) return false;
  const XmlNode* data = information->getNext();
  if (data == nullptr || data->asElement() == nullptr) return false;
  try {
    loadData(*data->asElement());
    // linkAll runs only once every table is loaded, so links are made after all records are in.
    deferred.linkAll();
  } catch (...) {
    // Every table is emptied, then each touched table gets back the state it had before the load,
    // so no half-loaded record stays.
    database.clearAllRecords();
    deferred.forget();
    for (auto& [table, state] : touched) table->restoreLoadState(std::move(state));
    throw;
  }
  return true;
}

void XmlLoader::loadData(const XmlElement& data) {
  if (data.getName() != "data") return;
  for (const XmlNode* node = data.getFirstChild(); node != nullptr; node = node->getNext()) {
    const XmlElement* tableElement = node->asElement();
    if (tableElement == nullptr) break;
    loadTable(*tableElement);
  }
}

void XmlLoader::loadTable(const XmlElement& tableElement) {
  Table* table = nullptr;
  fieldAtPosition.clear();
  for (const XmlNode* node = tableElement.getFirstChild(); node != nullptr;
       node = node->getNext()) {
    const XmlElement* record = node->asElement();
    if (record == nullptr) continue;
    if (table == nullptr) {
      // The lookup happens only at the first child element, so a table element with no element
      // children gives no code, even when its name is unknown.
      table = &database.tableByName(tableElement.getName());
      // The state is taken only the first time, so a table that appears twice still gets back its
      // state from before the load.
      if (touched.find(table) == touched.end()) touched.emplace(table, table->takeLoadState());
    }
    // Every child element resets the temporary record, even one that is not a record and is then
    // skipped.
    table->createTemporaryRecord();
    if (record->getName() != "record") continue;
    loadRecord(*record, *table);
  }
}

void XmlLoader::loadRecord(const XmlElement& record, Table& table) {
  size_t position = 0;
  for (const XmlNode* node = record.getFirstChild(); node != nullptr; node = node->getNext()) {
    const XmlElement* field = node->asElement();
    if (field == nullptr) break;
    loadField(*field, table, position++);
  }
  deferred.append(table);
}

void XmlLoader::loadField(const XmlElement& field, Table& table, size_t position) {
  const TableDefinition& definition = table.getDefinition();
  const std::string& name = field.getName();
  // Example: the previous record held b then a, so the cache is {index of b, index of a}. A record
  // in the same order hits both; one in another order fails the name check, calls fieldIndex and
  // overwrites that position.
  int index = position < fieldAtPosition.size() ? fieldAtPosition[position] : -1;
  if (index < 0 || index >= definition.getFieldCount() || definition.fieldName(index) != name) {
    index = definition.fieldIndex(name);
    if (position >= fieldAtPosition.size()) fieldAtPosition.resize(position + 1, -1);
    fieldAtPosition[position] = index;
  }
  switch (definition.fieldType(index)) {
    case FieldType::Int:
      table.setInt(index, parseDecimal(valueText(field)));
      break;
    case FieldType::String:
      table.setString(index, valueText(field));
      break;
    case FieldType::Long:
      table.setLong(index, parseDecimal(valueText(field)));
      break;
    case FieldType::Relation:
      table.setRelation(index, parseDecimal(valueText(field)));
      break;
    default:  // a field of a type that holds no values
      break;
  }
}

}  // namespace velmora
