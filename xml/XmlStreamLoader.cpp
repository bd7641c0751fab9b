#include "xml/XmlStreamLoader.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/Database.h"
#include "engine/Errors.h"
#include "engine/FieldValue.h"
#include "xml/InputFile.h"
#include "xml/TextCodec.h"
#include "xml/XmlLexer.h"

namespace velmora {

namespace {

constexpr const char* kTextOutsideElements = "text outside any element";

// Names are short: compared in place, without a call per comparison.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Values are mostly short: looked at in place before a library call is worth it. A "<" in a
// text opens a CDATA section.
bool needsDecoding(std::string_view raw) {
  if (raw.size() > 16) return raw.find_first_of("&<") != std::string_view::npos;
  for (const char c : raw) {
    if (c == '&' || c == '<') return true;
  }
  return false;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

bool XmlStreamLoader::loadFile(const std::string& fileName) {
  readError = ReadError();
  std::unique_ptr<InputFile> file;
  const auto locate = [&](long long offset) { return positionInFile(*file, offset, widenedFrom); };
  try {
    file = std::make_unique<InputFile>(env, fileName);
    read(*file);
    linkDeferred();
  } catch (...) {  // whatever failed while the file was opened or read
    fail(locate);
  }
  return finish(locate);
}

bool XmlStreamLoader::load(const char* begin, const char* end) {
  readError = ReadError();
  MemorySource memory(begin, end);
  const auto locate = [&](long long offset) {
    TextPosition position;
    long long left = offset;
    position.advanceTo(begin, static_cast<size_t>(end - begin), 0, widenedFrom, left);
    return position;
  };
  try {
    read(memory);
    linkDeferred();
  } catch (...) {
    fail(locate);
  }
  return finish(locate);
}

template <typename Locate>
void XmlStreamLoader::place(Locate&& locate, long long offset) {
  if (offset < 0) return;
  try {
    const TextPosition position = locate(offset);
    readError.line = position.getLine();
    readError.column = position.getColumn();
  } catch (...) {  // the place is lost, not the failure
  }
}

template <typename Locate>
bool XmlStreamLoader::finish(Locate&& locate) {
  if (failure) {
    undo();  // a load applies all of the file or nothing
    readError.message = applyMessage;
    place(locate, applyOffset);
    std::rethrow_exception(failure);
  }
  if (!result) place(locate, failureOffset);
  return result;
}

template <typename Locate>
void XmlStreamLoader::fail(Locate&& locate) {
  undo();
  if (readError.message.empty()) {
    try {
      throw;
    } catch (const Win::Exception& e) {
      readError.message = e.getMessage();
    } catch (...) {
      readError.message = "the input cannot be read";
    }
  }
  if (openedOffset >= 0) {
    // Where the element left open began, for the text.
    place(locate, openedOffset);
    readError.message +=
        ", opened at " + std::to_string(readError.line) + ":" + std::to_string(readError.column);
    readError.line = readError.column = 0;
  }
  place(locate, failureOffset);
  throwError(kCannotOpenForReading);
}

void XmlStreamLoader::read(ByteSource& source) {
  XmlLexer lexer(source, windowSize);
  try {
    for (lexer.next(); lexer.getKind() != TokenKind::End; lexer.next()) {
      if (watcher != nullptr) tokenOffset = lexer.getTokenOffset();
      switch (lexer.getKind()) {
        case TokenKind::StartTag: {
          // Most elements are fields holding a text: read with their end tag at once, never
          // pushed.
          if (openCount > 0 && watcher == nullptr) {
            const OpenElement& parent = open[openCount - 1];
            if (parent.role == Role::RecordElement && !parent.settled) {
              const std::string_view fieldName = lexer.tagNameView();
              const long long start = lexer.getTokenOffset();
              std::string_view content;
              if (lexer.nextLeaf(content)) {
                elementOffset = start;
                loadField(parent.table, fieldName, content);
                break;
              }
            }
          }
          startElement(lexer.tagNameView(), lexer.getTokenOffset(), true);
          break;
        }
        case TokenKind::EmptyTag:
          startElement(lexer.tagNameView(), lexer.getTokenOffset(), false);
          break;
        case TokenKind::EndTag:
          endElement(lexer.tagNameView());
          break;
        case TokenKind::Text:
          addText(lexer.tokenView(), lexer.getTokenOffset());
          break;
        case TokenKind::Comment:
          break;
        default:
          throwError(kTokenNotRecognised);
      }
      // Records usually list the fields of the record before them in the same order: each next
      // one is expected by name and read whole, tags and text at once.
      if (openCount > 0 && watcher == nullptr) {
        const OpenElement& parent = open[openCount - 1];
        if (parent.role == Role::RecordElement && !parent.settled) {
          std::string_view content;
          while (!failure && static_cast<size_t>(fieldPosition) < fieldAtPosition.size() &&
                 lexer.nextLeaf(fieldAtPosition[fieldPosition].name, content)) {
            const KnownField& known = fieldAtPosition[fieldPosition];
            const int index = known.index;
            // "<name>" right before the content.
            elementOffset = lexer.getTokenOffset() - static_cast<long long>(content.size()) -
                            static_cast<long long>(known.name.size()) - 2;
            apply([&] {
              ++fieldPosition;
              storeValue(*parent.table, index, content, lexer.leafHoldsAmpersand());
            });
          }
        }
      }
    }
    if (openCount > 0) {
      // A file cut short: what was read is not the whole database.
      const OpenElement& element = open[openCount - 1];
      if (watcher != nullptr) watcher->leftOpen(nameOf(element), element.offset);
      readError.message = "the file ends inside <" + std::string(nameOf(element)) + ">";
      openedOffset = element.offset;
      throwError(kTagNotClosed);
    }
  } catch (...) {
    widenedFrom = lexer.getWidenedFrom();
    if (lexer.getFailure() != nullptr) {
      failureOffset = lexer.getFailureOffset();
      readError.message = lexer.getFailure();
      // Stray text outside the elements runs to the end: it belongs to no element.
      if (openCount == 0 && lexer.getFailureKind() == LexFailure::TextNotEnded) {
        readError.message =
            rootKind == RootKind::None ? kTextOutsideElements : "text outside the root element";
      }
    } else if (!readError.message.empty()) {  // the current token broke the document's shape
      failureOffset = lexer.getTokenOffset();
    }
    // Otherwise the input itself could not be read, or memory ran out: no place to name.
    throw;
  }
  widenedFrom = lexer.getWidenedFrom();
  if (!failure && !result) describeNotDatabase(lexer.getTokenOffset());
}

// The records were stored with their links noted (see DeferredLinks), so that a relation may
// name a record later in the file: they are linked once every record is in. A value that names
// no record fails as applying does, with no place in the file; short of memory for the lists,
// the load fails as a read that ran out of memory does.
void XmlStreamLoader::linkDeferred() {
  if (failure || !result) return;
  try {
    deferred.linkAll();
  } catch (const Win::Exception&) {
    failure = std::current_exception();
    applyOffset = -1;
    const DeferredLinks::Unlinked& unlinked = deferred.getUnlinked();
    if (unlinked.table == nullptr) return;
    const Table& table = *unlinked.table;
    const std::string& target = table.getDefinition().relationTarget(unlinked.field);
    applyMessage = "record " + std::to_string(unlinked.record) + " of table " +
                   quoted(database.tableName(table.getIndex())) + " names record " +
                   std::to_string(unlinked.value) + " of table " + quoted(target) + " in " +
                   quoted(table.getDefinition().fieldName(unlinked.field)) +
                   ", which the file does not hold";
  }
}

void XmlStreamLoader::describeNotDatabase(long long endOffset) {
  if (rootKind == RootKind::Other) {
    readError.message = kTextOutsideElements;
    failureOffset = rootOffset;
  } else if (rootKind == RootKind::None) {
    readError.message = "the file holds no element";
    failureOffset = endOffset;
  } else if (!sameName(rootName, "database")) {
    readError.message = "the first element is <" + rootName + ">, not <database>";
    failureOffset = rootOffset;
  } else {
    readError.message = "<database> does not begin with two elements (info and data)";
    failureOffset = rootOffset;
  }
}

void XmlStreamLoader::startElement(std::string_view name, long long offset, bool stays) {
  // Room for the element and a reopened root first: references into the stack stay valid.
  while (open.size() < openCount + 2) open.emplace_back();
  size_t at = openCount;
  const size_t namesBefore = namesSize;
  const auto place = [&](size_t slot, std::string_view elementName, Role role) -> OpenElement& {
    OpenElement& element = open[slot];
    element.offset = slot == 0 ? rootOffset : offset;
    element.nameStart = namesSize;
    element.nameSize = elementName.size();
    appendName(elementName);
    element.role = role;
    element.settled = false;
    element.table = nullptr;
    return element;
  };
  if (openCount > 0) {
    placeChild(open[openCount - 1], place(at, name, Role::Ignored));
  } else if (rootKind == RootKind::None) {
    rootKind = RootKind::Element;
    rootOffset = offset;
    rootName.assign(name.data(), name.size());
    place(at, name, Role::Root);
  } else if (rootKind == RootKind::Element) {
    // A later top-level element goes into an element root, which is open again while it is.
    if (watcher != nullptr) watcher->afterRoot(tokenOffset);
    OpenElement& root = place(at++, rootName, Role::Root);
    placeChild(root, place(at, name, Role::Ignored));
  } else {
    // The element follows a root that is not an element, at the top level: ignored.
    place(at, name, Role::Ignored);
  }
  if (stays) {
    openCount = at + 1;
  } else {
    complete(open[at]);
    namesSize = namesBefore;
  }
}

void XmlStreamLoader::placeChild(OpenElement& parent, OpenElement& child) {
  child.role = Role::Ignored;
  switch (parent.role) {
    case Role::Root: {
      const int position = rootChildren++;
      if (!sameName(rootName, "database")) break;
      if (position == 0) qualifies = true;  // the information block, never read
      if (position != 1 || !qualifies) break;
      result = true;
      if (sameName(nameOf(child), "data")) child.role = Role::Data;
      break;
    }
    case Role::Data:
      if (parent.settled) break;
      fieldAtPosition.clear();
      child.role = Role::TableElement;
      if (watcher != nullptr) watcher->table(nameOf(child), child.offset);
      break;
    case Role::TableElement:
      // Every element child gets a fresh temporary record; the first one looks the table up.
      elementOffset = child.offset;
      apply([&] {
        if (parent.table == nullptr) parent.table = &touch(nameOf(parent), parent.offset);
        parent.table->createTemporaryRecord();
      });
      if (!sameName(nameOf(child), "record")) break;
      if (watcher != nullptr) watcher->record(nameOf(parent), child.offset);
      fieldPosition = 0;
      child.role = Role::RecordElement;
      child.table = parent.table;
      break;
    case Role::RecordElement:
      if (parent.settled) break;
      child.role = Role::FieldElement;
      child.table = parent.table;
      break;
    case Role::FieldElement:
      if (!parent.settled) {  // a first child that is an element: the value is empty
        parent.settled = true;
        if (watcher != nullptr) {
          watcher->field(tableOfField(parent), nameOf(parent), {}, parent.offset, parent.offset);
        }
        elementOffset = parent.offset;
        loadField(parent.table, nameOf(parent), std::string_view());
      }
      break;
    case Role::Ignored:
      break;
  }
}

void XmlStreamLoader::addText(std::string_view raw, long long offset) {
  if (openCount == 0) {
    // At the top level a text is never a child; as the first node it makes the load false.
    if (rootKind == RootKind::None) {
      rootKind = RootKind::Other;
      rootOffset = offset;
    }
    return;
  }
  OpenElement& parent = open[openCount - 1];
  switch (parent.role) {
    case Role::Root:
      ++rootChildren;  // the first or second child not an element: the load gives false
      break;
    case Role::Data:
    case Role::RecordElement:
      parent.settled = true;  // ends the walk over tables or over fields
      break;
    case Role::FieldElement:
      if (!parent.settled) {
        parent.settled = true;
        if (watcher != nullptr) {
          watcher->field(tableOfField(parent), nameOf(parent), raw, parent.offset, tokenOffset);
        }
        elementOffset = parent.offset;
        loadField(parent.table, nameOf(parent), raw);
      }
      break;
    case Role::TableElement:  // texts between records are skipped
    case Role::Ignored:
      break;
  }
}

void XmlStreamLoader::endElement(std::string_view name) {
  if (openCount == 0) {
    readError.message = "unexpected end tag </" + std::string(name) + ">";
    throwError(kTagNotClosed);
  }
  const OpenElement& element = open[openCount - 1];
  if (!sameName(nameOf(element), name)) {
    readError.message = "mismatched end tag </" + std::string(name) + ">, expected </" +
                        std::string(nameOf(element)) + ">";
    throwError(kTagNotClosed);
  }
  --openCount;
  complete(element);
  namesSize = element.nameStart;
}

void XmlStreamLoader::complete(const OpenElement& element) {
  elementOffset = element.offset;
  if (element.role == Role::FieldElement && !element.settled) {
    if (watcher != nullptr) {
      watcher->field(tableOfField(element), nameOf(element), {}, element.offset, element.offset);
    }
    loadField(element.table, nameOf(element), std::string_view());
  } else if (element.role == Role::RecordElement) {
    if (watcher != nullptr) watcher->recordEnd();
    apply([&] { deferred.append(*element.table); });
  }
}

void XmlStreamLoader::growNames(size_t more) {
  const size_t wanted = std::max(namesSize + more, namesCapacity * 2 + 64);
  auto bigger = std::make_unique<char[]>(wanted);
  if (namesSize > 0) memcpy(bigger.get(), names.get(), namesSize);
  names = std::move(bigger);
  namesCapacity = wanted;
}

template <typename Step>
void XmlStreamLoader::apply(Step&& step) {
  if (failure) return;
  try {
    step();
  } catch (...) {  // kept until the input has been read to its end
    failure = std::current_exception();
    applyOffset = elementOffset;
    if (applyMessage.empty()) {
      try {
        throw;
      } catch (const Win::Exception& e) {
        applyMessage = e.getMessage();
      } catch (...) {  // out of memory: no text
      }
    }
  }
}

Table& XmlStreamLoader::touch(std::string_view tableName, long long offset) {
  Table* table;
  try {
    table = &database.tableByName(tableName);
  } catch (const Win::Exception& e) {
    if (e.getCode() == kNameNotFound.code) applyMessage = "unknown table " + quoted(tableName);
    elementOffset = offset;
    throw;
  }
  if (touched.find(table) == touched.end()) touched.emplace(table, table->takeLoadState());
  return *table;
}

void XmlStreamLoader::loadField(Table* target, std::string_view fieldName, std::string_view raw) {
  apply([&] {
    Table& table = *target;
    const TableDefinition& definition = table.getDefinition();
    const size_t position = static_cast<size_t>(fieldPosition++);
    int index;
    if (position < fieldAtPosition.size() && sameName(fieldAtPosition[position].name, fieldName)) {
      index = fieldAtPosition[position].index;
    } else {
      try {
        index = definition.fieldIndex(fieldName);
      } catch (const Win::Exception& e) {
        if (e.getCode() == kNameNotFound.code) {
          applyMessage = "unknown field " + quoted(fieldName) + " in table " +
                         quoted(database.tableName(table.getIndex()));
        }
        throw;
      }
      if (position >= fieldAtPosition.size()) fieldAtPosition.resize(position + 1);
      fieldAtPosition[position].name = fieldName;
      fieldAtPosition[position].index = index;
    }
    storeValue(table, index, raw, needsDecoding(raw));
  });
}

void XmlStreamLoader::storeValue(Table& table, int index, std::string_view raw, bool entities) {
  const int type = table.getDefinition().fieldType(index);
  if (type < FieldType::Int || type > FieldType::Relation) return;  // holds no values
  // Most values hold no entity: they are used where they stand, undecoded.
  std::string_view text = raw;
  if (entities) {
    decoded.clear();
    decodeMarkup(raw, decoded);
    text = decoded;
  }
  switch (type) {
    case FieldType::Int:
      table.setInt(index, parseDecimal(text));
      break;
    case FieldType::String:
      table.setString(index, text);
      break;
    case FieldType::Long:
      table.setLong(index, parseDecimal(text));
      break;
    default:
      table.setRelation(index, parseDecimal(text));
      break;
  }
}

void XmlStreamLoader::undo() {
  database.clearAllRecords();
  deferred.forget();
  for (auto& [table, state] : touched) table->restoreLoadState(std::move(state));
  touched.clear();
}

}  // namespace velmora
