// The users' block assignments (usuarios_bloques_test, usuarios_bloques_temario), sent from the
// school side to the cloud whenever a user is flagged, and the users' installs
// (usuarios_instalado), downloaded from the cloud above the local high-water mark.
#include <optional>
#include <string>
#include <vector>

#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/clsCloud.h"

using motor::EnteroSQL;
using platform::db::Connection;
using platform::db::Recordset;

namespace {

std::string DeLaEscuela() {
  return " AND id_autoescuela = " + std::to_string(Programa.IdAutoescuela);
}

// What tells the two block uploads apart: the user's flag, the table and its insert.
struct Bloques {
  const char* bandera;
  const char* tabla;
  std::string (*insercion)(const Recordset& bloque);
  std::vector<std::string> columnas;  // the block row's columns that the flag stands for
};

// Every value but the school comes from the local block row; the separators are the service's.
std::string InsercionTest(const Recordset& b) {
  const auto n = [&](const char* campo) { return EnteroSQL(b.Fields(campo)); };
  return "INSERT INTO usuarios_bloques_test(id, id_usuario, id_autoescuela, id_bloque_test, "
         "id_autoescuela_test,porcentaje,aula,web,movil) VALUES(" +
         n("id") + ", " + n("id_usuario") + ", " + std::to_string(Programa.IdAutoescuela) + ", " +
         n("id_bloque_test") + ", " + n("id_autoescuela_test") + ", " +
         motor::DecimalSQL(b.Fields("porcentaje")) + "," + n("aula") + "," + n("web") + "," +
         n("movil") + ")";
}

std::string InsercionTemario(const Recordset& b) {
  const auto n = [&](const char* campo) { return EnteroSQL(b.Fields(campo)); };
  return "INSERT INTO usuarios_bloques_temario(id, id_usuario, id_autoescuela, "
         "id_bloque_temario,aula,web,movil) VALUES(" +
         n("id") + ", " + n("id_usuario") + ", " + std::to_string(Programa.IdAutoescuela) + ", " +
         n("id_bloque_temario") + "," + n("aula") + "," + n("web") + "," + n("movil") + ")";
}

const Bloques kBloquesTest{"subir_test",
                           "usuarios_bloques_test",
                           InsercionTest,
                           {"id", "id_usuario", "id_bloque_test", "id_autoescuela_test",
                            "porcentaje", "aula", "web", "movil"}};
const Bloques kBloquesTemario{"subir_temario",
                              "usuarios_bloques_temario",
                              InsercionTemario,
                              {"id", "id_usuario", "id_bloque_temario", "aula", "web", "movil"}};

// For each flagged user: the user's cloud rows deleted, the local rows inserted in their place,
// and the flag cleared only when the cloud took every one of those statements, and only while the
// user's rows are still the ones sent. The first one that does not arrive ends that user's
// statements; the next run deletes and sends them all again. One with no reply at all ends the
// upload.
void SubeBloques(clsCloud& cloud, const Bloques& b) {
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset usuarios;
  usuarios.Open(std::string("SELECT * FROM usuarios WHERE ") + b.bandera + " = 1", nubalink,
                platform::db::adOpenStatic);
  for (; !usuarios.EOF(); usuarios.MoveNext()) {
    Programa.EntreRegistros();
    std::string id;
    try {
      id = EnteroSQL(usuarios.Fields("id"));
    } catch (const platform::Error& e) {
      if (!motor::NuncaPasara(e)) throw;
      motor::Omite("usuarios", usuarios.Fields("id").ToTextOrEmpty(), e);
      continue;
    }
    if (id == "NULL") {
      motor::Omite("usuarios", "", "sin id");
      continue;
    }
    motor::ParteReemplazo parte{b.tabla, " WHERE id_usuario = " + id + DeLaEscuela(), {}};
    const std::string locales = " WHERE id_usuario = " + id;
    Recordset bloques;
    bloques.Open(std::string("SELECT * FROM ") + b.tabla + locales, nubalink,
                 platform::db::adOpenStatic);
    // Every row read, sent or skipped, as the flag's clearing will hold it.
    std::vector<std::string> leidas;
    for (; !bloques.EOF(); bloques.MoveNext()) {
      leidas.push_back(motor::ValoresDeFila(bloques, b.columnas));
      try {
        parte.inserciones.push_back(b.insercion(bloques));
      } catch (const platform::Error& e) {
        if (!motor::NuncaPasara(e)) throw;
        motor::Omite(b.tabla, bloques.Fields("id").ToTextOrEmpty(), e);
      }
    }
    CierraRecordset(bloques);
    // The users not tried keep their flags for the next tick. A user whose blocks are too large
    // for the service never costs the cloud its copy (see ReemplazoRemoto).
    const bool entregados = motor::ReemplazoRemoto(cloud, {parte}, "usuarios", id, 1);
    if (!entregados && cloud.SinRespuesta()) break;
    // Only while the user's rows are still those read: blocks changed meanwhile keep the flag.
    if (entregados)
      nubalink.Execute(std::string("UPDATE usuarios SET ") + b.bandera + " = 0 WHERE id = " + id +
                       motor::MismasFilas(b.tabla, locales, leidas));
  }
  CierraRecordset(usuarios);
  descriptor.CierraConexion(nubalink);
}

}  // namespace

void clsCloud::sincro_usuarios_bloques_test() {
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Usuarios);
  if (envios.SinRespuesta()) return;
  SubeBloques(*this, kBloquesTest);
}

void clsCloud::sincro_usuarios_bloques_temario() { SubeBloques(*this, kBloquesTemario); }

void clsCloud::bajar_usuarios_instalado() {
  constexpr const char* kTabla = "usuarios_instalado";
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset rs;
  rs.Open("SELECT id as ultimo_id FROM usuarios_instalado ORDER BY id DESC LIMIT 1", nubalink,
          platform::db::adOpenStatic);
  std::string ultimo = rs.EOF() ? "NULL" : EnteroSQL(rs.Fields("ultimo_id"));
  if (ultimo == "NULL") ultimo = "0";
  CierraRecordset(rs);

  const RespuestaRemota r = ConsultaRemota(
      "SELECT * FROM usuarios_instalado WHERE id > " + ultimo + DeLaEscuela() + " ORDER BY id",
      kTabla);
  if (!r.entregada || !r.respuesta || !r.respuesta->EsLista()) {
    descriptor.CierraConexion(nubalink);
    return;
  }

  // Applied in ascending id order whatever order the cloud gives: the highest local id is the
  // only memory of what arrived, so an id skipped over would never come again.
  motor::InsertaPorId(nubalink, r.respuesta->Lista(), kTabla, [](const ObjetoJson& fila) {
    return "INSERT INTO usuarios_instalado(id, id_usuario, id_autoescuela, fecha) VALUES (" +
           EnteroSQL(fila.Item("id")) + "," + EnteroSQL(fila.Item("id_usuario")) + "," +
           EnteroSQL(fila.Item("id_autoescuela")) + "," + motor::FechaEscuela(fila.Item("fecha")) +
           ")";
  });
  descriptor.CierraConexion(nubalink);
}
