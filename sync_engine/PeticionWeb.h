// The web clients' one request (platform/net's SendWebRequest) with its body read as JSON: the
// remote-SQL web service sends the JSON as Base64 text, the exam-results API sends it as it is.
#pragma once

#include "common/Base64.h"
#include "platform/net/WebRequest.h"
#include "sync_engine/clsCloud.h"

namespace motor {

// Sends `peticion`. With `base64` the body is decoded by it first (an empty body is no reply; a
// body that is not Base64 raises the decoder's error); without, it is parsed as it is. Delivered:
// a 2xx status and a body that is empty or JSON.
RespuestaRemota PeticionWeb(const platform::net::WebRequest& peticion, const Base64* base64);

}  // namespace motor
