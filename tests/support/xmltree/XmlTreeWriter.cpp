/*
 * Builds the node tree of a saved database and writes a node chain out as markup. buildXmlDocument
 * puts one or two comments before a database element holding info (name, version) then data, which
 * has one element per existing table. recordsToXml and recordToXml supply the record and field
 * elements, with relation values passed through one RecordRenumbering for the whole database.
 * writeChain prints a chain without recursion.
 */
#include "tests/support/xmltree/XmlTreeWriter.h"

#include <string>
#include <utility>

#include "engine/Database.h"
#include "engine/FieldValue.h"
#include "engine/RecordRenumbering.h"
#include "engine/Table.h"
#include "file/FileEnv.h"
#include "xml/DatabaseWriter.h"
#include "xml/MarkupOutput.h"

namespace velmora {

namespace {

std::unique_ptr<XmlElement> elementWithText(const char* name, const std::string& text) {
  // The text child is always added, even when empty, so writeChain prints an open and an end tag
  // rather than an empty tag.
  auto element = std::make_unique<XmlElement>(name);
  element->addChild(std::make_unique<XmlText>(text));
  return element;
}

void writeChain(const XmlNode* first, MarkupOutput& out) {
  if (first == nullptr) return;
  // The walk stops when it climbs back to the parent of first. It writes first, its later siblings
  // and everything under them; for a top-level chain that parent is null.
  const XmlElement* const top = first->getParent();
  const XmlNode* node = first;
  // A walk over the tree through the parent links: no recursion, whatever the depth.
  while (node != nullptr) {
    switch (node->getKind()) {
      case NodeKind::Element: {
        const auto& element = static_cast<const XmlElement&>(*node);
        out.append('<');
        out.append(element.getName());
        // An element with children is opened and the walk goes down into it; one without children
        // is closed at once as "<name/>".
        if (element.getFirstChild() != nullptr) {
          out.append('>');
          node = element.getFirstChild();
          continue;
        }
        out.append("/>");
        break;
      }
      case NodeKind::Text:
        out.appendEscaped(static_cast<const XmlText&>(*node).getText());
        break;
      case NodeKind::Comment:
        out.append("<!--");
        out.append(static_cast<const XmlComment&>(*node).getText());
        out.append("-->");
        break;
    }
    // Climbs while the node is the last of its siblings, closing each parent. Example: after text
    // "x" in name, with name last in info and info followed by data, it appends "</name></info>"
    // and then moves to data.
    while (node->getNext() == nullptr) {
      const XmlElement* parent = node->getParent();
      if (parent == top) return;
      out.append("</");
      out.append(parent->getName());
      out.append('>');
      node = parent;
    }
    node = node->getNext();
  }
}

}  // namespace

std::unique_ptr<XmlNode> buildXmlDocument(const Database& database,
                                          const std::string& commentText) {
  // Built once, so every relation value is renumbered against its target table.
  const RecordRenumbering renumbering(database);

  auto data = std::make_unique<XmlElement>("data");
  for (int t = 0; t < database.getTableCount(); ++t) {
    if (!database.tableExists(t)) continue;
    auto tableElement = std::make_unique<XmlElement>(database.tableName(t));
    tableElement->addChild(recordsToXml(database.tableByIndex(t), renumbering));
    data->addChild(std::move(tableElement));
  }

  auto information = std::make_unique<XmlElement>("info");
  information->addChild(
      elementWithText("name", database.getName()));  // with content even for an empty name
  information->addChild(elementWithText("version", "1"));

  auto root = std::make_unique<XmlElement>("database");
  // The info element comes first and data second, the order XmlLoader::apply expects.
  root->addChild(std::move(information));
  root->addChild(std::move(data));

  std::unique_ptr<XmlNode> document;
  // The root is always the last node of the top-level chain, and the first comment is what gets
  // returned.
  if (commentText.empty()) {
    document = std::make_unique<XmlComment>(kCreatedComment);
    document->appendSibling(std::make_unique<XmlComment>(kDownloadComment));
  } else {
    document = std::make_unique<XmlComment>(commentText);
  }
  document->appendSibling(std::move(root));
  return document;
}

std::unique_ptr<XmlNode> recordsToXml(const Table& table, const RecordRenumbering& renumbering) {
  std::unique_ptr<XmlNode> first;
  XmlNode* last = nullptr;
  for (int record = 0; record < table.getRecordCount(); ++record) {
    // Deleted records are skipped, so a table with no existing record gives null.
    if (!table.recordExists(record)) continue;
    auto element = std::make_unique<XmlElement>("record");
    element->addChild(recordToXml(table, record, renumbering));
    if (!first) {
      first = std::move(element);
      last = first.get();
    } else {
      last = last->appendSibling(std::move(element));
    }
  }
  return first;
}

std::unique_ptr<XmlNode> recordToXml(const Table& table, int record,
                                     const RecordRenumbering& renumbering) {
  if (!table.recordExists(record)) return nullptr;
  const TableDefinition& fields = table.getDefinition();
  std::unique_ptr<XmlNode> first;
  XmlNode* last = nullptr;
  // Every field gets an element, in definition order.
  for (int field = 0; field < fields.getFieldCount(); ++field) {
    auto element = std::make_unique<XmlElement>(fields.fieldName(field));
    std::string text;
    switch (fields.fieldType(field)) {
      case FieldType::Int:
        text = std::to_string(table.getInt(record, field));
        break;
      case FieldType::Long:
        text = std::to_string(table.getLong(record, field));
        break;
      case FieldType::String:
        text = table.getString(record, field);
        break;
      case FieldType::Relation:
        text = std::to_string(
            renumbering.renumber(fields.relationTarget(field), table.getRelation(record, field)));
        break;
      default:  // a field of a type that holds no values
        break;
    }
    // An empty string gets no text child and is written as "<name/>". Numbers always have text.
    if (!text.empty()) element->addChild(std::make_unique<XmlText>(std::move(text)));
    if (!first) {
      first = std::move(element);
      last = first.get();
    } else {
      last = last->appendSibling(std::move(element));
    }
  }
  return first;
}

void writeXml(const XmlNode* first, std::string& out) {
  MarkupOutput output(out, defaultFileEnv());
  writeChain(first, output);
}

}  // namespace velmora
