/*
 * Reads file bytes as XML in two ways: readModelDocument builds a tree of element and text nodes,
 * and readModelSchema walks the token stream checking the database, info and schema layout. Both
 * use a Lexer that cuts the input, cut at its first zero byte, into tags, texts and skipped
 * comments. Both use decodeText to resolve character references and CDATA sections. Failures throw
 * ReadFailure with a code: the lexer and the tree builder use a separate code per case, while
 * every schema rule breach throws code 0.
 */
#include "tests/reliability/ReferenceReader.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// Comment also stands for skipped processing instructions and doctypes; End means the input is
// used up.
enum class Token { End, StartTag, EmptyTag, EndTag, Text, Comment };

// Fixed byte set, so the result never depends on a locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// tagName stops at the first byte outside this set, so "<a:b>" reads as the name "a".
bool isNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

bool startsAt(const std::string& text, size_t at, const char* prefix) {
  return text.compare(at, strlen(prefix), prefix) == 0;
}

// Cuts the input into tokens: whitespace before a token is skipped, except that a text keeps
// the whitespace it starts with and whitespace alone between a start tag and an end tag is
// that element's text.
class Lexer {
 public:
  // Reads the first token at once, so kind() and token() are valid straight after construction.
  explicit Lexer(std::string text) : input(std::move(text)) { next(); }

  Token kind() const { return current; }
  const std::string& token() const { return bytes; }

  void next() {
    // Kept so that a text token can include the whitespace skipped before it.
    const size_t start = position;
    while (position < input.size() && isSpace(input[position])) ++position;
    // Remembered because whitespace alone counts as text only right after a start tag.
    const Token previous = current;
    if (position == input.size()) {
      current = Token::End;
      return;
    }
    // Example: in "<a>  </a>" the two spaces become a Text token, because the previous token is
    // the start tag and whitespace was skipped. "<a></a>" gives no text, and whitespace between
    // "<b/>" and "</a>" is dropped.
    if (input[position] != '<' || startsAt(input, position, "<![CDATA[") ||
        (at(position + 1) == '/' && previous == Token::StartTag && position > start)) {
      // A text runs to the first "<" that opens no CDATA section.
      current = Token::Text;
      size_t lt = input.find('<', position);
      while (lt != std::string::npos && startsAt(input, lt, "<![CDATA[")) {
        const size_t close = input.find("]]>", lt + 9);
        // A CDATA section with no "]]>" throws 200.
        if (close == std::string::npos) throw ReadFailure{200};
        lt = input.find('<', close + 3);
      }
      // A text with no later "<", such as text trailing the last tag, also throws 200.
      if (lt == std::string::npos) throw ReadFailure{200};
      // Taken from start rather than position, so a text keeps its leading whitespace.
      bytes = input.substr(start, lt - start);
      position = lt;
      return;
    }
    if (at(position + 1) == '?') {  // a processing instruction, skipped like a comment
      current = Token::Comment;
      const size_t close = input.find("?>", position + 2);
      if (close == std::string::npos) throw ReadFailure{200};
      position = close + 2;
      return;
    }
    if (startsAt(input, position, "<!DOCTYPE")) {
      current = Token::Comment;
      // Quoted strings are jumped over, so a "[" or ">" inside them does not count; a "[" outside
      // quotes throws 106.
      for (size_t i = position + 9; i < input.size(); ++i) {
        if (input[i] == '[') throw ReadFailure{106};
        if (input[i] == '>') {
          position = i + 1;
          return;
        }
        if (input[i] == '"' || input[i] == '\'') {
          i = input.find(input[i], i + 1);
          if (i == std::string::npos) break;
        }
      }
      throw ReadFailure{200};
    }
    if (at(position + 1) == '!' && at(position + 2) == '-' && at(position + 3) == '-') {
      position += 4;
      current = Token::Comment;
      const size_t close = input.find("-->", position);
      // A comment with no "-->" throws 201.
      if (close == std::string::npos) throw ReadFailure{201};
      bytes = input.substr(position, close + 3 - position);
      position = close + 3;
      return;
    }
    current = at(position + 1) == '/' ? Token::EndTag : Token::StartTag;
    // The tag ends at the first ">" outside a quoted value after "=".
    size_t gt = position + 1;
    // Example: for <a b="x>y"> the scan jumps from the opening quote to the closing one, so the
    // tag ends at the last ">".
    for (; gt < input.size() && input[gt] != '>'; ++gt) {
      if (input[gt] != '=') continue;
      size_t value = gt + 1;
      while (value < input.size() && isSpace(input[value])) ++value;
      if (value < input.size() && (input[value] == '"' || input[value] == '\'')) {
        gt = input.find(input[value], value + 1);
        if (gt == std::string::npos) break;
      }
    }
    // Reached when there is no closing ">" or a quoted value is never closed.
    if (gt >= input.size()) throw ReadFailure{200};
    bytes = input.substr(position, gt + 1 - position);
    position = gt + 1;
    // "<a/>" is the shortest empty tag, so four bytes is the minimum checked.
    if (current == Token::StartTag && bytes.size() >= 4 && bytes[bytes.size() - 2] == '/') {
      current = Token::EmptyTag;
    }
  }

  // Skips the "<", an optional "/" and whitespace around both, so start and end tags give the same
  // bare name; for example "< / a >" gives "a".
  std::string tagName() const {
    size_t i = 0;
    while (i < bytes.size() && isSpace(bytes[i])) ++i;
    if (i < bytes.size() && bytes[i] == '<') {
      ++i;
      while (i < bytes.size() && isSpace(bytes[i])) ++i;
    }
    if (i < bytes.size() && bytes[i] == '/') {
      ++i;
      while (i < bytes.size() && isSpace(bytes[i])) ++i;
    }
    const size_t first = i;
    while (i < bytes.size() && isNameByte(bytes[i])) ++i;
    return bytes.substr(first, i - first);
  }

 private:
  // Reads past the end give '\0', so look-ahead near the end of the input never indexes out of
  // range.
  char at(size_t i) const { return i < input.size() ? input[i] : '\0'; }

  std::string input;
  size_t position = 0;
  Token current = Token::End;
  std::string bytes;
};

// Example: 0xE9 needs one continuation byte, giving 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
// 0xA9.
void appendUtf8(std::string& out, unsigned long c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  // One, two or three continuation bytes for values below 0x800, below 0x10000 and above.
  int continuation = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  out += static_cast<char>((c < 0x800     ? 0xC0
                            : c < 0x10000 ? 0xE0
                                          : 0xF0) |
                           (c >> (6 * continuation)));
  while (continuation-- > 0) out += static_cast<char>(0x80 | ((c >> (6 * continuation)) & 0x3F));
}

// The references "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#N;", "&#xN;" (N a character XML
// allows) become their characters, a CDATA section its content; "&amp", "&lt" and "&gt" at the
// text's end decode too when no "&" stands between them and the last ";". Anything else is kept
// as written.
std::string decodeText(const std::string& raw) {
  // The first three names also decode without a semicolon when they end the text.
  static const char* const kNames[] = {"amp", "lt", "gt", "quot", "apos"};
  static const char kCharacters[] = "&<>\"'";
  std::string out;
  size_t i = 0;
  while (i < raw.size()) {
    // CDATA content is copied as it stands; no references inside it are decoded.
    if (startsAt(raw, i, "<![CDATA[")) {
      const size_t close = raw.find("]]>", i + 9);
      out += raw.substr(i + 9, close - (i + 9));
      i = close + 3;
      continue;
    }
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    const size_t semicolon = raw.find(';', i);
    const std::string tail = raw.substr(i + 1);
    // Finds the nearest "&" or ";" before this "&". Example: "x;&gt" decodes to "x;>", while
    // "&a&lt" keeps its "&lt" because another "&" stands closer.
    const size_t lastBreak = raw.find_last_of("&;", i == 0 ? std::string::npos : i - 1);
    const bool first = i == 0 || lastBreak == std::string::npos || raw[lastBreak] == ';';
    bool done = false;
    for (int k = 0; k < 3 && !done; ++k) {
      if (first && tail == kNames[k]) {
        out += kCharacters[k];
        // The tail is everything after the "&", so a match consumes the rest of the text.
        i = raw.size();
        done = true;
      }
    }
    if (done) continue;
    if (semicolon != std::string::npos) {
      const std::string body = raw.substr(i + 1, semicolon - i - 1);
      for (int k = 0; k < 5 && !done; ++k) {
        if (body == kNames[k]) {
          out += kCharacters[k];
          done = true;
        }
      }
      const bool hex = body.size() > 2 && body[0] == '#' && body[1] == 'x';
      // A bare "#x" gives the digits "x", which then fails the decimal digit check.
      const std::string digits = body.size() > 1 && body[0] == '#' ? body.substr(hex ? 2 : 1) : "";
      if (!done && !digits.empty() &&
          digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
              std::string::npos) {
        unsigned long c = 0;
        for (const char d : digits) {
          c = c * (hex ? 16 : 10) +
              static_cast<unsigned long>(std::stoul(std::string(1, d), nullptr, 16));
          // Holding the value at 0x110000 once it passes the limit stops a long run of digits from
          // overflowing and wrapping back into the allowed range.
          if (c > 0x10FFFF) c = 0x110000;
        }
        // These are the characters XML 1.0 allows, so "&#0;" or "&#xD800;" stays as written.
        if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
            (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF)) {
          appendUtf8(out, c);
          done = true;
        }
      }
      if (done) {
        i = semicolon + 1;
        continue;
      }
    }
    // An undecoded "&" is copied and scanning resumes after it, so the rest of the reference is
    // copied as plain bytes.
    out += raw[i++];
  }
  return out;
}

}  // namespace

ModelDocument readModelDocument(const std::string& bytes) {
  Lexer lexer(std::string(bytes.c_str()));  // the input ends at its first zero byte
  ModelDocument document;
  ModelNode* current = nullptr;
  // Joins a node to the innermost open element. With none open, the first node becomes the first
  // top-level node.
  auto attach = [&](std::unique_ptr<ModelNode> node) {
    ModelNode* added = node.get();
    if (current != nullptr) {
      node->parent = current;
      current->children.push_back(std::move(node));
    } else if (document.topLevel.empty()) {
      document.topLevel.push_back(std::move(node));
    } else if (added->isElement && document.topLevel.front()->isElement) {
      // A later element outside every open element becomes a child of an element root.
      node->parent = document.topLevel.front().get();
      document.topLevel.front()->children.push_back(std::move(node));
    } else {
      // Texts outside every element stay at top level, and so does every later node when the first
      // top-level node is a text.
      document.topLevel.push_back(std::move(node));
    }
    return added;
  };
  for (; lexer.kind() != Token::End; lexer.next()) {
    switch (lexer.kind()) {
      case Token::StartTag:
      case Token::EmptyTag: {
        auto element = std::make_unique<ModelNode>();
        element->isElement = true;
        element->name = lexer.tagName();
        ModelNode* added = attach(std::move(element));
        // Only a start tag opens an element; an empty tag is complete at once.
        if (lexer.kind() == Token::StartTag) current = added;
        break;
      }
      case Token::EndTag:
        // An end tag may close only the innermost open element; a stray or mismatched one throws
        // 104.
        if (current == nullptr || lexer.tagName() != current->name) throw ReadFailure{104};
        current = current->parent;
        break;
      case Token::Text: {
        auto text = std::make_unique<ModelNode>();
        text->text = decodeText(lexer.token());
        attach(std::move(text));
        break;
      }
      case Token::Comment:
      case Token::End:
        break;
    }
  }
  if (current != nullptr) throw ReadFailure{104};  // cut short inside an element
  return document;
}

namespace {

// The schema rules, one function per element, each entered with its start tag current and left
// with its end tag current: comments are skipped, blank texts between elements too; any other
// text, an unexpected element, a mismatched end tag or the end of the input is a refusal.
class SchemaWalk {
 public:
  // Builds its own Lexer over the same input, cut at the same zero byte.
  explicit SchemaWalk(const std::string& bytes) : lexer(std::string(bytes.c_str())) {}

  ModelSchema run() {
    ModelSchema schema;
    skipComments();
    // Input whose first element is not database gives a schema with isDatabase false rather than a
    // refusal.
    if (!isStart() || lexer.tagName() != "database") return schema;
    schema.isDatabase = true;
    if (lexer.kind() == Token::EmptyTag) return schema;
    advance();
    // Only a non-empty info as the first child of database is read. Otherwise the schema has no
    // name or tables, and nothing after the info end tag is examined.
    if (!isStart() || lexer.tagName() != "info" || lexer.kind() == Token::EmptyTag) return schema;
    bool seenName = false;
    bool seenVersion = false;
    std::string version;
    children("info", [&](const std::string& child) {
      if (child == "name") {
        leaf(child, seenName, schema.databaseName);
      } else if (child == "version") {
        leaf(child, seenVersion, version);
      } else if (child == "schema") {
        // A second schema element is refused.
        if (schema.hasSchema) refuse();
        schema.hasSchema = true;
        children("schema", [&](const std::string& table) {
          if (table != "table") refuse();
          schema.tables.push_back(readTable());
          // Each new table's name is compared with every earlier one, so duplicate table names are
          // refused.
          for (size_t i = 0; i + 1 < schema.tables.size(); ++i) {
            if (schema.tables[i].name == schema.tables.back().name) refuse();
          }
        });
      } else {
        // Any other child of info is skipped together with all its content, without being checked.
        skipElement();
      }
    });
    return schema;
  }

 private:
  // Every schema breach throws the same code 0.
  [[noreturn]] static void refuse() { throw ReadFailure{0}; }
  bool isStart() const {
    return lexer.kind() == Token::StartTag || lexer.kind() == Token::EmptyTag;
  }
  void skipComments() {
    while (lexer.kind() == Token::Comment) lexer.next();
  }
  void advance() {
    lexer.next();
    skipComments();
  }

  // The callback must leave its element's end tag, or its empty tag, current, because the loop
  // then advances past it.
  template <typename Child>
  void children(const std::string& name, Child&& child) {
    if (lexer.kind() == Token::EmptyTag) return;
    for (advance();; advance()) {
      if (isStart()) {
        child(lexer.tagName());
      } else if (lexer.kind() == Token::EndTag) {
        if (lexer.tagName() != name) refuse();
        return;
      } else if (lexer.kind() != Token::Text ||
                 !std::all_of(lexer.token().begin(), lexer.token().end(), isSpace)) {
        refuse();
      }
    }
  }

  void skipElement() {
    if (lexer.kind() == Token::EmptyTag) return;
    // Depth counting skips nested elements; empty tags inside leave the depth unchanged.
    for (int depth = 1; depth > 0;) {
      advance();
      if (lexer.kind() == Token::StartTag) ++depth;
      if (lexer.kind() == Token::EndTag) --depth;
      if (lexer.kind() == Token::End) refuse();
    }
  }

  // Decoded texts are joined, and comments between them are skipped, so "a<!--c-->b" reads as
  // "ab". An empty element leaves the value as it was.
  void leaf(const std::string& name, bool& seen, std::string& value) {
    if (seen) refuse();
    seen = true;
    if (lexer.kind() == Token::EmptyTag) return;
    for (advance();; advance()) {
      if (lexer.kind() == Token::Text) {
        value += decodeText(lexer.token());
      } else if (lexer.kind() == Token::EndTag && lexer.tagName() == name) {
        return;
      } else {
        refuse();
      }
    }
  }

  ModelSchemaTable readTable() {
    ModelSchemaTable table;
    bool seenName = false;
    children("table", [&](const std::string& child) {
      if (child == "name") {
        leaf(child, seenName, table.name);
      } else if (child == "field") {
        table.fields.push_back(readField());
        for (size_t i = 0; i + 1 < table.fields.size(); ++i) {
          if (table.fields[i].name == table.fields.back().name) refuse();
        }
      } else {
        refuse();
      }
    });
    // The name may come anywhere among the children, but it is required.
    if (!seenName) refuse();
    return table;
  }

  ModelSchemaField readField() {
    ModelSchemaField field;
    bool seenName = false;
    bool seenType = false;
    bool seenTarget = false;
    children("field", [&](const std::string& child) {
      if (child == "name") {
        leaf(child, seenName, field.name);
      } else if (child == "type") {
        leaf(child, seenType, field.type);
      } else if (child == "target") {
        leaf(child, seenTarget, field.target);
      } else {
        refuse();
      }
    });
    // Type names must match exactly, including case, and a target is required for Relation and
    // refused for every other type.
    static const char* const kTypes[] = {"Int", "String", "Long", "Relation"};
    if (!seenName || !seenType ||
        std::find(std::begin(kTypes), std::end(kTypes), field.type) == std::end(kTypes) ||
        (field.type == "Relation") != seenTarget) {
      refuse();
    }
    return field;
  }

  Lexer lexer;
};

}  // namespace

// Each call runs a fresh walk, so no state carries over between inputs.
ModelSchema readModelSchema(const std::string& bytes) { return SchemaWalk(bytes).run(); }

}  // namespace velmora
