// Peak memory of one reply at the size bound of each web road: the remote-SQL request
// (ConsultaRemota: the Base64 body of the service, decoded, then read) and the exam-results API
// client's reply reading (the same request routine, the body read as it is, under the client's
// own bound), each served by a bare HTTP server on loopback. Two shapes of reply: rows as the
// service writes them (the track points of a lesson, the largest real download), and the shape
// that costs most per byte, a list of one-digit numbers. The figure is how far the process's peak
// resident memory rose above its resident memory before the request (the peak is reset through
// /proc/self/clear_refs), with the reply still held, as an operation holds it while it applies it.
#include <iostream>
#include <string>

#include "common/Base64.h"
#include "platform/net/WebRequest.h"
#include "sync_engine/PeticionWeb.h"
#include "sync_engine/clsCloud.h"
#include "sync_engine/jsonBD.h"
#include "tests/support/PicoMemoria.h"
#include "tests/support/RawHttpServer.h"

namespace {

// A JSON list of rows or of numbers, as long as it can be within `tamano` bytes.
std::string Lista(bool filas, size_t tamano) {
  std::string t = "[";
  t.reserve(tamano);
  for (long n = 1;; ++n) {
    const std::string item =
        filas ? "{\"id\":\"" + std::to_string(n) +
                    "\",\"latitud\":\"40.4168\",\"longitud\":\"-3.7038\",\"altitud\":\"50\","
                    "\"estado\":\"ok\",\"hora\":\"10:00:01\",\"velocidad\":\"650\",\"id_clase\":"
                    "\"1\"}"
              : std::string("1");
    if (t.size() + item.size() + 2 > tamano) break;
    if (n > 1) t += ',';
    t += item;
  }
  return t + "]";
}

// The body of the service for `json`: Base64 with its CR LF lines, "+" plain.
std::string CuerpoBase64(const std::string& json) {
  std::string b = Base64().Encode(json);
  size_t w = 0;
  for (size_t r = 0; r < b.size(); ++r) {
    if (b.compare(r, 3, "%2B") == 0) {
      b[w++] = '+';
      r += 2;
    } else {
      b[w++] = b[r];
    }
  }
  b.resize(w);
  return b;
}

struct Medida {
  size_t cuerpo = 0;
  long items = -1;
  double pico_mb = 0;
};

// Serves `cuerpo` once with status 200 and a length, and measures `pide` (which returns the item
// count of the reply it still holds).
template <typename Pide>
Medida Mide(std::string cuerpo, Pide pide) {
  Medida m;
  m.cuerpo = cuerpo.size();
  nuba_test::RawHttpServer servidor({nuba_test::RawHttpServer::Reply(200, cuerpo)});
  cuerpo = std::string();
  const nuba_test::PicoMemoria pico;
  m.items = pide(servidor.Address(), [&] { m.pico_mb = pico.MB(); });
  return m;
}

void Linea(const char* camino, const char* forma, const Medida& m) {
  std::cout << camino << "\t" << forma << "\tbody " << m.cuerpo / 1e6 << " MB\titems " << m.items
            << "\tpeak " << m.pico_mb << " MB\tpeak/body " << m.pico_mb * 1048576 / m.cuerpo
            << std::endl;
}

}  // namespace

int main() {
  const size_t limite_sql = clsCloud().tamano_maximo_respuesta;
  const size_t limite_api = jsonBD().tamano_maximo_respuesta;
  for (bool filas : {true, false}) {
    const char* forma = filas ? "rows" : "numbers";
    // Remote SQL: the JSON whose Base64 with line breaks (74 characters per 54 bytes) fills the
    // bound.
    const Medida sql =
        Mide(CuerpoBase64(Lista(filas, limite_sql / 74 * 54 - 64)),
             [](const std::string& dir, auto pico) {
               clsCloud cloud;
               cloud.base_url = dir;
               cloud.accion = "/sql";
               const RespuestaRemota r = cloud.ConsultaRemota("SELECT 1");
               pico();
               return r.entregada && r.respuesta ? r.respuesta->Lista().Count() : -1L;
             });
    Linea("remote SQL", forma, sql);
    // The API client's reading: the same request, the JSON body as it is.
    const Medida api = Mide(Lista(filas, limite_api), [&](const std::string& dir, auto pico) {
      platform::net::WebRequest peticion;
      peticion.host = dir;
      peticion.path = "/api";
      peticion.method = "get";
      peticion.body_limit = limite_api;
      const RespuestaRemota r = motor::PeticionWeb(peticion, nullptr);
      pico();
      return r.entregada && r.respuesta ? r.respuesta->Lista().Count() : -1L;
    });
    Linea("API", forma, api);
  }
  return 0;
}
