// ADO's Recordset with a static cursor: the whole result is read on Open and kept, so EOF, BOF,
// MoveFirst, MoveNext and RecordCount work without going back to the server.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Value.h"

// ADO's EOF is a name the Parts use, and <cstdio>'s macro EOF (which <string> brings in) would
// turn every `rs.EOF()` into `rs.(-1)()`. <cstdio> is included first, so that its guard keeps it
// from defining the macro again, and the macro is dropped; code that needs the end-of-file value
// of the C library after this header uses std::char_traits<char>::eof().
#undef EOF

namespace platform::db {

enum CursorTypeEnum {
  adOpenForwardOnly = 0,
  adOpenKeyset = 1,
  adOpenDynamic = 2,
  adOpenStatic = 3
};

class Recordset {
 public:
  std::string Source;  // the statement, as ADO's Source property

  // Runs `source` (or Source when empty; a given one becomes Source) on an open connection.
  // Errors: 3705 when this recordset is open; 3704 when the connection is closed; the connection's
  // errors otherwise, leaving the recordset closed. Positioned on the first row when there is one.
  // A statement that returns no rows (UPDATE, CREATE ...) still runs and leaves the recordset open
  // and empty, with no fields (ADO would leave it closed). Every cursor type reads the whole
  // result: the programs ask only for static cursors.
  void Open(const std::string& source, Connection& connection, int cursor_type = adOpenStatic);
  void Close();  // 3704 when not open
  int State() const;

  bool EOF() const;  // also raises 3704 when closed
  bool BOF() const;
  void MoveFirst();  // error 3021 on an empty recordset, as ADO
  void MoveNext();   // error 3021 past the end
  long RecordCount() const;

  int FieldCount() const;
  const std::string& FieldName(int index) const;  // 0-based
  // Value of a field of the current row, by name without regard to case (3265 when there is no
  // such field) or by 0-based index (3265 when out of range). 3021 when there is no current row.
  const Value& Fields(const std::string& name) const;
  const Value& Fields(int index) const;

 private:
  void RequireOpen() const;
  void RequireRow() const;

  bool open_ = false;
  std::vector<std::string> names_;
  std::vector<std::vector<Value>> rows_;
  long position_ = 0;  // index into rows_; rows_.size() is EOF; -1 is BOF after a move before
};

}  // namespace platform::db
