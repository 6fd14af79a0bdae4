// The engine object: its members, the remote-SQL request (ConsultaRemota and the HTTP steps under
// it) and the operations of later kinds of record, which move nothing yet.
#include "sync_engine/clsCloud.h"

#include "common/Imprimible.h"
#include "platform/Error.h"
#include "platform/net/WebRequest.h"
#include "platform/os/Encoding.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/PeticionWeb.h"

namespace {

constexpr const char* kRutaTest = "/android/test_encrypt.php";

}  // namespace

clsCloud::clsCloud() = default;
clsCloud::~clsCloud() = default;
clsCloud& clsCloud::operator=(clsCloud&&) noexcept = default;

const Base64& clsCloud::Codificador() {
  if (!base64_) base64_ = std::make_unique<Base64>();
  return *base64_;
}

RespuestaRemota clsCloud::ConsultaRemota(const std::string& sentencia, const std::string& tabla,
                                         const std::string& id) {
  const std::string parametros = "c=" + Codificador().Encode(sentencia);
  RespuestaRemota r = PeticionHttp(accion, "get", parametros);
  sin_respuesta_ = r.SinRespuesta();
  demasiado_grande_ = r.DemasiadoGrande();
  AnotaTamano(parametros.size(), r);
  if (!r.entregada) AvisaNoEntregada(sentencia, tabla, id, r);
  return r;
}

void clsCloud::AnotaTamano(size_t largo, const RespuestaRemota& r) {
  if (r.SinRespuesta()) return;  // nothing is known of a request that got no answer
  if (r.DemasiadoGrande()) {
    if (largo < menor_rechazada_) {
      menor_rechazada_ = largo;
      estado_rechazo_ = r.estado;
    }
    if (largo <= mayor_aceptada_) mayor_aceptada_ = largo - 1;
    return;
  }
  // Any other answer, an error status included, came from a service that read the request.
  if (largo > mayor_aceptada_) mayor_aceptada_ = largo;
  if (largo >= menor_rechazada_) menor_rechazada_ = std::numeric_limits<size_t>::max();
}

clsCloud::Cabida clsCloud::CabidaDe(const std::string& sentencia) {
  const size_t largo = 2 + Codificador().Encode(sentencia).size();  // as ConsultaRemota sends it
  if (largo >= menor_rechazada_) return Cabida::NoCabe;
  return largo <= mayor_aceptada_ ? Cabida::Cabe : Cabida::Desconocida;
}

RespuestaRemota clsCloud::RechazaPorTamano(const std::string& sentencia, const std::string& tabla,
                                           const std::string& id) {
  RespuestaRemota r;
  r.estado = estado_rechazo_;
  sin_respuesta_ = false;
  demasiado_grande_ = true;
  AvisaNoEntregada(sentencia, tabla, id, r);
  return r;
}

std::string clsCloud::test(const std::string& Cadena) {
  const RespuestaRemota r = PeticionHttp(kRutaTest, "get", "c=" + Codificador().Encode(Cadena));
  const ValorJson& respuesta = motor::Respuesta(r.respuesta);
  if (respuesta.EsObjeto()) {
    if (respuesta.Objeto().Count() == 0)
      throw platform::Error(platform::kErrSubscriptOutOfRange, "clsCloud",
                            "Sub\355ndice fuera del intervalo");
    return motor::TextoJson(respuesta.Objeto().begin()->second);
  }
  // The item as text: a number in decimal.
  return motor::TextoJson(respuesta.Lista().Item(1));
}

RespuestaRemota clsCloud::PeticionHttp(const std::string& ruta, const std::string& metodo,
                                       const std::string& parametros) {
  // The program has no mouse pointer to turn into an hourglass: it runs unattended.
  platform::net::WebRequest peticion;
  peticion.host = ServidorBase();
  peticion.secure = false;
  peticion.path = RutaBase(ruta);
  peticion.method = metodo;
  peticion.parameters = parametros;
  peticion.timeout_ms = tiempo_espera_ms;
  peticion.overall_timeout_ms = tiempo_total_ms;
  peticion.body_limit = tamano_maximo_respuesta;
  peticion.ca_file = AjustesPrograma().BuscaRuta("CertificadosCA").value_or("");
  peticion.account = [] { return AjustesPrograma().Valor("CuentaHttp"); };
  peticion.on_second_401 = [] { Programa.token_api = ""; };
  peticion.on_body_too_large = [this] { AvisaRespuestaGrande(); };
  peticion.on_failure = [this](const std::string& motivo) { AvisaFallo(motivo); };
  return motor::PeticionWeb(peticion, &Codificador());
}

void clsCloud::AvisaRespuestaGrande() {
  if (aviso_respuesta_grande_) return;
  aviso_respuesta_grande_ = true;
  RegistroCiclo.Escribe("Respuesta del servicio web descartada: supera los " +
                        std::to_string(tamano_maximo_respuesta) + " bytes");
}

void clsCloud::AvisaFallo(const std::string& motivo) {
  // A note, never a new error: without the cycle log (a request outside the cycles) it is left.
  if (aviso_fallo_ || !RegistroCiclo.Abierto()) return;
  aviso_fallo_ = true;
  RegistroCiclo.Escribe("Sin respuesta del servicio web: " + Imprimible(motivo, kLargoMensaje));
}

void clsCloud::AvisaNoEntregada(const std::string& sentencia, const std::string& tabla,
                                const std::string& id, const RespuestaRemota& r) {
  // The statement itself is never written: it may carry a password.
  if (!RegistroCiclo.Abierto() ||
      !no_entregadas_.insert(std::hash<std::string>{}(sentencia)).second)
    return;
  if (r.DemasiadoGrande()) {
    motor::Omite(tabla.empty() ? "?" : tabla, id.empty() ? "?" : id,
                 "el servicio web rechaza la sentencia por su tama" + platform::os::Ansi("ñ") +
                     "o (estado " + std::to_string(r.estado) + ")");
    return;
  }
  std::string linea = "Sentencia no entregada: " + (tabla.empty() ? "?" : tabla);
  if (!id.empty()) linea += " id " + id;
  if (r.estado == 0)
    linea += ": sin respuesta";
  else
    linea += ": estado " + std::to_string(r.estado) +
             (r.estado >= 200 && r.estado <= 299 ? ", la respuesta no es JSON" : "");
  RegistroCiclo.Escribe(linea);
}

bool clsCloud::ConsultaCabecera(const platform::net::HttpRequest& peticion,
                                const std::string& texto, int nivel) {
  return motor::ConsultaCabecera(peticion, texto, nivel);
}

std::string clsCloud::ServidorBase() const { return base_url.substr(0, base_url.find('/')); }

std::string clsCloud::RutaBase(const std::string& ruta) const { return ruta; }
