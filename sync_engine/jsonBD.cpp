// The exam-results API client: its operations, the login that keeps the token in escuela.mdb, and
// its HTTPS request on the web clients' one request routine.
#include "sync_engine/jsonBD.h"

#include <algorithm>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/WebRequest.h"
#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/PeticionWeb.h"

namespace {

using platform::net::EncodeFormValue;

// Empties the base text on every way out of a request, errors included.
struct VaciaBase {
  std::string& base;
  ~VaciaBase() { base.clear(); }
};

// Closes the configuration database on every way out of login and BorraToken.
struct CierraConexion {
  Connection& conexion;
  ~CierraConexion() {
    if (conexion.State() == platform::db::adStateOpen) conexion.Close();
  }
};

// escuela.mdb of the program folder, through its data source; ends the program when it cannot be
// opened (ConectaAccessDSN tells the user).
void AbreEscuela(Connection& conexion) {
  ConectaAccessDSN(conexion, platform::os::ProgramFolder() + "/escuela.mdb", "Escuel", "");
}

[[noreturn]] void FaltaMiembro(const std::string& miembro) {
  throw platform::Error(platform::kErrInvalidUseOfNull, "jsonBD",
                        "Uso no v\341lido de Null: la respuesta no tiene " + miembro);
}

// A member of an object reply as a 32-bit integer: a missing or Null one raises error 94, one that
// is not a number error 13, one too large error 6.
int32_t Entero32(const ObjetoJson& objeto, const std::string& miembro) {
  const std::optional<int32_t> valor = motor::Id32(objeto.Item(miembro));
  if (!valor) FaltaMiembro(miembro);
  return *valor;
}

// A member of an object reply as text (a number in decimal); missing or Null raises error 94.
std::string Texto(const ObjetoJson& objeto, const std::string& miembro) {
  const ValorJson& valor = objeto.Item(miembro);
  if (valor.EsVacio() || valor.EsNulo()) FaltaMiembro(miembro);
  return motor::TextoJson(valor);
}

}  // namespace

int32_t jsonBD::buscar_id_resultado_examen(const std::string& usuario, const std::string& test,
                                           const std::string& tiempo, const std::string& creado,
                                           const std::string& Tipo) {
  std::string fecha = creado;
  std::erase(fecha, '\'');
  const auto respuesta = PeticionHttp(
      "/api_" + Tipo + "/exam_results/find", "get",
      "user_id=" + EncodeFormValue(usuario) + "&test_id=" + EncodeFormValue(test) +
          "&time=" + EncodeFormValue(tiempo) + "&created_at=" + EncodeFormValue(fecha) +
          "&auth_token=" + EncodeFormValue(login_token));
  if (!respuesta || !respuesta->EsObjeto()) return -1;
  // The entry numbered 1 (the first) holds the exam result.
  const ObjetoJson& objeto = respuesta->Objeto();
  if (objeto.Count() == 0)
    throw platform::Error(platform::kErrSubscriptOutOfRange, "jsonBD",
                          "Sub\355ndice fuera del intervalo");
  return Entero32(objeto.begin()->second.Objeto(), "id");
}

int32_t jsonBD::insertar_respuesta(const std::string& parametros, const std::string& Tipo) {
  const auto respuesta = PeticionHttp("/api_" + Tipo + "/responses", "post",
                                      parametros + "&auth_token=" + EncodeFormValue(login_token));
  if (!respuesta || !respuesta->EsObjeto()) return 0;
  return Entero32(respuesta->Objeto(), "exam_result_id");
}

int32_t jsonBD::insertar_resultado_test(const std::string& parametros, const std::string& Tipo) {
  const auto respuesta = PeticionHttp("/api_" + Tipo + "/exam_results/", "post",
                                      parametros + "&auth_token=" + EncodeFormValue(login_token));
  if (!respuesta || !respuesta->EsObjeto()) return 0;
  return Entero32(respuesta->Objeto(), "exam_result_id");
}

void jsonBD::CadenaABytes(std::vector<unsigned char>& bytes, const std::string& texto) {
  if (texto.empty()) return;
  bytes.resize(texto.size());
  std::transform(texto.begin(), texto.end(), bytes.begin(),
                 [](char c) { return static_cast<unsigned char>(c == ' ' ? '+' : c); });
}

std::optional<ValorJson> jsonBD::buscar_test(const std::string& id, const std::string& Tipo) {
  return PeticionHttp("/api_" + Tipo + "/tests/" + EncodeFormValue(id), "get",
                      "auth_token=" + EncodeFormValue(login_token));
}

std::optional<ValorJson> jsonBD::buscar_resultado_test(const std::string& id,
                                                       const std::string& Tipo) {
  return PeticionHttp("/api_" + Tipo + "/exam_results/" + EncodeFormValue(id) + "/sync", "get",
                      "auth_token=" + EncodeFormValue(login_token));
}

std::optional<ValorJson> jsonBD::test_sin_sincronizar(const std::string& Tipo) {
  auto respuesta = PeticionHttp("/api_" + Tipo + "/exam_results/out_of_sync", "get",
                                "auth_token=" + EncodeFormValue(login_token));
  CompruebaError500(respuesta);
  return respuesta;
}

void jsonBD::CompruebaError500(const std::optional<ValorJson>& respuesta) {
  if (!respuesta || !respuesta->EsObjeto()) return;
  const ValorJson* estado = respuesta->Objeto().Find("status");
  if (!estado) return;
  // The service may write the status as a number or as its text.
  const bool es_500 = (estado->EsNumero() && estado->Numero() == 500) ||
                      (estado->EsTexto() && estado->Texto() == "500");
  if (es_500) login_token = "";
}

std::optional<ValorJson> jsonBD::PeticionHttp(const std::string& ruta, const std::string& metodo,
                                              const std::string& parametros) {
  // The program has no mouse pointer to turn into an hourglass: it runs unattended.
  VaciaBase vacia{base_};
  platform::net::WebRequest peticion;
  peticion.host = ServidorBase();
  peticion.secure = true;
  peticion.path_prefix = RutaBase("");
  peticion.path = ruta;
  peticion.method = metodo;
  peticion.parameters = parametros;
  peticion.timeout_ms = tiempo_espera_ms;
  peticion.body_limit = tamano_maximo_respuesta;
  // Certificates are always verified; a private authority is named by its file, a path of this
  // machine as the settings file writes it.
  peticion.ca_file = AjustesPrograma().BuscaRuta("CertificadosCA").value_or("");
  // The account is optional here: a challenge without one is answered with an empty account, and
  // a second 401 then empties the tokens.
  peticion.account = [] { return AjustesPrograma().Busca("CuentaHttp").value_or(""); };
  peticion.on_second_401 = [this] {
    login_token = "";
    Programa.token_api = "";
  };
  return motor::PeticionWeb(peticion, nullptr).respuesta;
}

bool jsonBD::ConsultaCabecera(const platform::net::HttpRequest& peticion, const std::string& texto,
                              int nivel) {
  return motor::ConsultaCabecera(peticion, texto, nivel);
}

std::string jsonBD::ServidorBase() {
  if (base_.empty()) base_ = base_url;
  return base_.substr(0, base_.find('/'));
}

std::string jsonBD::RutaBase(const std::string& ruta) const {
  const size_t barra = base_.find('/');
  return barra == std::string::npos ? ruta : base_.substr(barra) + ruta;
}

int32_t jsonBD::buscar_usuario(const std::string& dni, const std::string& Tipo) {
  const auto respuesta = PeticionHttp("/api_" + Tipo + "/users/" + EncodeFormValue(dni), "get",
                                      "auth_token=" + EncodeFormValue(login_token));
  if (!respuesta || !respuesta->EsObjeto()) return -1;
  return Entero32(respuesta->Objeto(), "user_id");
}

ValorJson jsonBD::marcar_sincronizado(int32_t id, const std::string& Tipo) {
  PeticionHttp("/api_" + Tipo + "/exam_results/" + std::to_string(id) + "/mark_as_synced", "post",
               "auth_token=" + EncodeFormValue(login_token));
  return ValorJson();
}

std::string jsonBD::buscar_id_question(int32_t id_cuestion, const std::string& Tipo) {
  const auto respuesta = PeticionHttp("/api_" + Tipo + "/questions/" + std::to_string(id_cuestion),
                                      "get", "auth_token=" + EncodeFormValue(login_token));
  if (!respuesta || !respuesta->EsObjeto()) return "";
  return Texto(respuesta->Objeto(), "text_code");
}

void jsonBD::BorraToken() {
  Connection conexion;
  CierraConexion cierre{conexion};
  AbreEscuela(conexion);
  Actualiza(conexion, "TipoServidor", "token=''");
  login_token = "";
  Programa.token_api = "";
}

bool jsonBD::login() {
  // The password is kept aside: what is written below is exactly what was sent and accepted.
  const std::string enviada = password;
  const auto respuesta = PeticionHttp("/users/login", "post",
                                      "api_user[id_programa]=" + EncodeFormValue(usuario) +
                                          "&api_user[password]=" + EncodeFormValue(enviada));
  if (!respuesta || !respuesta->EsObjeto()) return false;
  Connection conexion;
  CierraConexion cierre{conexion};
  AbreEscuela(conexion);
  const ObjetoJson& objeto = respuesta->Objeto();
  if (objeto.Exists("error")) return false;
  const std::string token = Texto(objeto, "authentication_token");
  login_token = token;
  Programa.token_api = token;
  Actualiza(conexion, "TipoServidor",
            "password = " + TextoSQL(enviada) + ", token=" + TextoSQL(token));
  // Start-up reads the password back from the same rows.
  Programa.password_api = enviada;
  return true;
}

void jsonBD::web_DocumentComplete(const std::string& pDisp, const std::string& /*url*/) {
  platform::ui::MsgBox(pDisp, platform::ui::vbOKOnly);
}
