#include "xml/XmlLexer.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "engine/Errors.h"
#include "engine/SameBytes.h"
#include "xml/NameRule.h"

namespace velmora {

namespace {

enum CharacterClass : unsigned char {
  kOther = 0,
  kWhitespace = 1,
  kNameCharacter = 2,
  kTextStop = 3,  // ends a run of plain text: "<" and "&"
};

struct CharacterTable {
  unsigned char classes[256] = {};

  constexpr CharacterTable() {
    for (int c = 0; c < 256; ++c) {
      if (isNameByte(static_cast<unsigned char>(c))) classes[c] = kNameCharacter;  // NameRule
    }
    classes[static_cast<unsigned char>(' ')] = kWhitespace;   // space
    classes[static_cast<unsigned char>('\t')] = kWhitespace;  // tab
    classes[static_cast<unsigned char>('\n')] = kWhitespace;  // line feed
    classes[static_cast<unsigned char>('\v')] = kWhitespace;  // vertical tab
    classes[static_cast<unsigned char>('\f')] = kWhitespace;  // form feed
    classes[static_cast<unsigned char>('\r')] = kWhitespace;  // carriage return
    classes[static_cast<unsigned char>('<')] = kTextStop;     // markup
    classes[static_cast<unsigned char>('&')] = kTextStop;     // a reference
  }
};

constexpr CharacterTable kCharacters;

bool isWhitespace(char c) {
  return kCharacters.classes[static_cast<unsigned char>(c)] == kWhitespace;
}
bool isNameCharacter(char c) {
  return kCharacters.classes[static_cast<unsigned char>(c)] == kNameCharacter;
}
bool isTextStop(char c) { return kCharacters.classes[static_cast<unsigned char>(c)] == kTextStop; }

constexpr std::string_view kCommentEnd = "-->";
constexpr std::string_view kCDataStart = "<![CDATA[";
constexpr std::string_view kCDataEnd = "]]>";
constexpr std::string_view kDocumentType = "<!DOCTYPE";

unsigned char byteAt(const char* p) { return static_cast<unsigned char>(*p); }

bool startsWith(const char* p, const char* end, std::string_view prefix) {
  return static_cast<size_t>(end - p) >= prefix.size() &&
         memcmp(p, prefix.data(), prefix.size()) == 0;
}

// The first occurrence of what in [from, end), or nullptr.
const char* search(const char* from, const char* end, std::string_view what) {
  const std::string_view rest(from, static_cast<size_t>(end - from));
  const size_t at = rest.find(what);
  return at == std::string_view::npos ? nullptr : from + at;
}

// The first delimiter in [from, end), or nullptr. Most tokens are short, so the first bytes are
// looked at one by one before the rest is left to memchr.
const char* find(const char* from, const char* end, char delimiter) {
  constexpr ptrdiff_t kShortScan = 16;
  const char* const shortEnd = end - from > kShortScan ? from + kShortScan : end;
  for (const char* p = from; p < shortEnd; ++p) {
    if (*p == delimiter) return p;
  }
  if (shortEnd >= end) return nullptr;
  return static_cast<const char*>(memchr(shortEnd, delimiter, static_cast<size_t>(end - shortEnd)));
}

const char* skipWhitespace(const char* p, const char* end) {
  while (p < end && isWhitespace(*p)) ++p;
  return p;
}

// The name in a tag that starts at p: after "<" and "/" and any whitespace, the longest run of
// name characters.
std::string_view nameIn(const char* p, const char* end) {
  p = skipWhitespace(p, end);
  if (p < end && *p == '<') p = skipWhitespace(p + 1, end);
  if (p < end && *p == '/') p = skipWhitespace(p + 1, end);
  const char* const first = p;
  while (p < end && isNameCharacter(*p)) ++p;
  return std::string_view(first, static_cast<size_t>(p - first));
}

// The ">" that ends a tag whose name ends at from: an attribute's quoted value may hold one.
// nullptr when the window ends first.
const char* findTagEnd(const char* from, const char* end) {
  for (const char* q = from; q < end; ++q) {
    if (*q == '>') return q;
    if (*q != '=') continue;
    const char* const value = skipWhitespace(q + 1, end);
    if (value == end) return nullptr;
    if (*value != '"' && *value != '\'') continue;
    const void* close = memchr(value + 1, *value, static_cast<size_t>(end - value - 1));
    if (close == nullptr) return nullptr;
    q = static_cast<const char*>(close);
  }
  return nullptr;
}

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

enum class Encoding { Utf8, Latin1, Other };

// How a declared encoding is read: UTF-8 and US-ASCII as they are, ISO-8859-1 (under any of
// its registered names) widened.
Encoding encodingNamed(const std::string& declared) {
  static const char* const kAsIs[] = {"utf-8", "utf8",      "us-ascii",
                                      "ascii", "iso646-us", "ansi_x3.4-1968"};
  static const char* const kLatin1[] = {"iso-8859-1", "iso8859-1", "iso_8859-1", "iso_8859-1:1987",
                                        "latin1",     "latin-1",   "l1",         "iso-ir-100",
                                        "cp819",      "ibm819",    "csisolatin1"};
  const std::string name = lowerCase(declared);
  for (const char* known : kAsIs) {
    if (name == known) return Encoding::Utf8;
  }
  for (const char* known : kLatin1) {
    if (name == known) return Encoding::Latin1;
  }
  return Encoding::Other;
}

constexpr const char* kReadEncodings = "UTF-8, US-ASCII and ISO-8859-1 are";

}  // namespace

const char* lexFailureText(LexFailure kind) {
  switch (kind) {
    case LexFailure::None:
      return "";
    case LexFailure::TextNotEnded:
      return "unexpected end of file";
    case LexFailure::TagNotEnded:
      return "unterminated tag";
    case LexFailure::CommentNotEnded:
      return "unterminated comment";
    case LexFailure::CDataNotEnded:
      return "unterminated CDATA section";
    case LexFailure::InstructionNotEnded:
      return "unterminated processing instruction";
    case LexFailure::DocumentTypeNotEnded:
      return "unterminated document type declaration";
    case LexFailure::InternalSubset:
      return "a document type declaration with an internal subset, which is not read";
    case LexFailure::Declaration:
      return "malformed XML declaration";
    case LexFailure::Encoding:
      return "an encoding that is not read";
  }
  return "";
}

size_t TextPosition::advanceTo(const char* bytes, size_t count, long long done,
                               long long widenedFrom, long long& left) {
  size_t i = 0;
  for (; i < count && left > 0; ++i) {
    const bool widened = widenedFrom >= 0 && done + static_cast<long long>(i) >= widenedFrom &&
                         static_cast<unsigned char>(bytes[i]) >= 0x80;
    left -= widened ? 2 : 1;
    advance(bytes + i, 1);
  }
  return i;
}

void TextPosition::advance(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const char c = bytes[i];
    if (c == '\n') {
      if (!afterCarriageReturn) ++line;  // the LF of CR LF ends no second line
      column = 1;
    } else if (c == '\r') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    afterCarriageReturn = c == '\r';
  }
}

XmlLexer::XmlLexer(const char* input) : XmlLexer(input, input + strlen(input)) {}

// A memory input is read through a window that holds it whole.
XmlLexer::XmlLexer(const char* begin, const char* inputEnd)
    : ownedSource(std::make_unique<MemorySource>(begin, inputEnd)),
      source(ownedSource.get()),
      storage(
          std::make_unique<char[]>(std::max<size_t>(static_cast<size_t>(inputEnd - begin), 16))),
      capacity(std::max<size_t>(static_cast<size_t>(inputEnd - begin), 16)),
      base(storage.get()),
      cursor(base),
      end(base) {
  next();
}

XmlLexer::XmlLexer(ByteSource& input, size_t bufferSize)
    : source(&input),
      storage(std::make_unique<char[]>(bufferSize > 2 ? bufferSize : 2)),
      capacity(bufferSize > 2 ? bufferSize : 2),
      base(storage.get()),
      cursor(base),
      end(base) {}

void XmlLexer::next() {
  while (!scan()) refill(cursor);
}

bool XmlLexer::nextLeaf(std::string_view& content) {
  return kind == TokenKind::StartTag && closeLeaf(cursor, name, content);
}

bool XmlLexer::nextLeaf(std::string_view expected, std::string_view& content) {
  const size_t size = expected.size();
  const char* const p = skipWhitespace(cursor, end);
  // "<expected>" is a start tag of that name: the name holds only name characters.
  if (static_cast<size_t>(end - p) < size + 2 || p[0] != '<' || p[size + 1] != '>' ||
      !sameBytes(p + 1, expected.data(), size)) {
    return false;
  }
  return closeLeaf(p + size + 2, std::string_view(p + 1, size), content);
}

bool XmlLexer::closeLeaf(const char* start, std::string_view tagName, std::string_view& content) {
  const size_t size = tagName.size();
  if (size == 0) return false;
  // The text runs to the first "<"; an "&" on the way is noted.
  const char* stop = start;
  bool ampersand = false;
  for (;;) {
    while (stop < end && !isTextStop(*stop)) ++stop;
    if (stop == end) return false;
    if (*stop == '<') break;
    ampersand = true;
    ++stop;
  }
  if (stop == start) return false;
  if (static_cast<size_t>(end - stop) < size + 3 || stop[1] != '/' || stop[size + 2] != '>' ||
      !sameBytes(stop + 2, tagName.data(), size)) {
    return false;
  }
  content = std::string_view(start, static_cast<size_t>(stop - start));
  contentAmpersand = ampersand;
  kind = TokenKind::EndTag;
  name = std::string_view(stop + 2, size);
  token = std::string_view(stop, size + 3);
  tokenOffset = offsetOf(stop);
  cursor = stop + size + 3;
  return true;
}

bool XmlLexer::needMore(const char* at, const ErrorRow& row, LexFailure why) {
  if (!exhausted) return false;
  fail(at, row, why, lexFailureText(why));
}

void XmlLexer::fail(const char* at, const ErrorRow& row, LexFailure why, std::string text) {
  failure = why;
  failureText = std::move(text);
  failureOffset = offsetOf(at);
  throwError(row);
}

bool XmlLexer::readProlog() {
  const char* p = cursor;
  if (end - p < 6 && !exhausted) return false;
  if (end - p >= 2 && ((byteAt(p) == 0xFE && byteAt(p + 1) == 0xFF) ||
                       (byteAt(p) == 0xFF && byteAt(p + 1) == 0xFE))) {
    fail(p, kTokenNotRecognised, LexFailure::Encoding,
         std::string("the file begins with a UTF-16 byte-order mark: UTF-16 is not read (") +
             kReadEncodings + ")");
  }
  const bool byteOrderMark = startsWith(p, end, "\xEF\xBB\xBF");
  if (byteOrderMark) {
    p += 3;
    if (end - p < 6 && !exhausted) return false;
  }
  if (!startsWith(p, end, "<?xml") || end - p < 6 || !isWhitespace(p[5])) {
    cursor = p;
    started = true;
    return true;
  }
  const char* const close = search(p + 5, end, "?>");
  if (close == nullptr) return needMore(p, kDelimiterNotFound, LexFailure::InstructionNotEnded);
  // version="1.0", then optionally encoding="..." and standalone="yes|no", quoted either way.
  const char* q = p + 5;
  const auto malformed = [&] {
    fail(p, kTokenNotRecognised, LexFailure::Declaration, lexFailureText(LexFailure::Declaration));
  };
  const auto pseudoAttribute = [&](std::string_view attribute, std::string& value) {
    const char* r = skipWhitespace(q, close);
    if (!startsWith(r, close, attribute)) return false;
    r = skipWhitespace(r + attribute.size(), close);
    if (r == close || *r != '=') malformed();
    r = skipWhitespace(r + 1, close);
    if (r == close || (*r != '"' && *r != '\'')) malformed();
    const void* quote = memchr(r + 1, *r, static_cast<size_t>(close - r - 1));
    if (quote == nullptr) malformed();
    value.assign(r + 1, static_cast<const char*>(quote));
    q = static_cast<const char*>(quote) + 1;
    return true;
  };
  std::string version;
  std::string encoding;
  std::string standalone;
  if (!pseudoAttribute("version", version)) malformed();
  const bool declaresEncoding = pseudoAttribute("encoding", encoding);
  if (pseudoAttribute("standalone", standalone) && standalone != "yes" && standalone != "no") {
    malformed();
  }
  if (skipWhitespace(q, close) != close) malformed();
  if (version != "1.0") {
    fail(p, kTokenNotRecognised, LexFailure::Declaration,
         "XML version \"" + version + "\" is not read, only 1.0");
  }
  const Encoding how = declaresEncoding ? encodingNamed(encoding) : Encoding::Utf8;
  if (how == Encoding::Other || (how == Encoding::Latin1 && byteOrderMark)) {
    fail(p, kTokenNotRecognised, LexFailure::Encoding,
         "the encoding \"" + encoding + "\" is not read (" + kReadEncodings +
             (how == Encoding::Other ? ")" : ", without a UTF-8 byte-order mark)"));
  }
  cursor = close + 2;
  started = true;
  if (how == Encoding::Latin1) widenFrom(cursor);
  return true;
}

bool XmlLexer::scan() {
  if (!started && !readProlog()) return false;
  const char* const start = cursor;
  const char* const p = skipWhitespace(start, end);
  if (p == end) {
    if (!exhausted) return false;
    cursor = p;
    kind = TokenKind::End;
    token = std::string_view();
    tokenOffset = offsetOf(p);
    return true;
  }
  // Up to four bytes decide the kind of most tokens; past the input's end they read as zero.
  if (end - p < 4 && !exhausted) return false;
  const auto peek = [&](ptrdiff_t ahead) { return end - p > ahead ? p[ahead] : '\0'; };
  // A text keeps the whitespace it starts with, and whitespace alone between a start tag and an
  // end tag is that element's content.
  if (*p != '<' || (peek(1) == '/' && kind == TokenKind::StartTag && p > start)) {
    return scanText(start, p);
  }
  if (peek(1) == '!' && peek(2) == '-' && peek(3) == '-') {
    const char* const close = search(p + 4, end, kCommentEnd);
    if (close == nullptr) {
      return needMore(p, kDelimiterTextNotFound, LexFailure::CommentNotEnded);
    }
    kind = TokenKind::Comment;
    token = std::string_view(p + 4, static_cast<size_t>(close + kCommentEnd.size() - (p + 4)));
    tokenOffset = offsetOf(p);
    cursor = token.data() + token.size();
    return true;
  }
  if (peek(1) == '!' || peek(1) == '?') {
    bool handled = false;
    if (!scanSkipped(start, p, handled)) return false;
    if (handled) return true;
  }
  // Most tags are a bare name right after "<" or "</", closed at once by ">".
  const bool endTag = peek(1) == '/';
  const char* q = endTag ? p + 2 : p + 1;
  const char* const first = q;
  while (q < end && isNameCharacter(*q)) ++q;
  if (q > first && q < end && *q == '>') {
    name = std::string_view(first, static_cast<size_t>(q - first));
    token = std::string_view(p, static_cast<size_t>(q + 1 - p));
    tokenOffset = offsetOf(p);
    cursor = q + 1;
    kind = endTag ? TokenKind::EndTag : TokenKind::StartTag;
    return true;
  }
  // Anything else up to its ">", attributes skipped; "<!" opening nothing skipped reads as a
  // start tag like any other. The name holds no ">", so the search for it starts after the name.
  const std::string_view tagName = nameIn(p, end);
  const char* const stop = findTagEnd(tagName.data() + tagName.size(), end);
  if (stop == nullptr) return needMore(p, kDelimiterNotFound, LexFailure::TagNotEnded);
  name = tagName;
  token = std::string_view(p, static_cast<size_t>(stop + 1 - p));
  tokenOffset = offsetOf(p);
  cursor = stop + 1;
  if (token[1] == '/') {
    kind = TokenKind::EndTag;
  } else if (token.size() >= 4 && token[token.size() - 2] == '/') {
    kind = TokenKind::EmptyTag;
  } else {
    kind = TokenKind::StartTag;
  }
  return true;
}

bool XmlLexer::scanText(const char* start, const char* p) {
  // The text runs to the first "<" that opens no CDATA section; a section is passed whole.
  const char* from = p;
  for (;;) {
    const char* const stop = find(from, end, '<');
    if (stop == nullptr) return needMore(p, kDelimiterNotFound, LexFailure::TextNotEnded);
    const ptrdiff_t left = end - stop;
    if (left < static_cast<ptrdiff_t>(kCDataStart.size()) && (left < 2 || stop[1] == '!') &&
        !exhausted) {
      return false;
    }
    if (!startsWith(stop, end, kCDataStart)) {
      kind = TokenKind::Text;
      token = std::string_view(start, static_cast<size_t>(stop - start));
      tokenOffset = offsetOf(p);
      cursor = stop;
      return true;
    }
    const char* const close = search(stop + kCDataStart.size(), end, kCDataEnd);
    if (close == nullptr) return needMore(stop, kDelimiterNotFound, LexFailure::CDataNotEnded);
    from = close + kCDataEnd.size();
  }
}

bool XmlLexer::scanSkipped(const char* start, const char* p, bool& handled) {
  if (p[1] == '?') {
    // A processing instruction: skipped whole.
    const char* const close = search(p + 2, end, "?>");
    if (close == nullptr) return needMore(p, kDelimiterNotFound, LexFailure::InstructionNotEnded);
    kind = TokenKind::Comment;
    token = std::string_view(p, static_cast<size_t>(close + 2 - p));
    tokenOffset = offsetOf(p);
    cursor = close + 2;
    handled = true;
    return true;
  }
  if (end - p < static_cast<ptrdiff_t>(kDocumentType.size()) && !exhausted) return false;
  if (startsWith(p, end, kCDataStart)) {
    handled = true;
    return scanText(start, p);
  }
  if (!startsWith(p, end, kDocumentType)) return true;
  // A document type: its quoted identifiers may hold ">" or "["; an internal subset could
  // declare entities, and nothing is ever expanded, so it is refused.
  for (const char* q = p + kDocumentType.size(); q < end; ++q) {
    if (*q == '>') {
      kind = TokenKind::Comment;
      token = std::string_view(p, static_cast<size_t>(q + 1 - p));
      tokenOffset = offsetOf(p);
      cursor = q + 1;
      handled = true;
      return true;
    }
    if (*q == '[') {
      fail(p, kTokenNotRecognised, LexFailure::InternalSubset,
           lexFailureText(LexFailure::InternalSubset));
    }
    if (*q == '"' || *q == '\'') {
      const void* close = memchr(q + 1, *q, static_cast<size_t>(end - q - 1));
      if (close == nullptr) break;
      q = static_cast<const char*>(close);
    }
  }
  return needMore(p, kDelimiterNotFound, LexFailure::DocumentTypeNotEnded);
}

void XmlLexer::refill(const char* keep) {
  const size_t kept = static_cast<size_t>(end - keep);
  baseOffset = offsetOf(keep);
  // A widened byte needs two bytes of room.
  const size_t least = widenedFrom >= 0 ? 2 : 1;
  if (capacity - kept < least) {
    // One token fills the whole window: it grows, so that every token fits once read.
    const size_t bigger = std::max(capacity * 2, kept + least);
    auto grown = std::make_unique<char[]>(bigger);
    memcpy(grown.get(), keep, kept);
    storage = std::move(grown);
    capacity = bigger;
  } else if (kept > 0 && keep != storage.get()) {
    memmove(storage.get(), keep, kept);
  }
  char* const filled = storage.get();
  base = filled;
  cursor = filled;
  end = filled + kept;
  char* const into = filled + kept;
  const size_t room = capacity - kept;
  if (widenedFrom < 0) {
    const size_t count = source->read(into, room);
    const void* zero = count > 0 ? memchr(into, '\0', count) : nullptr;
    // The input ends at its first zero byte: nothing after it is read.
    end = zero != nullptr ? static_cast<const char*>(zero) : into + count;
    exhausted = count == 0 || zero != nullptr;
    return;
  }
  // Read into the window's last half of the room and widened forward from its front: the
  // writing never overtakes the reading.
  const size_t raw = room / 2;
  char* const tail = into + (room - raw);
  size_t count = source->read(tail, raw);
  exhausted = count == 0;
  if (const void* zero = count > 0 ? memchr(tail, '\0', count) : nullptr) {
    count = static_cast<size_t>(static_cast<const char*>(zero) - tail);
    exhausted = true;
  }
  char* out = into;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(tail[i]);
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  end = out;
}

void XmlLexer::widenFrom(const char* from) {
  widenedFrom = offsetOf(from);
  const size_t high = static_cast<size_t>(
      std::count_if(from, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
  if (high == 0) return;
  const size_t before = static_cast<size_t>(from - base);
  const size_t size = static_cast<size_t>(end - base);
  if (size + high > capacity) {
    auto grown = std::make_unique<char[]>(size + high);
    memcpy(grown.get(), base, size);
    storage = std::move(grown);
    capacity = size + high;
  } else if (base != storage.get()) {
    memmove(storage.get(), base, size);
  }
  char* const window = storage.get();
  cursor = window + (cursor - base);
  base = window;
  // Widened from the back, in place.
  char* out = window + size + high;
  for (char* in = window + size; in > window + before;) {
    const unsigned char c = static_cast<unsigned char>(*--in);
    if (c < 0x80) {
      *--out = static_cast<char>(c);
    } else {
      *--out = static_cast<char>(0x80 | (c & 0x3F));
      *--out = static_cast<char>(0xC0 | (c >> 6));
    }
  }
  end = window + size + high;
}

std::string_view XmlLexer::nameInToken() const {
  return nameIn(token.data(), token.data() + token.size());
}

}  // namespace velmora
