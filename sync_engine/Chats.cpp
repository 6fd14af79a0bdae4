// The chat cycle's work, tables chat_app_temporal and chat_app: the school's outbox sent to the
// cloud message by message, then the school's messages that are new in the cloud brought down.
#include <unordered_set>

#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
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

// The selection that tells whether the cloud holds the message of the outbox row: the school's
// message of the same text, people and time. For a message whose sending had no known outcome.
std::string LecturaNube(const Recordset& rs) {
  const std::string fecha = Fecha(rs.Fields("fecha_hora"));
  return "SELECT id FROM chat_app WHERE id_autoescuela = " +
         std::to_string(Programa.IdAutoescuela) + " AND mensaje = " + Texto(rs.Fields("Mensaje")) +
         " AND id_receptor = " + Texto(rs.Fields("id_receptor")) +
         " AND id_emisor = " + Texto(rs.Fields("id_emisor")) + " AND " +
         (fecha == "''" ? "(fecha_hora IS NULL OR fecha_hora = 0)" : "fecha_hora = " + fecha) +
         " LIMIT 1";
}

std::string InsercionLocal(const ObjetoJson& fila) {
  auto t = [&](const char* campo) { return TextoSQL(motor::TextoJson(fila.Item(campo))); };
  return "INSERT INTO chat_app(id, mensaje, id_emisor, id_receptor, fecha_hora, estado, leido, "
         "notificado) VALUES (" +
         motor::EnteroSQL(fila.Item("id")) + "," + t("mensaje") + "," + t("id_emisor") + "," +
         t("id_receptor") + "," + motor::FechaEscuela(fila.Item("fecha_hora")) + "," + t("estado") +
         "," + t("leido") + "," + t("notificado") + ")";
}

}  // namespace

void clsCloud::sincronizar_chats() {
  OlvidaUltima();
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Chat);
  if (envios.SinRespuesta()) return;
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);

  // A message whose sending had no known outcome was noted (envios_en_curso) and asked about
  // when this operation began; one the cloud could not tell about is still noted, and waits.
  motor::DiarioEnvios& diario = envios.Diario();
  std::unordered_set<std::string> en_duda;
  for (const motor::EnvioEnCurso& e : diario.Pendientes(motor::clase::kChat))
    en_duda.insert(e.registro);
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
    if (en_duda.count(id)) break;
    // The outbox row leaves only while it holds the message sent: one rewritten meanwhile is
    // sent again.
    const std::string retirada =
        "DELETE FROM chat_app_temporal WHERE id = " + id +
        motor::SinCambiosEn(salida, {"Mensaje", "id_receptor", "id_emisor", "fecha_hora"});
    // Noted before it goes: a message whose outcome is unknown (no reply, an answer that is no
    // reply, a stop or a kill before its outbox row went) is read back before it is sent again.
    const int64_t nota = diario.Anota(
        motor::clase::kChat, "chat_app_temporal", id,
        {LecturaNube(salida), "SELECT COUNT(*) FROM chat_app_temporal WHERE id = " + id, retirada});
    RespuestaRemota r = ConsultaRemota(InsercionNube(salida), "chat_app_temporal", id);
    // Under a 2xx the statement ran, or nothing did: the cloud tells which at once.
    if (!r.SinRespuesta() && motor::DesenlaceIncierto(r)) {
      const RespuestaRemota leida = ConsultaRemota(LecturaNube(salida), "chat_app_temporal", id);
      if (!leida.entregada || !leida.respuesta || !leida.respuesta->EsLista() ||
          leida.respuesta->Lista().Count() == 0)
        break;  // it waits with its note: the next run asks again before it is sent
      r = leida;
    }
    if (r.DemasiadoGrande()) {
      diario.Termina(nota);
      continue;
    }
    // No reply at all ends the operation: the download would wait for the same hung service.
    if (r.SinRespuesta()) {
      CierraRecordset(salida);
      descriptor.CierraConexion(nubalink);
      return;
    }
    // Refused otherwise, it may still have run (a service that fails after its INSERT): the note
    // stays, and the next run reads it back before it is sent again.
    if (!r.entregada) break;
    nubalink.Execute(retirada);
    diario.Termina(nota);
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
