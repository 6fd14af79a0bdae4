// The web clients' one request (platform/net's SendWebRequest) with its body read as JSON: the
// remote-SQL web service sends the JSON as Base64 text, the exam-results API sends it as it is.
#pragma once

#include "common/Base64.h"
#include "platform/net/WebRequest.h"
#include "sync_engine/clsCloud.h"

namespace motor {

// Sends `peticion`. The status decides first: with `base64` (the remote-SQL web service) a body is
// read only under a 2xx status; under any other the status alone is the answer (no reply, not
// delivered), whatever the body holds (a web server's HTML page). A read body is decoded by
// `base64` first (an empty body is no reply; one that is not Base64 is no reply either); without
// `base64` (the exam-results API, whose Part reads the body of an error status too) it is parsed
// as it is, whatever the status. A body whose reading met a fault is no reply. Delivered: a 2xx
// status and a body that is empty or JSON read without a fault.
RespuestaRemota PeticionWeb(platform::net::WebRequest peticion, const Base64* base64);

// Information levels of a reply header query, as the programs' original HTTP client numbered
// them; the flags above the low 16 bits (a number asked for, say) do not change which header.
constexpr int kNivelTipoContenido = 1;
constexpr int kNivelLongitud = 5;
constexpr int kNivelEstado = 19;
constexpr int kNivelCabecerasCrLf = 22;
constexpr int kNivelPropio = 65;  // the header that `texto` names ("Name:")

// Whether the reply header of `peticion` at the information level `nivel` (for kNivelPropio,
// the one `texto` names) could be read into a buffer of 1024 characters; the text is not passed
// back. Both web clients' ConsultaCabecera.
bool ConsultaCabecera(const platform::net::HttpRequest& peticion, const std::string& texto,
                      int nivel);

}  // namespace motor
