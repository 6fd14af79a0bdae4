// Reading the body of a web request as JSON.
#include "sync_engine/PeticionWeb.h"

#include <optional>
#include <string>

#include "platform/Error.h"

namespace motor {

RespuestaRemota PeticionWeb(platform::net::WebRequest peticion, const Base64* base64) {
  RespuestaRemota resultado;
  peticion.body_only_for_2xx = base64 != nullptr;
  platform::net::WebReply respuesta = platform::net::SendWebRequest(peticion);
  if (!respuesta.completed) return resultado;
  resultado.estado = respuesta.status;
  const bool estado_2xx = respuesta.status >= 200 && respuesta.status <= 299;
  // Outside 2xx the status is the whole answer: 413, 414 and 431 say the statement can never go
  // through, any other that it was not delivered. The page a web server sends with them is no
  // reply, and is never decoded.
  if (base64 && !estado_2xx) return resultado;
  const bool cuerpo_vacio = respuesta.body.empty();
  if (!cuerpo_vacio) {
    // The body is decoded in its own storage: a large reply is held once, then its values.
    std::string texto = std::move(respuesta.body);
    bool fallo = false;
    if (base64) {
      try {
        base64->DecodeInPlace(texto);
      } catch (const platform::Error&) {
        // A 2xx whose body is not Base64 (a notice printed before it, a page) is no reply: the
        // statement's outcome is unknown, which is no delivery, and never an error of the run.
        fallo = true;
      }
    }
    // A body cut short (an HTTP/1.0 reply without a length ends when the service closes) reads
    // as a fault somewhere: it is no reply, so that no operation applies its first rows.
    if (!fallo) resultado.respuesta = AnalizaJson(texto, &fallo);
    if (fallo) resultado.respuesta.reset();
  }
  // An error page under a 2xx status is no delivery: the services answer with JSON or nothing.
  resultado.entregada = estado_2xx && (cuerpo_vacio || resultado.respuesta.has_value());
  return resultado;
}

bool ConsultaCabecera(const platform::net::HttpRequest& peticion, const std::string& texto,
                      int nivel) {
  constexpr size_t kBufferCabecera = 1024;  // the header is read into this many characters
  std::optional<std::string> valor;
  switch (nivel & 0xFFFF) {
    case kNivelTipoContenido:
      valor = peticion.ReplyHeader("Content-Type");
      break;
    case kNivelLongitud:
      valor = peticion.ReplyHeader("Content-Length");
      break;
    case kNivelEstado:
      if (peticion.StatusCode() > 0) valor = std::to_string(peticion.StatusCode());
      break;
    case kNivelCabecerasCrLf:
      if (!peticion.ReplyHeaders().empty()) valor = peticion.ReplyHeaders();
      break;
    case kNivelPropio:
      valor = peticion.ReplyHeader(texto.substr(0, texto.find(':')));
      break;
    default:
      break;
  }
  // The text and its terminating NUL must fit in the buffer.
  return valor && valor->size() < kBufferCabecera;
}

}  // namespace motor
