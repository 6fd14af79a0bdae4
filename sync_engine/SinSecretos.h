// Secrets kept out of the test-upload log: the replies that the JSON reader copies into it have
// the value of every key that names a password or a PIN masked.
#pragma once

#include <string>
#include <string_view>

namespace motor {

// A raw reply with the value of every key named like a secret written as "***": keys holding
// password, pass, pwd, clave, contraseña (in Windows-1252, in UTF-8 or as the escape \u00f1),
// contrasena or pin_inicio, in any case, quoted or bare. A value that is a list or an object is
// masked whole between its own brackets ("[***]", "{***}"); one cut short is masked to the end.
// Everything else is copied byte for byte.
std::string SinSecretos(std::string_view respuesta);

}  // namespace motor
