// What every engine operation shares: the connections it opens (the school-side cloud database
// and the online cloud database), the form of values in its statements, and reading a reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/JSON.h"
#include "common/clsConexion.h"
#include "platform/Error.h"
#include "platform/db/Recordset.h"
#include "platform/db/Value.h"
#include "sync_engine/clsCloud.h"

namespace motor {

// The openings on the school's server (the school-side cloud database, the classroom, the
// students, the maker's test bank) run their sessions in strict mode (kModoEstricto of SQL.h): a
// value that the server could store only by cutting, clamping or zeroing it is refused with an
// error of NuncaPasara's list, and nothing of that statement is stored.

// Opens `conexion` on the school-side cloud database with the classroom account.
void AbreNubalink(clsConexion& descriptor, platform::db::Connection& conexion);
// Opens `conexion` on the online cloud database, from the settings.
void AbreCloudOnline(clsConexion& descriptor, platform::db::Connection& conexion);
// Opens `conexion` on the classroom database with the classroom account.
void AbreAula(clsConexion& descriptor, platform::db::Connection& conexion);
// Opens `conexion` on the students database with the classroom account.
void AbreAlumnos(clsConexion& descriptor, platform::db::Connection& conexion);
// Opens `conexion` on the test bank: the maker's bank "KVT_Test" lives on the classroom server
// (classroom account); a bank of any other name on the cloud database server (its settings).
void AbreBancoTest(clsConexion& descriptor, platform::db::Connection& conexion);

// A text value between apostrophes, escaped; Null gives ''.
std::string Texto(const platform::db::Value& valor);
// A date and time between apostrophes, "yyyy-mm-dd hh:mm:ss"; Null gives ''.
std::string Fecha(const platform::db::Value& valor);
// The same date and time without apostrophes; Null gives "".
std::string TextoFecha(const platform::db::Value& valor);

// Whole numbers as they enter a statement, bare: the value in decimal, or NULL for a Null, a
// missing member or a blank text (never an empty gap). Every whole-number column is an INT: a
// value that is not a number, or has a fraction, raises error 13 (kErrTypeMismatch), one outside
// the 32-bit range error 6; nothing is rounded or cut. The record can never go through (see
// NuncaPasara).
std::string EnteroSQL(const platform::db::Value& valor);
std::string EnteroSQL(const ValorJson& valor);
// The same for a column that holds decimals: the shortest decimal text with a point.
std::string DecimalSQL(const platform::db::Value& valor);
// A member of a cloud row as a field value, so that both sides convert by the same rules: Null
// for Null or a missing member, a text as it is, a number as its decimal. A list, an object or a
// Boolean is no value of any column (JSON true is not the number 1): error 13, so that the row it
// lies in can never go through. Every reading of a cloud row's members below goes through it.
platform::db::Value ValorDe(const ValorJson& valor);
// A 32-bit id of a cloud row; nothing when it is Null or missing; errors as EnteroSQL.
std::optional<int32_t> Id32(const ValorJson& valor);
// The id of a cloud row that a download stores under it (or matches by it): as Id32, and an id of
// 0 or below raises error 13, so that the row is skipped as malformed. Stored as it stands, 0
// would have the server choose the next free id and take another record's place.
std::optional<int32_t> IdDescargado(const ValorJson& valor);
// Why a row of a reply can never be read as a record: it is no object, or an object the reader
// had to end early (ValorJson::Incompleto: a repeated member, a bad literal, a number that does
// not convert); "" when it can. Every reading of a reply's rows asks it first.
std::string FilaMalFormada(const ValorJson& fila);
// The text of a member of a cloud row, for a text or date column: a text as it is, a number in
// decimal, "" for Null or a missing member. A list, an object or a Boolean raises error 13.
std::string TextoJson(const ValorJson& valor);
// The id of a cloud row as far as it reads, for the line of a skipped row: a number in decimal, a
// text as it is, "" for Null or a missing member, true or false, a list or an object in short
// JSON. Never raises; shown by Imprimible's rule (control characters as "?", a long rendering
// cut), so that a row cannot break or flood the log.
std::string IdLeido(const ValorJson& id);
// A member of a cloud row read as a date and time, "yyyy-mm-dd hh:mm:ss" (a date alone gets its
// midnight; "2014-3-5 16:09" gets its zeros; a fraction of a second is cut, never rounded, as
// the school's DATETIME columns keep whole seconds); "" for Null, a missing member or a blank
// text, the zero date as it is. Anything else raises error 13: the record can never go through.
std::string TextoFecha(const ValorJson& valor);
// The same date with its fraction of a second, when it has one ("yyyy-mm-dd hh:mm:ss.fff"), for
// a comparison that must see it whole (newer-side-wins).
std::string FechaComparable(const ValorJson& valor);

// A date as it goes into a statement run on the school's server, between apostrophes: the date
// that TextoFecha gives (for a cloud member, checked there: what is no date raises error 13), and
// the zero date for a Null, a missing member or a blank. A classic server stored '' in a date
// column as the zero date; a strict session refuses '' and takes the zero date, so a record
// without a date is stored as it always was.
std::string FechaEscuela(const ValorJson& valor);
std::string FechaEscuela(const platform::db::Value& valor);

// True for an error that says the record itself can never go through, from the one list in
// ConvencionesMotor.cpp: a value that does not convert (13, 6, 94) or a server error about the
// row's data (duplicate key, Null where none is allowed, too long, out of range, incorrect value,
// foreign key, check constraint). Any other error (a lost link, a lock wait, a deadlock, a full
// disk, a read-only server, a missing table, a refused privilege) may pass later: it ends the run.
bool NuncaPasara(const platform::Error& error);
// True for the part of that list that says a value of the record does not convert to what its
// column needs (13, 6, 94): for statements that are not run here, whose refusals are not seen.
bool NoConvierte(const platform::Error& error);
// True for any refusal of a statement by the database server (its own error numbers), whatever
// the reason; false for a lost link or a client-side fault. For the online cloud database of the
// school-record upload, whose refusals are logged and do not hold the row back.
bool RechazoDelServidor(const platform::Error& error);
// Writes the cycle-log line of a record that is skipped: its table, its id and the reason. The
// line is shown by Imprimible's rule, whatever a server's message in it holds.
void Omite(const std::string& tabla, const std::string& id, const std::string& motivo);
// The same, the reason being an error that NuncaPasara accepts: its number and text.
void Omite(const std::string& tabla, const std::string& id, const platform::Error& error);

// The id of a local row of `tabla` in decimal, as it enters a statement; nothing, with the line of
// Omite, when the row has no id or one that is no number.
std::optional<std::string> IdLocal(const std::string& tabla, const platform::db::Value& id);

// A local replace of one record: `borrado` then `insercion` in one transaction, so that a failing
// insert leaves the record as it was. Errors go to the caller after the rollback.
void ReemplazoLocal(platform::db::Connection& conexion, const std::string& borrado,
                    const std::string& insercion);

// The first column of the first row of the local selection `seleccion`, a count; 0 for no row.
long Cuenta(platform::db::Connection& conexion, const std::string& seleccion);

// The rollback of an open transaction after an error; a link already lost needs none.
void DeshazTransaccion(platform::db::Connection& conexion);
// Runs `pasos` in one transaction: committed when it returns True, rolled back when it returns
// False or raises an error (which then goes to the caller). Its result is that of `pasos`.
template <class Pasos>
bool EnTransaccion(platform::db::Connection& conexion, Pasos pasos) {
  conexion.Execute("START TRANSACTION");
  bool hecho = false;
  try {
    hecho = pasos();
  } catch (const platform::Error&) {
    DeshazTransaccion(conexion);
    throw;
  }
  conexion.Execute(hecho ? "COMMIT" : "ROLLBACK");
  return hecho;
}

// Whether the local record of `tabla` that `donde` finds (" WHERE id = ..."), if there is one,
// still holds the version that was read, as `vigente` states it (" AND ...", see SinCambiosDesde):
// True when it does or when there is no such record. Run inside a transaction, it locks the
// record until the transaction ends, so that the write that follows meets the same version.
bool SinCambiosLocales(platform::db::Connection& conexion, const std::string& tabla,
                       const std::string& donde, const std::string& vigente);
// A local replace of a record chosen by a comparison made on what was read of it: in one
// transaction, the record of `tabla` that `donde` finds is deleted and `insercion` run, but only
// while it holds the version that was read (`vigente`, as for SinCambiosLocales). A record
// changed since then is left as it is, for the next run to compare again: False. Errors go to
// the caller after the rollback.
bool ReemplazoLocal(platform::db::Connection& conexion, const std::string& tabla,
                    const std::string& donde, const std::string& vigente,
                    const std::string& insercion);

// A high-water mark: `ultimo_id` of the first row of the local selection `seleccion`, as a 32-bit
// integer; 0 when there is no row. The selection ends in LIMIT 1: the whole result is read, so
// without it every row of the table would be copied, on every tick, to read one.
int32_t UltimoId(platform::db::Connection& local, const std::string& seleccion);
// A download above a high-water mark: each row of the reply `filas` (a list of row objects), in
// ascending order of its 32-bit "id" whatever order the cloud gave, made into the local statement
// `insercion` and run on `local`. A row without a usable id, with a value that does not convert,
// or whose statement the local database refuses for the row's data (NuncaPasara) is skipped with
// its line (table `tabla`); any other error (a lost link, a lock wait) ends the download with the
// rows below it applied, so that the next high-water mark lies below every row not yet applied.
void InsertaPorId(platform::db::Connection& local, const ListaJson& filas, const std::string& tabla,
                  const std::function<std::string(const ObjetoJson& fila)>& insercion);

// The reply itself; reading a missing one raises error 91, as reading a member of nothing does.
const ValorJson& Respuesta(const std::optional<ValorJson>& respuesta);
// The number of items of a reply (a list's items, an object's members).
long Cuenta(const std::optional<ValorJson>& respuesta);

// The rows of a cloud selection of changed records (`registros` names them in the error). One that
// was not delivered, or is no list, tells nothing about the cloud's rows: with local changes
// pending (`hay_locales`) it raises an error, so that the run ends before anything is written and
// no local copy overwrites a cloud one it was never compared with; without them it gives no rows.
ListaJson FilasCambiadas(RespuestaRemota seleccion, bool hay_locales, const std::string& registros);

// True when the cloud confirmed a DELETE: delivered, and the reply a list whose first item is the
// text "delete-exito". No reply, an empty list or a list of rows is no confirmation.
bool BorradoConfirmado(const RespuestaRemota& respuesta);

// The condition, " AND <columna> ...", that a local row still holds the modification time `leida`
// as it was read ("yyyy-mm-dd hh:mm:ss"; "" for Null). A statement that clears a record's mark
// carries it, so that a change made while the record was being sent keeps its mark.
std::string SinCambiosDesde(const std::string& columna, const std::string& leida);
// The condition, " AND ...", that a local record still holds the version that a newer-side-wins
// comparison read of it: still unchanged (modificado not 1) when it was not among the local
// changes (`leida` null), still changed with the modification time `*leida` in `columna` when it
// was. For the local writes of the side that won (see SinCambiosLocales).
std::string VersionLeida(const std::string& columna, const std::string* leida);

// The condition, " AND ...", that a local row still holds, in each of `columnas`, the value read
// of it into `leida`: the values sent, for a record without a modification time (or whose time
// other software may leave as it is). A statement that clears the record's mark carries it, so that
// a change made while the record was being sent keeps its mark. Null matches only Null; a text
// matches byte for byte (a change of case or of trailing blanks is a change).
std::string SinCambiosEn(const platform::db::Recordset& leida,
                         const std::vector<std::string>& columnas);
// One row's values as SinCambiosEn compares them, without the leading " AND ": "(... AND ...)".
std::string ValoresDeFila(const platform::db::Recordset& leida,
                          const std::vector<std::string>& columnas);
// The condition, " AND ...", that the rows of `tabla` that `donde` (" WHERE ...") finds are still
// those read, each as ValoresDeFila gave it (`filas`, in any order, repeats counted): no row more,
// none less, none changed. For a mark that stands for rows of another table (a user's blocks, a
// survey's questions).
std::string MismasFilas(const std::string& tabla, const std::string& donde,
                        const std::vector<std::string>& filas);

}  // namespace motor
