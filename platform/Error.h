// The one error type of the whole system: a number, a source and a description, the three facts
// that the programs raise, test and show. Every layer throws it; nothing else crosses a layer.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The one list of error numbers that the system raises and callers test. Each is the number the
// original platform gave for the same fault, except where marked as the system's own; nowhere else
// is an error number written as a literal (but the database server's own numbers, which the engine
// sorts into a record's own faults and the rest, in sync_engine/ConvencionesMotor.cpp).
enum ErrorNumber : long {
  kErrInvalidProcedureCall = 5,  // an argument out of its domain
  kErrOverflow = 6,              // a number too large for the integer asked for
  kErrSubscriptOutOfRange = 9,   // an index outside an array or a collection
  kErrTypeMismatch = 13,         // a value that does not convert to the type asked for
  kErrBadFileNumber = 52,        // writing to a log channel that is not open
  kErrFileNotFound = 53,         // a file or program to open or start that does not exist
  kErrDiskFull = 61,             // a write that finds no room left on the disk (or quota)
  kErrPathFileAccess = 75,       // a file that cannot be created, written, moved or read (a folder)
  kErrPathNotFound = 76,         // the folder of a file or folder to create does not exist
  kErrObjectNotSet = 91,         // a member read from an object (a reply) that is not there
  kErrInvalidUseOfNull = 94,     // Null where a value was needed
  kErrObjectRequired = 424,  // a call on an object of the classroom library's host that is absent
  kErrMemberNotSupported = 438,  // a member that the value (a reply of another shape) does not have
  kErrSettingMissing = 1001,     // the system's own: a required setting missing or empty
  kErrNoCurrentRecord = 3021,    // a field read or a move with no current row (BOF or EOF)
  kErrItemNotFound = 3265,       // a field name that the recordset does not have
  kErrObjectClosed = 3704,       // work on a closed connection or recordset
  kErrObjectOpen = 3705,         // opening a connection or recordset that is already open
  kErrCommandFailed = -2147217900,       // the local database file cannot run the statement
  kErrIntegrityViolation = -2147217873,  // the local database file refuses a key or constraint
  kErrProviderFailure = -2147467259,     // the provider's general failure: lost link, failed open
  kErrUserDefined = -2147221504,  // 0x80040000, the first number a program gives its own errors
};

class Error : public std::runtime_error {
 public:
  Error(long number, std::string source, std::string description);

  long Number() const { return number_; }
  const std::string& Source() const { return source_; }
  // Windows-1252 text, as the rest of the system holds its texts.
  const std::string& Description() const { return description_; }

 private:
  long number_;
  std::string source_;
  std::string description_;
};

}  // namespace platform
