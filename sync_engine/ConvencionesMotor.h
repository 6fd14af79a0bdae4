// What every engine operation shares: the connections it opens (the school-side cloud database
// and the online cloud database), the form of values in its statements, and reading a reply.
#pragma once

#include <optional>
#include <string>

#include "common/JSON.h"
#include "common/clsConexion.h"
#include "platform/Error.h"
#include "platform/db/Value.h"

namespace motor {

// Opens `conexion` on the school-side cloud database with the classroom account.
void AbreNubalink(clsConexion& descriptor, platform::db::Connection& conexion);
// Opens `conexion` on the online cloud database, from the settings.
void AbreCloudOnline(clsConexion& descriptor, platform::db::Connection& conexion);

// Whether an error of a database statement is the statement's own (the server refused it, so it
// will refuse it again) rather than a lost or failed connection, which a later tick may not meet.
bool RechazaSentencia(const platform::Error& error);
// The line in the cycle log for a record that a database refused: the table, the record's id and
// the error's number and text.
void RegistraRechazo(const std::string& tabla, const std::string& id, const platform::Error& error);

// A text value between apostrophes, escaped; Null gives ''.
std::string Texto(const platform::db::Value& valor);
// A date and time between apostrophes, "yyyy-mm-dd hh:mm:ss"; Null gives ''.
std::string Fecha(const platform::db::Value& valor);

// The reply itself; reading a missing one raises error 91, as reading a member of nothing does.
const ValorJson& Respuesta(const std::optional<ValorJson>& respuesta);
// The number of items of a reply (a list's items, an object's members).
long Cuenta(const std::optional<ValorJson>& respuesta);

}  // namespace motor
