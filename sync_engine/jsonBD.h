// The client of the exam-results web API: a service over HTTPS that answers with JSON and keeps
// exam results, their responses, tests, users and questions behind a login that hands out a
// token. No cycle uses it; start-up gives the program-wide client its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/JSON.h"

namespace platform::net {
class HttpRequest;
}

class jsonBD {
 public:
  // The API token, sent as parameter auth_token by every operation but login.
  std::string login_token;

 private:
  // base_url while a request is being built: filled when empty, emptied after every request.
  std::string base_;

 public:
  // The API's host ("host" or "host:port"), optionally followed by "/" and a path prefix that
  // every request path gets in front.
  std::string base_url;
  std::string usuario;   // the API account's program id, sent by login
  std::string password;  // the API account's password, sent by login
  // Each phase of a request (connect, send, receive) may last this long; tests shorten it.
  int tiempo_espera_ms = 15000;
  // The largest reply body accepted: the API answers with one record or a short list, far below
  // it; a larger body is a failed request. Tests shorten it.
  size_t tamano_maximo_respuesta = size_t{16} << 20;

  // The operations below put each value they are given into the request encoded, so that the
  // server reads back the same text; a `parametros` text goes as it is given (the caller prepares
  // it for the form encoding). A request that cannot be made gives the failure result named.

  // The id of the exam result of that user, test, time and date; -1 when the reply is not an
  // object.
  int32_t buscar_id_resultado_examen(const std::string& usuario, const std::string& test,
                                     const std::string& tiempo, const std::string& creado,
                                     const std::string& Tipo);
  // POSTs a response, or an exam result; the reply's exam_result_id, or 0 when it is no object.
  int32_t insertar_respuesta(const std::string& parametros, const std::string& Tipo);
  int32_t insertar_resultado_test(const std::string& parametros, const std::string& Tipo);

 private:
  // `bytes` becomes the codes of `texto`, a blank stored as "+"; an empty `texto` leaves it.
  void CadenaABytes(std::vector<unsigned char>& bytes, const std::string& texto);

 public:
  // The replies as they are; nothing when the request failed or the body is no JSON.
  std::optional<ValorJson> buscar_test(const std::string& id, const std::string& Tipo);
  std::optional<ValorJson> buscar_resultado_test(const std::string& id, const std::string& Tipo);
  // The results not yet synchronised; a reply whose status member is 500 empties login_token.
  std::optional<ValorJson> test_sin_sincronizar(const std::string& Tipo);

 private:
  // The status-500 rule: an object reply with member status 500 empties login_token.
  void CompruebaError500(const std::optional<ValorJson>& respuesta);
  // One HTTPS request: "get" and "put" send a GET with `parametros` after "?", anything else a
  // POST with them as the body; the body parsed as JSON whatever the status.
  std::optional<ValorJson> PeticionHttp(const std::string& ruta, const std::string& metodo,
                                        const std::string& parametros);
  // Whether the reply header asked for (`nivel`, an information level; for the custom level
  // `texto` names the header) of `peticion` could be read into 1024 characters.
  bool ConsultaCabecera(const platform::net::HttpRequest& peticion, const std::string& texto,
                        int nivel);
  // The base text (filled from base_url when empty) up to its first "/".
  std::string ServidorBase();
  // The base text's part from its first "/" on, then `ruta`; `ruta` alone without a "/".
  std::string RutaBase(const std::string& ruta) const;

 public:
  // The user id of the user with that DNI; -1 when the reply is not an object.
  int32_t buscar_usuario(const std::string& dni, const std::string& Tipo);
  // Marks the exam result synchronised; always the empty value.
  ValorJson marcar_sincronizado(int32_t id, const std::string& Tipo);
  // The question's text_code; "" when the reply is not an object.
  std::string buscar_id_question(int32_t id_cuestion, const std::string& Tipo);

 private:
  // The log-out: the token emptied here, in the program and in every TipoServidor row.
  void BorraToken();

 public:
  // Logs in with usuario and password. True when the service accepted the account: its token is
  // then kept here, in the program and, with the password sent, in every TipoServidor row of
  // escuela.mdb.
  bool login();
  // A browser's document-complete event: the page's text (`pDisp`) in a message box.
  void web_DocumentComplete(const std::string& pDisp, const std::string& url);

 private:
  friend struct jsonBDPruebas;  // the tests reach the private routines
};

// The exam-results API client of the program.
inline jsonBD ClienteApi;
