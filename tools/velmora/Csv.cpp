// CSV reading and writing.
#include "tools/velmora/Csv.h"

#include <algorithm>
#include <utility>

namespace velmora {

void CsvReader::feed(std::string_view input) {
  // Once a failure is recorded, every later piece is ignored, so the error and its line stay the
  // ones first found.
  if (!failure.empty()) return;
  // When the caller has taken every ready record, the slots are reused from the front; otherwise
  // new records go after the untaken ones.
  if (readyPosition == readyCount) readyPosition = readyCount = 0;
  const char* p = input.data();
  const char* const end = p + input.size();
  while (p < end) {
    if (!recordStarted) {
      recordStarted = true;
      // The record's line is fixed at its first byte, before any quoted line breaks advance line.
      current.line = line;
    }
    switch (state) {
      case State::FieldStart:
        state = State::Unquoted;
        // A quote opens a quoted field only as the field's first byte; any other byte is not
        // consumed here and is read again in Unquoted.
        if (*p == '"') {
          state = State::Quoted;
          current.quoted = true;
          ++p;
        }
        break;
      case State::Unquoted: {
        // Plain bytes are taken a run at a time; the byte that ends the run is looked at.
        const char* stop = p;
        while (stop < end && *stop != ',' && *stop != '\n' && *stop != '\r' && *stop != '"') ++stop;
        current.bytes.append(p, static_cast<size_t>(stop - p));
        p = stop;
        // The piece ended inside the field: the state stays Unquoted, so the next feed continues
        // the same field.
        if (p == end) break;
        // The run stops only at a comma, CR, LF or quote, so endAt fails here only for a quote.
        if (!endAt(*p++)) {
          fail("quote inside an unquoted field");
          return;
        }
        break;
      }
      // For example "a\rb" gives one field "a\rb": the CR is put back and b is read again as field
      // data.
      case State::AfterCr:  // a CR that ends the record only when LF follows
        if (*p == '\n') {
          ++p;
          endField();
          endRecord();
        } else {
          current.bytes.push_back('\r');
          state = State::Unquoted;  // the byte is read again as part of the field
        }
        break;
      case State::Quoted: {
        const char* stop = p;
        while (stop < end && *stop != '"') {
          // Line breaks inside quotes are counted so that the next record's line stays right.
          if (*stop == '\n') ++line;
          ++stop;
        }
        current.bytes.append(p, static_cast<size_t>(stop - p));
        p = stop;
        // Without a closing quote in this piece the state stays Quoted and the next feed continues
        // the field.
        if (p < end) {
          ++p;
          state = State::QuoteInQuoted;
        }
        break;
      }
      case State::QuoteInQuoted: {
        // A second quote gives one literal quote, so "say ""hi""" reads as say "hi"; any other
        // byte means the field was closed.
        const char c = *p++;
        if (c == '"') {
          current.bytes.push_back('"');
          state = State::Quoted;
        } else if (!endAt(c)) {  // after CR the field is complete; only the record end may follow
          fail("text after a closing quote");
          return;
        }
        break;
      }
    }
  }
}

bool CsvReader::finish() {
  if (!failure.empty()) return false;
  if (state == State::Quoted) {
    fail("quoted field not closed before the end of the input");
    return false;
  }
  // A CR as the very last byte has no LF after it, so it is kept as data.
  if (state == State::AfterCr) current.bytes.push_back('\r');
  // If the input ended with a line break, no record has started, so no extra empty record is made.
  if (recordStarted) {
    endField();
    endRecord();
  }
  return true;
}

bool CsvReader::next(Record& record) {
  if (readyPosition == readyCount) return false;
  // The caller gets the record, and the caller's old buffers stay in the slot as a spare for
  // endRecord.
  std::swap(record, ready[readyPosition++]);
  return true;
}

bool CsvReader::endAt(char c) {
  if (c == ',') {
    endField();
  } else if (c == '\n') {
    endField();
    endRecord();
  } else if (c == '\r') {
    state = State::AfterCr;
  } else {
    return false;
  }
  return true;
}

void CsvReader::endField() {
  // Ends are cumulative offsets into bytes: "ab,c" gives bytes "abc" and ends {2, 3}.
  current.ends.push_back(current.bytes.size());
  state = State::FieldStart;
}

void CsvReader::endRecord() {
  // The vector grows only when no spare slot is left, so steady reading reuses buffers.
  if (readyCount == ready.size()) ready.emplace_back();
  std::swap(current, ready[readyCount++]);
  // clear keeps the capacity of the buffers swapped in from the slot.
  current.clear();
  recordStarted = false;
  ++line;
}

void CsvReader::fail(const char* message) {
  failure = message;
  // The reported line is where the failing record began, not the line of the bad byte.
  failureLine = current.line;
}

void appendCsvField(std::string_view value, std::string& out) {
  const bool plain = std::none_of(value.begin(), value.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (plain) {
    out.append(value);
    return;
  }
  out.push_back('"');
  for (const char c : value) {
    // Each quote is doubled inside the surrounding quotes: a"b is written as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace velmora
