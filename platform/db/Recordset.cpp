// Recordset: a static cursor over a result read whole on Open.
#include "platform/db/Recordset.h"

#include "platform/Error.h"
#include "platform/db/Backend.h"

namespace platform::db {
namespace {

[[noreturn]] void RaiseNoCurrentRecord() {
  throw Error(kErrNoCurrentRecord, detail::kRecordsetSource,
              "BOF o EOF es True, o el registro actual se ha eliminado. La operaci\363n "
              "solicitada requiere un registro actual.");
}

[[noreturn]] void RaiseItemNotFound() {
  throw Error(kErrItemNotFound, detail::kRecordsetSource,
              "No se encontr\363 el elemento en la colecci\363n correspondiente al nombre o al "
              "ordinal solicitado.");
}

// The upper case of a Windows-1252 letter, whatever the process locale ("ñ" -> "Ñ").
unsigned char Fold(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  switch (c) {
    case 0x9A:
      return 0x8A;  // š
    case 0x9C:
      return 0x8C;  // œ
    case 0x9E:
      return 0x8E;  // ž
    case 0xFF:
      return 0x9F;  // ÿ
    default:
      return c;
  }
}

// ADO matches field names without regard to case.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) { return Fold(static_cast<unsigned char>(c)); };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace

void Recordset::Open(const std::string& source, Connection& connection, int /*cursor_type*/) {
  if (open_) detail::RaiseOpen(detail::kRecordsetSource);
  if (!source.empty()) Source = source;
  // Every cursor type is served by the stored result: the programs ask for static cursors only.
  detail::Result result = connection.backend().Query(Source);
  names_ = std::move(result.names);
  rows_ = std::move(result.rows);
  position_ = 0;
  open_ = true;
}

void Recordset::Close() {
  RequireOpen();
  open_ = false;
  names_.clear();
  rows_.clear();
  position_ = 0;
}

int Recordset::State() const { return open_ ? adStateOpen : adStateClosed; }

bool Recordset::EOF() const {
  RequireOpen();
  return position_ >= static_cast<long>(rows_.size());
}

bool Recordset::BOF() const {
  RequireOpen();
  return position_ < 0 || rows_.empty();
}

void Recordset::MoveFirst() {
  RequireOpen();
  if (rows_.empty()) RaiseNoCurrentRecord();  // as ADO on an empty recordset
  position_ = 0;
}

void Recordset::MoveNext() {
  RequireOpen();
  if (position_ >= static_cast<long>(rows_.size())) RaiseNoCurrentRecord();
  ++position_;
}

long Recordset::RecordCount() const {
  RequireOpen();
  return static_cast<long>(rows_.size());
}

int Recordset::FieldCount() const {
  RequireOpen();
  return static_cast<int>(names_.size());
}

const std::string& Recordset::FieldName(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(names_.size())) RaiseItemNotFound();
  return names_[index];
}

const Value& Recordset::Fields(const std::string& name) const {
  RequireOpen();
  for (size_t i = 0; i < names_.size(); ++i) {
    if (SameName(names_[i], name)) return Fields(static_cast<int>(i));
  }
  RaiseItemNotFound();
}

const Value& Recordset::Fields(int index) const {
  RequireOpen();
  if (index < 0 || index >= static_cast<int>(names_.size())) RaiseItemNotFound();
  RequireRow();
  return rows_[position_][index];
}

void Recordset::RequireOpen() const {
  if (!open_) detail::RaiseClosed(detail::kRecordsetSource);
}

void Recordset::RequireRow() const {
  if (position_ < 0 || position_ >= static_cast<long>(rows_.size())) RaiseNoCurrentRecord();
}

}  // namespace platform::db
