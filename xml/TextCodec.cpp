#include "xml/TextCodec.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

namespace velmora {

namespace {

bool isDecimalSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Characters XML allows in a document, so a reference to one of them means it.
bool isXmlCharacter(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

int digitValue(char c, bool hexadecimal) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hexadecimal) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Entity {
  std::string_view name;
  char character;
};
constexpr Entity kEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
};

// The reference at p ("&"): decoded when it is one, else its "&" kept as it stands. Returns
// where decoding goes on.
const char* decodeReference(const char* begin, const char* p, const char* end,
                            std::string& decoded) {
  const std::string_view rest(p, static_cast<size_t>(end - p));
  // What earlier versions decoded without a ";" still decodes: at the text's end, as the first
  // "&" after the last ";" (an earlier "&" ran up to the end then).
  const char* back = p;
  while (back > begin && back[-1] != ';' && back[-1] != '&') --back;
  for (const Entity& entity : {kEntities[0], kEntities[1], kEntities[2]}) {
    if (rest.size() == entity.name.size() + 1 && rest.substr(1) == entity.name &&
        (back == begin || back[-1] == ';')) {
      decoded.push_back(entity.character);
      return end;
    }
  }
  const char* q = p + 1;
  if (q < end && *q == '#') {
    const bool hexadecimal = q + 1 < end && q[1] == 'x';
    q += hexadecimal ? 2 : 1;
    const char* const digits = q;
    uint32_t value = 0;
    for (int digit; q < end && (digit = digitValue(*q, hexadecimal)) >= 0; ++q) {
      // Capped beyond the last character, so that no number wraps into one.
      value = std::min<uint32_t>(value * (hexadecimal ? 16 : 10) + static_cast<uint32_t>(digit),
                                 0x110000);
    }
    if (q > digits && q < end && *q == ';' && isXmlCharacter(value)) {
      appendUtf8(decoded, value);
      return q + 1;
    }
  } else {
    while (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
    if (q < end && *q == ';') {
      const std::string_view name(p + 1, static_cast<size_t>(q - (p + 1)));
      for (const Entity& entity : kEntities) {
        if (name == entity.name) {
          decoded.push_back(entity.character);
          return q + 1;
        }
      }
    }
  }
  decoded.push_back('&');  // malformed, unknown or not a character: kept as written
  return p + 1;
}

// The CDATA section at p ("<"): its content taken as it stands. The lexer lets no other "<"
// into a text; one is kept.
const char* decodeSection(const char* p, const char* end, std::string& decoded) {
  constexpr std::string_view kStart = "<![CDATA[";
  constexpr std::string_view kEnd = "]]>";
  const std::string_view rest(p, static_cast<size_t>(end - p));
  const size_t close = rest.find(kEnd, kStart.size());
  if (rest.substr(0, kStart.size()) != kStart || close == std::string_view::npos) {
    decoded.push_back('<');
    return p + 1;
  }
  decoded.append(rest.substr(kStart.size(), close - kStart.size()));
  return p + close + kEnd.size();
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* run = begin;
  for (const char* p = begin; p < end; ++p) {
    const char* replacement;
    if (*p == '&') {
      replacement = "&amp;";
    } else if (*p == '<') {
      replacement = "&lt;";
    } else if (*p == '>' && p - begin >= 2 && p[-1] == ']' && p[-2] == ']') {
      replacement = "&gt;";
    } else {
      continue;
    }
    out.append(run, static_cast<size_t>(p - run));
    out.append(replacement);
    run = p + 1;
  }
  out.append(run, static_cast<size_t>(end - run));
}

void decodeMarkup(std::string_view raw, std::string& decoded) {
  const char* cursor = raw.data();
  const char* const end = cursor + raw.size();
  while (cursor < end) {
    const char* p = cursor;
    while (p < end && *p != '&' && *p != '<') ++p;
    decoded.append(cursor, p);
    if (p == end) break;
    cursor =
        *p == '<' ? decodeSection(p, end, decoded) : decodeReference(raw.data(), p, end, decoded);
  }
}

int parseDecimal(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && isDecimalSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // Accumulated as a magnitude capped just beyond the 32-bit range: too large a number clamps to
  // the nearest 32-bit value instead of wrapping.
  constexpr int64_t kCap = int64_t{INT_MAX} + 2;
  int64_t magnitude = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace velmora
