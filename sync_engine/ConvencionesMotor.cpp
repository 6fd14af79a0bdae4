// The engine's connections, statement values and reply reading.
#include "sync_engine/ConvencionesMotor.h"

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"

using platform::os::Ansi;

namespace motor {

namespace {

void Abre(clsConexion& descriptor, platform::db::Connection& conexion, std::string base,
          std::string servidor, std::string usuario, std::string contraseña) {
  descriptor.BaseDatos = std::move(base);
  descriptor.DireccionIP = std::move(servidor);
  descriptor.usuario = std::move(usuario);
  descriptor.Contraseña = std::move(contraseña);
  descriptor.Tipo = "MYSQL";
  descriptor.AbreConexion(conexion);
}

}  // namespace

void AbreNubalink(clsConexion& descriptor, platform::db::Connection& conexion) {
  Abre(descriptor, conexion, ConfiguracionBD.BaseDatosNubalink, Programa.IPConexion,
       ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
}

void AbreCloudOnline(clsConexion& descriptor, platform::db::Connection& conexion) {
  const Ajustes& a = AjustesPrograma();
  Abre(descriptor, conexion, a.Valor("BaseDatosCloudOnline"), a.Valor("ServidorCloudOnline"),
       a.Valor("UsuarioCloudOnline"), a.Valor(Ansi("ContraseñaCloudOnline")));
}

std::string Texto(const platform::db::Value& valor) { return TextoSQL(valor.ToTextOrEmpty()); }

std::string Fecha(const platform::db::Value& valor) {
  std::string texto = valor.ToTextOrEmpty();
  // A date alone gets its midnight, so that every date value has the one form.
  if (valor.kind() == platform::db::Value::Kind::Date && texto.size() == 10) texto += " 00:00:00";
  return TextoSQL(texto);
}

const ValorJson& Respuesta(const std::optional<ValorJson>& respuesta) {
  if (!respuesta)
    throw platform::Error(platform::kErrObjectNotSet, "clsCloud",
                          "Object variable or With block variable not set");
  return *respuesta;
}

long Cuenta(const std::optional<ValorJson>& respuesta) {
  const ValorJson& r = Respuesta(respuesta);
  if (r.EsLista()) return r.Lista().Count();
  if (r.EsObjeto()) return r.Objeto().Count();
  throw platform::Error(platform::kErrMemberNotSupported, "clsCloud",
                        "Object doesn't support this property or method");
}

}  // namespace motor
