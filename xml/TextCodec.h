// TextCodec: the text rules the reader and the writer share: escaping, reference and CDATA
// decoding and decimal numbers.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Appends text as element content: "&" and "<" escaped, and the ">" of "]]>" too, which markup
// may not hold.
void appendEscaped(std::string& out, std::string_view text);

// Appends text read between markup, decoded: the references "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;", "&#N;" and "&#xN;" (N naming a character XML allows) become their UTF-8 bytes, and a
// CDATA section its content; "&amp", "&lt" and "&gt" without ";" at the end of the text decode
// too. Any other "&" is kept with everything after it, ";" included. Every other byte, carriage
// returns included, is kept.
void decodeMarkup(std::string_view raw, std::string& out);

// The value of decimal text: leading whitespace skipped, an optional sign, then digits up to the
// first byte that is not one; 0 when no digit follows. A value beyond 32 bits gives the nearest
// 32-bit value.
int parseDecimal(std::string_view text);

}  // namespace velmora
