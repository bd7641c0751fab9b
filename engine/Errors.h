// The engine's one exception type and the table of its error codes and messages.
#pragma once

#include <string>

#include "velmora/Codes.h"

namespace velmora {

namespace Win {

// A failure inside the component: a numeric code and a fixed English message. Deliberately not
// derived from std::exception, so a handler for standard exceptions does not catch it.
class Exception {
 public:
  // The text is copied into the string, so the exception keeps its own message after the buffer it
  // was built from is gone.
  Exception(int errorCode, const char* text) : code(errorCode), message(text) {}
  // Built from a message alone: code 0 (used by the input file).
  explicit Exception(const char* text) : code(0), message(text) {}

  // Code 0 marks a failure built from a message alone; every other code a handler sees here came
  // from the two-argument form.
  int getCode() const { return code; }
  // The reference stays valid only as long as this exception object does.
  const std::string& getMessage() const { return message; }

 private:
  // Fixed at construction; nothing else in the class changes it.
  int code;
  std::string message;
};

}  // namespace Win

// A code and its message together as one constant, so throwError needs a single argument to pick
// both the number and the text.
struct ErrorRow {
  int code;
  // Points at a string literal, which lasts as long as the program.
  const char* message;
};

// Every code the component raises, with its message (messages are exact, capitals included); the
// numbers are the public ones of velmora/Codes.h.
inline constexpr ErrorRow kNameNotFound = {ErrorNumber::NameNotFound,
                                           "The name does not correspond to any index"};
// Its message starts with a capital, as does the row above; the rows below mostly do not, and the
// text must stay exactly as written.
inline constexpr ErrorRow kIndexHasNoName = {ErrorNumber::IndexHasNoName,
                                             "The index does not correspond to any name"};
inline constexpr ErrorRow kNoTemporaryTable = {ErrorNumber::NoTemporaryTable,
                                               "temporary table not created"};
// The only row whose message is written on a second line; its text is one string like the rest.
inline constexpr ErrorRow kNoCurrentTable = {
    ErrorNumber::NoCurrentTable, "the table has not been chosen to create a new record"};
inline constexpr ErrorRow kTooFewFields = {ErrorNumber::TooFewFields,
                                           "the record does not contain so many fields."};
inline constexpr ErrorRow kNotRelationField = {ErrorNumber::NotRelationField,
                                               "this is not a relation field"};
inline constexpr ErrorRow kReferenceNotFound = {ErrorNumber::ReferenceNotFound,
                                                "The reference has not been found"};
// Each of the three type rows names one field kind, so a caller can tell which kind was expected
// from the code or the text.
inline constexpr ErrorRow kNotLongField = {ErrorNumber::NotLongField, "this is not a long field"};
inline constexpr ErrorRow kNotIntField = {ErrorNumber::NotIntField, "this is not an int field"};
inline constexpr ErrorRow kNotStringField = {ErrorNumber::NotStringField,
                                             "this is not a string field"};
// Named like kNoTemporaryTable two rows up but a separate code, so the two stay apart.
inline constexpr ErrorRow kNoTemporaryRecord = {ErrorNumber::NoTemporaryRecord,
                                                "temporary record not created"};
inline constexpr ErrorRow kChildTableNotFound = {ErrorNumber::ChildTableNotFound,
                                                 "child table not found"};
inline constexpr ErrorRow kChildIndexOutOfRange = {
    ErrorNumber::ChildIndexOutOfRange, "index out of range when retrieving the list of children"};
// DeferredLinks::check raises this row in two cases: a relation target that went, or a noted
// parent that names no record. Only the second case fills getUnlinked first.
inline constexpr ErrorRow kIndexOutOfRange = {ErrorNumber::IndexOutOfRange, "index out of range"};
inline constexpr ErrorRow kNoSchema = {ErrorNumber::NoSchema, "the file carries no schema"};
inline constexpr ErrorRow kNameNotWritable = {ErrorNumber::NameNotWritable,
                                              "the name cannot be written to a file"};
// Unlike the rows around it, this one concerns relations between tables rather than a single field
// or file.
inline constexpr ErrorRow kTableIsRelationTarget = {ErrorNumber::TableIsRelationTarget,
                                                    "the table is the target of a relation"};
// These two carry public codes of their own, apart from the code 0 kUnableToOpenFile below, which
// belongs to the input file.
inline constexpr ErrorRow kCannotOpenForReading = {ErrorNumber::CannotOpenForReading,
                                                   "error opening file for reading"};
inline constexpr ErrorRow kCannotOpenForWriting = {ErrorNumber::CannotOpenForWriting,
                                                   "error opening file for writing"};
inline constexpr ErrorRow kNotParsedToEnd = {
    ErrorNumber::NotParsedToEnd, "the file has not been correctly parsed up to the end"};
inline constexpr ErrorRow kTagNotClosed = {ErrorNumber::TagNotClosed, "tag not closed"};
inline constexpr ErrorRow kTokenNotRecognised = {ErrorNumber::TokenNotRecognised,
                                                 "token not recognised"};
// This row and the next have the same message, "delimiter not found", so only their codes tell
// them apart.
inline constexpr ErrorRow kDelimiterNotFound = {ErrorNumber::DelimiterNotFound,
                                                "delimiter not found"};
inline constexpr ErrorRow kDelimiterTextNotFound = {ErrorNumber::DelimiterTextNotFound,
                                                    "delimiter not found"};
// The input file's failures carry code 0; a load reports them as 101 with the message as its text.
inline constexpr ErrorRow kUnableToOpenFile = {0, "unable to open file"};
// All six code 0 rows share one code, so a handler must compare getMessage to tell which of them
// failed.
inline constexpr ErrorRow kFileLocked = {0, "the file is locked by another process"};
inline constexpr ErrorRow kUnableToGetFileSize = {0, "unable to get the file size"};
inline constexpr ErrorRow kFileIsDirectory = {0, "the file is a directory"};
inline constexpr ErrorRow kNotRegularFile = {0, "the file is not a regular file"};
inline constexpr ErrorRow kFileIsEmpty = {0, "the file is empty"};

// Holds all 30 rows in declaration order, the 24 with public codes first and then the six code 0
// rows. A search by code 0 finds the first of those six, kUnableToOpenFile.
inline constexpr ErrorRow kAllErrors[] = {kNameNotFound,
                                          kIndexHasNoName,
                                          kNoTemporaryTable,
                                          kNoCurrentTable,
                                          kTooFewFields,
                                          kNotRelationField,
                                          kReferenceNotFound,
                                          kNotLongField,
                                          kNotIntField,
                                          kNotStringField,
                                          kNoTemporaryRecord,
                                          kChildTableNotFound,
                                          kChildIndexOutOfRange,
                                          kIndexOutOfRange,
                                          kNoSchema,
                                          kNameNotWritable,
                                          kTableIsRelationTarget,
                                          kCannotOpenForReading,
                                          kCannotOpenForWriting,
                                          kNotParsedToEnd,
                                          kTagNotClosed,
                                          kTokenNotRecognised,
                                          kDelimiterNotFound,
                                          kDelimiterTextNotFound,
                                          kUnableToOpenFile,
                                          kFileLocked,
                                          kUnableToGetFileSize,
                                          kFileIsDirectory,
                                          kNotRegularFile,
                                          kFileIsEmpty};

// Throws Win::Exception for the row; a code 0 row uses the message-only form.
[[noreturn]] void throwError(const ErrorRow& row);

}  // namespace velmora
