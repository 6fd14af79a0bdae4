// The engine object: its members, the remote-SQL request (ConsultaRemota and the HTTP steps under
// it) and the operations of later kinds of record, which move nothing yet.
#include "sync_engine/clsCloud.h"

#include "platform/Error.h"
#include "platform/net/HttpRequest.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"

namespace {

constexpr size_t kTrozoRespuesta = 2048;  // the body is read in pieces of this size
constexpr const char* kRutaTest = "/android/test_encrypt.php";

// Closes the request in progress on every way out of PeticionHttp, errors included.
struct CierraPeticion {
  std::unique_ptr<platform::net::HttpRequest>& peticion;
  ~CierraPeticion() { peticion.reset(); }
};

}  // namespace

clsCloud::clsCloud() = default;
clsCloud::~clsCloud() = default;

const Base64& clsCloud::Codificador() {
  if (!base64_) base64_ = std::make_unique<Base64>();
  return *base64_;
}

RespuestaRemota clsCloud::ConsultaRemota(const std::string& sentencia) {
  const std::string parametros = "c=" + Codificador().Encode(sentencia);
  return PeticionHttp(accion, "get", parametros);
}

std::string clsCloud::test(const std::string& Cadena) {
  const RespuestaRemota r = PeticionHttp(kRutaTest, "get", "c=" + Codificador().Encode(Cadena));
  const ValorJson& respuesta = motor::Respuesta(r.respuesta);
  if (respuesta.EsObjeto()) {
    if (respuesta.Objeto().Count() == 0)
      throw platform::Error(platform::kErrSubscriptOutOfRange, "clsCloud",
                            "Subscript out of range");
    return respuesta.Objeto().begin()->second.Texto();
  }
  return respuesta.Lista().Item(1).Texto();
}

RespuestaRemota clsCloud::PeticionHttp(const std::string& ruta, const std::string& metodo,
                                       const std::string& parametros) {
  // The program has no mouse pointer to turn into an hourglass: it runs unattended.
  CierraPeticion cierre{peticion_};
  peticion_ = std::make_unique<platform::net::HttpRequest>();
  auto& peticion = *peticion_;

  // "get" and "put", exactly so, send a GET; anything else a POST.
  const bool get = metodo == "get" || metodo == "put";
  const std::string camino = get ? RutaBase(ruta) + "?" + parametros : RutaBase(ruta);
  if (!peticion.Open("http sample", ServidorBase(), false, get ? "GET" : "POST", camino,
                     "HTTP/1.0"))
    return {};
  if (!get) peticion.SetBody(parametros);
  for (const char* cabecera : {"Accept-Language: en\r\n", "Connection: Keep-Alive\r\n",
                               "Content-Type:application/x-www-form-urlencoded\r\n"})
    peticion.AddHeader(cabecera);
  peticion.SetTimeouts(tiempo_espera_ms, tiempo_espera_ms, tiempo_espera_ms);
  peticion.SetOverallTimeout(tiempo_total_ms);
  peticion.SetBodyLimit(tamano_maximo_respuesta);
  peticion.SetCaFile(AjustesPrograma().Busca("CertificadosCA").value_or(""));

  int retos_servidor = 0, retos_proxy = 0;
  for (;;) {
    if (!peticion.Send()) {
      if (peticion.BodyTooLarge()) AvisaRespuestaGrande();
      return {};
    }
    const long estado = peticion.StatusCode();
    if (estado == 401) {
      const std::string cuenta = AjustesPrograma().Valor("CuentaHttp");
      peticion.SetCredentials(cuenta, cuenta);
      if (++retos_servidor == 1) continue;
      Programa.token_api = "";
    } else if (estado == 407) {
      const std::string cuenta = AjustesPrograma().Valor("CuentaHttp");
      peticion.SetProxyCredentials(cuenta, cuenta);
      if (++retos_proxy == 1) continue;
    }
    break;
  }

  RespuestaRemota resultado;
  // An error page under a 2xx status is no delivery: the service answers every statement it ran
  // with JSON, or with nothing.
  const bool estado_2xx = peticion.StatusCode() >= 200 && peticion.StatusCode() <= 299;
  // Each stage of the body is let go once the next is made, so that a large reply is held at
  // most twice at any moment.
  bool cuerpo_vacio = true;
  {
    std::string decodificado;
    {
      const std::string cuerpo = LeeRespuesta();
      peticion_.reset();
      cuerpo_vacio = cuerpo.empty();
      if (!cuerpo_vacio) decodificado = Codificador().Decode(cuerpo);
    }
    if (!cuerpo_vacio) resultado.respuesta = AnalizaJson(decodificado);
  }
  resultado.entregada = estado_2xx && (cuerpo_vacio || resultado.respuesta.has_value());
  return resultado;
}

void clsCloud::AvisaRespuestaGrande() {
  if (aviso_respuesta_grande_) return;
  aviso_respuesta_grande_ = true;
  RegistroCiclo.Escribe("Respuesta del servicio web descartada: supera los " +
                        std::to_string(tamano_maximo_respuesta) + " bytes");
}

std::string clsCloud::LeeRespuesta() {
  std::string texto;
  if (!peticion_) return texto;
  char trozo[kTrozoRespuesta];
  for (;;) {
    const size_t leidos = peticion_->ReadBody(trozo, sizeof trozo);
    if (leidos == 0) break;
    texto.append(trozo, leidos);
  }
  return texto;
}

std::string clsCloud::ServidorBase() const { return base_url.substr(0, base_url.find('/')); }

std::string clsCloud::RutaBase(const std::string& ruta) const { return ruta; }

// Operations still to be built move nothing and log nothing.
void clsCloud::subir_profesores() {}
void clsCloud::sincronizar_vehiculos() {}
