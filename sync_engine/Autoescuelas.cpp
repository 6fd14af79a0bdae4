// The school's own row, table autoescuelas: the school check that precedes every tick, and the
// upload of the row when it changed on the school side.
#include <string>
#include <vector>

#include "common/Imprimible.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/clsCloud.h"

using motor::Fecha;
using motor::Texto;
using platform::db::Connection;
using platform::db::Recordset;

namespace {

std::string SeleccionAutoescuela() {
  return "SELECT * FROM autoescuelas WHERE id = " + std::to_string(Programa.IdAutoescuela);
}

// The columns that the school update carries: the row is marked sent only while it holds them.
const std::vector<std::string> kColumnasEnviadas = {"nombre",
                                                    "logo1",
                                                    "logo2",
                                                    "direccion",
                                                    "cp",
                                                    "ciudad",
                                                    "telefono",
                                                    "email",
                                                    "facebook",
                                                    "twitter",
                                                    "actu_encuesta",
                                                    "actu_autoescuela",
                                                    "actu_vehiculos",
                                                    "actu_profesores",
                                                    "mapa",
                                                    "fecha_alta"};

// The school's cloud row rebuilt from a row of another copy.
std::string ActualizacionAutoescuela(const Recordset& rs) {
  auto t = [&](const char* campo) { return Texto(rs.Fields(campo)); };
  auto f = [&](const char* campo) { return Fecha(rs.Fields(campo)); };
  return "UPDATE autoescuelas SET nombre = " + t("nombre") + ", logo1 = " + t("logo1") +
         ", logo2 = " + t("logo2") + ", direccion = " + t("direccion") + ", cp = " + t("cp") +
         ", ciudad = " + t("ciudad") + ", telefono = " + t("telefono") + ", email = " + t("email") +
         ", facebook = " + t("facebook") + ", twitter = " + t("twitter") +
         ", actu_encuesta = " + f("actu_encuesta") +
         ", actu_autoescuela = " + f("actu_autoescuela") +
         ", actu_vehiculos = " + f("actu_vehiculos") +
         ", actu_profesores = " + f("actu_profesores") + ", mapa = " + t("mapa") +
         ", fecha_alta = " + f("fecha_alta") +
         " WHERE id = " + std::to_string(Programa.IdAutoescuela);
}

std::string InsercionAutoescuela(const Recordset& rs) {
  auto t = [&](const char* campo) { return Texto(rs.Fields(campo)); };
  auto f = [&](const char* campo) { return motor::FechaEscuela(rs.Fields(campo)); };
  return "INSERT INTO autoescuelas(id, nombre, logo1, logo2, direccion, cp, ciudad, telefono, "
         "email, facebook, twitter, actu_autoescuela, actu_vehiculos, actu_profesores, "
         "actu_encuesta, mapa, fecha_alta, sincronizado) VALUES(" +
         std::to_string(rs.Fields("id").ToInt32()) + ", " + t("nombre") + ", " + t("logo1") + ", " +
         t("logo2") + ", " + t("direccion") + ", " + t("cp") + ", " + t("ciudad") + ", " +
         t("telefono") + ", " + t("email") + ", " + t("facebook") + ", " + t("twitter") + ", " +
         f("actu_autoescuela") + ", " + f("actu_vehiculos") + ", " + f("actu_profesores") + ", " +
         f("actu_encuesta") + ", " + t("mapa") + ", " + f("fecha_alta") + ",0)";
}

// The school record's copy in the online cloud database: `actualizacion` run there. False, with
// one line naming the settings and the database, when that database is away or refuses the login
// (or the link): only this copy waits, the row with its mark.
bool CopiaOnline(clsConexion& descriptor, Connection& online, const std::string& actualizacion,
                 const std::string& id) {
  try {
    motor::AbreCloudOnline(descriptor, online);
    try {
      online.Execute(actualizacion);
    } catch (const platform::Error& e) {
      // A statement that the online database refuses would be refused on every tick: it is
      // logged, and the cloud's copy counts.
      if (!motor::RechazoDelServidor(e)) throw;
      motor::Omite("autoescuelas", id, e);
    }
    return true;
  } catch (const platform::Error& e) {
    // A missing setting is a fault of the configuration, not of the peer.
    if (e.Number() == platform::kErrSettingMissing) throw;
    const Ajustes& a = AjustesPrograma();
    RegistroCiclo.Escribe(
        Imprimible("Base de datos cloud online no disponible (ServidorCloudOnline " +
                       a.Busca("ServidorCloudOnline").value_or("") + ", BaseDatosCloudOnline " +
                       a.Busca("BaseDatosCloudOnline").value_or("") + "): error " +
                       std::to_string(e.Number()) + ", " + e.Description() + "; autoescuelas id " +
                       id + " queda sin enviar a ella hasta otro ciclo",
                   1000));
    return false;
  }
}

}  // namespace

bool clsCloud::comprobarBaseDatos() {
  NuevoTick();
  const bool encontrada =
      motor::Cuenta(ConsultaRemota(SeleccionAutoescuela(), "autoescuelas").respuesta) > 0;
  if (Programa.NoTieneAutoescuela || !encontrada) return encontrada;

  // Once per run: the school-side copy gets the school's row from the online cloud database
  // when it lacks it.
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset local;
  local.Open(SeleccionAutoescuela(), nubalink, platform::db::adOpenStatic);
  if (local.EOF()) {
    clsConexion descriptor_online;
    Connection online;
    motor::AbreCloudOnline(descriptor_online, online);
    Recordset fila;
    fila.Open(SeleccionAutoescuela(), online, platform::db::adOpenStatic);
    if (!fila.EOF()) nubalink.Execute(InsercionAutoescuela(fila));
    CierraRecordset(fila);
    descriptor_online.CierraConexion(online);
  }
  Programa.NoTieneAutoescuela = true;
  descriptor.CierraConexion(nubalink);
  return encontrada;
}

void clsCloud::subir_autoescuelas() {
  ftp_del_tick_ = {};  // a new cloud tick: the photo server is tried again
  RegistroCiclo.Escribe("Subiendo autoescuelas");
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  nubalink.CursorLocation = platform::db::adUseClient;
  Recordset rs;
  rs.Open("SELECT * FROM autoescuelas WHERE sincronizado = 0", nubalink,
          platform::db::adOpenStatic);
  clsConexion descriptor_online;
  Connection online;
  bool online_caida = false;  // the online cloud database failed in this run: not tried again
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    const std::string id = rs.Fields("id").ToText();
    const std::string actualizacion = ActualizacionAutoescuela(rs);
    const RespuestaRemota r = ConsultaRemota(actualizacion, "autoescuelas", id);
    // The online cloud database is a peer of its own: when it is away or refuses the login, only
    // its copy waits. The row keeps its mark until both peers took it, and goes to both again on
    // a later tick: the update carries the whole row, so the web service taking it twice changes
    // nothing, and the mark itself is the memory of the copy still owed (it outlives a restart).
    const bool online_tomada =
        !online_caida && CopiaOnline(descriptor_online, online, actualizacion, id);
    online_caida = online_caida || !online_tomada;
    // Marked sent only once the cloud took the change, and only while the row holds the values
    // that were sent: a row changed meanwhile stays unsent and goes up again.
    if (r.SinRespuesta()) break;  // the rows not tried wait for the next tick
    if (!r.entregada || !online_tomada) continue;
    nubalink.Execute("UPDATE autoescuelas SET sincronizado = 1 WHERE id = " + id +
                     motor::SinCambiosEn(rs, kColumnasEnviadas));
  }
}
