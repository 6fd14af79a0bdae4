// The chat cycle's work, tables chat_app_temporal and chat_app: the school's outbox sent to the
// cloud message by message, then the school's messages that are new in the cloud brought down.
#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/clsCloud.h"

using motor::Fecha;
using motor::Texto;
using platform::db::Connection;
using platform::db::Recordset;

namespace {

std::string InsercionNube(const Recordset& rs) {
  return "INSERT INTO chat_app(id_autoescuela, mensaje, id_receptor, id_emisor, fecha_hora) "
         "VALUES(" +
         std::to_string(Programa.IdAutoescuela) + ", " + Texto(rs.Fields("Mensaje")) + ", " +
         Texto(rs.Fields("id_receptor")) + ", " + Texto(rs.Fields("id_emisor")) + "," +
         Fecha(rs.Fields("fecha_hora")) + ")";
}

std::string InsercionLocal(const ObjetoJson& fila) {
  auto m = [&](const char* campo) -> const ValorJson& { return motor::Miembro(fila, campo); };
  auto t = [&](const char* campo) { return TextoSQL(motor::TextoJson(m(campo))); };
  return "INSERT INTO chat_app(id, mensaje, id_emisor, id_receptor, fecha_hora, estado, leido, "
         "notificado) VALUES (" +
         motor::EnteroSQL(m("id")) + "," + t("mensaje") + "," + t("id_emisor") + "," +
         t("id_receptor") + "," + motor::FechaEscuela(m("fecha_hora")) + "," + t("estado") + "," +
         t("leido") + "," + t("notificado") + ")";
}

}  // namespace

void clsCloud::sincronizar_chats() {
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);

  Recordset salida;
  salida.Open("SELECT * FROM chat_app_temporal", nubalink, platform::db::adOpenStatic);
  for (; !salida.EOF(); salida.MoveNext()) {
    Programa.EntreRegistros();
    const std::string id = std::to_string(salida.Fields("id").ToInt32());
    // A message leaves the outbox only once the cloud took it. One that did not get through
    // stops the sending: the service is failing, and the messages after it wait with it, so
    // that they reach the cloud in the order they were written. One the service refuses as too
    // large would be refused on every tick: it stays in the outbox with its line, and the
    // messages after it go.
    const RespuestaRemota r = ConsultaRemota(InsercionNube(salida), "chat_app_temporal", id);
    if (r.DemasiadoGrande()) continue;
    // No reply at all ends the operation: the download would wait for the same hung service.
    if (r.SinRespuesta()) {
      CierraRecordset(salida);
      descriptor.CierraConexion(nubalink);
      return;
    }
    if (!r.entregada) break;
    nubalink.Execute("DELETE FROM chat_app_temporal WHERE id = " + id);
  }
  CierraRecordset(salida);

  const RespuestaRemota nuevos = ConsultaRemota(
      "SELECT * FROM chat_app WHERE id > " +
          std::to_string(motor::UltimoId(
              nubalink, "SELECT id as ultimo_id FROM chat_app ORDER BY id DESC LIMIT 1")) +
          " AND id_autoescuela = " + std::to_string(Programa.IdAutoescuela),
      "chat_app");
  if (nuevos.respuesta && nuevos.respuesta->EsLista())
    motor::InsertaPorId(nubalink, nuevos.respuesta->Lista(), "chat_app", InsercionLocal);
  descriptor.CierraConexion(nubalink);
}
