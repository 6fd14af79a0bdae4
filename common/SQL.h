// Module SQL: free routines that open database connections and build, run and read simple SQL
// statements on a connection the caller owns. Statements are built by concatenation; the caller
// supplies ready SQL pieces, and every text value inside them is escaped by EscapaMySQL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Recordset.h"

using platform::db::Connection;
using platform::db::Recordset;

// Registers the data source `dsn` for the Access file `rutaMdb` and opens `conexion` through it.
// On failure tells the user and ends the program.
void ConectaAccessDSN(Connection& conexion, const std::string& rutaMdb, const std::string& dsn,
                      const std::string& contraseña);

// The connection string of a MySQL database, in the ODBC driver's form the programs use, every
// value quoted (QuoteConnectionValue) so that none can add or change a key. With
// `certificadosCA` (a CA file) the server must offer TLS with a certificate of that authority;
// without, the link uses TLS only where the server offers it. With `estricta` every opening sets
// the session's sql_mode to kModoEstricto.
std::string CadenaMySQL(const std::string& servidor, const std::string& baseDatos,
                        const std::string& usuario, const std::string& contraseña,
                        const std::string& certificadosCA = "", bool estricta = false);

// The sql_mode of a session whose writes must be stored exactly as sent. A server without strict
// mode cuts an over-long text, clamps an out-of-range number and zeroes a bad date with only a
// warning, and the write counts as done; in strict mode it refuses such a value with the error
// about it (1406, 1264, 1292, 1366 ...) and stores nothing. STRICT_ALL_TABLES, not
// STRICT_TRANS_TABLES, so that MyISAM tables refuse too. Nothing else of the server's own mode is
// kept: the statements are written for the classic servers (backslash escapes, no ANSI quotes,
// zero dates taken).
inline constexpr const char* kModoEstricto = "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION";

// Opens `conexion` (which must be closed) on a MySQL server. False on any failure, nothing shown;
// with `motivo`, the failure's description (the server's or the client library's reason) is left
// there for a caller that must tell a refused login from a server that is down.
bool ConectaMySQL(Connection& conexion, const std::string& baseDatos, const std::string& servidor,
                  const std::string& usuario, const std::string& contraseña,
                  const std::string& certificadosCA = "", std::string* motivo = nullptr);

// Opens "SELECT campos FROM tabla [WHERE] [GROUP BY] [ORDER BY]" into the closed `rs`, with a
// static cursor. True when it holds a row; `rs` stays open either way. Errors go to the caller.
bool Consulta(Recordset& rs, Connection& conexion, const std::string& tabla,
              const std::string& condicion = "", const std::string& campos = "",
              const std::string& orden = "", const std::string& grupo = "");

// Closes `rs` and releases it (it is ready for a new Open). In the synchroniser a closed `rs` is
// left alone; in the updaters' build closing a closed one raises error 3704.
void CierraRecordset(Recordset& rs);

// Builds and runs "INSERT INTO tabla (campos) VALUES (valores)"; valores[i] belongs to campos[i].
// A value that starts with an apostrophe is a text value and is escaped. True when it ran.
bool Inserta(const std::string& tabla, const std::vector<std::string>& campos,
             const std::vector<std::string>& valores, Connection& conexion,
             const std::string& aviso = "", const std::string& dsn = "");

// Inserta for a caller that must know why a row did not go in and must never write it twice: the
// same statement and lost-link repeats, but before a repeat `yaEscrita` is asked whether the
// statement ran on the server before the link went (then the row is in, and it is not run again),
// and a failure raises the error of the failing attempt (or of that look) instead of False.
void InsertaUnaVez(const std::string& tabla, const std::vector<std::string>& campos,
                   const std::vector<std::string>& valores, Connection& conexion,
                   const std::function<bool()>& yaEscrita);

// A value of Inserta's list as it enters the statement: escaped when it starts with an apostrophe
// (a text value), as it is otherwise. For conditions that must find what Inserta wrote.
std::string ValorSentencia(const std::string& valor);

// Escapes the inside of a text value enclosed in apostrophes: NUL, apostrophe and backslash get a
// backslash; the first and last characters (the apostrophes) are copied unchanged.
std::string EscapaMySQL(const std::string& texto);

// Builds and runs "UPDATE tabla SET asignaciones [WHERE condicion]". Always True; errors go to the
// caller.
bool Actualiza(Connection& conexion, const std::string& tabla, const std::string& asignaciones,
               const std::string& condicion = "", const std::string& aviso = "");

// Highest value of `campo`, 0 when there is none, it is negative, or anything fails.
int32_t MaximoCampo(Connection& conexion, const std::string& tabla, const std::string& campo,
                    const std::string& condicion = "");

// Value of `campo` in the first matching row as text, "" when there is none or it is blank.
std::string ValorCampo(Connection& conexion, const std::string& tabla, const std::string& campo,
                       const std::string& condicion = "");

// "ALTER TABLE tabla ADD COLUMN columna tipo", every error ignored.
void AnadeColumna(Connection& conexion, const std::string& tabla, const std::string& columna,
                  const std::string& tipo);

// A text value as it goes into a statement: between apostrophes, escaped by EscapaMySQL.
std::string TextoSQL(const std::string& valor);

// True when `texto` is empty after removing leading and trailing blanks.
bool EsBlanco(const std::string& texto);
// The text without leading and trailing blanks (spaces), as the original Trim.
std::string Recorta(const std::string& texto);
