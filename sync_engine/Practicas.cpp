// The school's practical lessons, tables clases_practicas and clases_practicas_gps: the lessons
// and track points that are new in the cloud brought down to the school side. Nothing is sent up.
#include "common/SQL.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/clsCloud.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {

std::string Escuela() { return std::to_string(Programa.IdAutoescuela); }

std::string InsercionClase(const ObjetoJson& fila) {
  auto m = [&](const char* campo) -> const ValorJson& { return motor::Miembro(fila, campo); };
  auto n = [&](const char* campo) { return motor::EnteroSQL(m(campo)); };
  auto t = [&](const char* campo) { return TextoSQL(motor::TextoJson(m(campo))); };
  return "INSERT INTO clases_practicas (id, id_usuario, id_profesor, comienzo, fin, tiempo_horas, "
         "observaciones, clase_numero, tiempo_minutos, id_autoescuela) VALUES (" +
         n("id") + "," + n("id_usuario") + "," + n("id_profesor") + "," +
         motor::FechaEscuela(m("comienzo")) + "," + motor::FechaEscuela(m("fin")) + "," +
         n("tiempo_horas") + "," + t("observaciones") + "," + n("clase_numero") + "," +
         n("tiempo_minutos") + "," + n("id_autoescuela") + ")";
}

std::string InsercionPunto(const ObjetoJson& fila) {
  auto m = [&](const char* campo) -> const ValorJson& { return motor::Miembro(fila, campo); };
  auto t = [&](const char* campo) { return TextoSQL(motor::TextoJson(m(campo))); };
  return "INSERT INTO clases_practicas_gps(id, latitud, longitud, velocidad, estado, hora, altura, "
         "id_clase) VALUES (" +
         motor::EnteroSQL(m("id")) + "," + t("latitud") + "," + t("longitud") + "," +
         t("velocidad") + "," + t("estado") + "," + t("hora") + "," + t("altura") + "," +
         motor::EnteroSQL(m("id_clase")) + ")";
}

// Applies a download reply that is a list; anything else is nothing new.
void Aplica(Connection& nubalink, const RespuestaRemota& r, const char* tabla,
            std::string (*insercion)(const ObjetoJson&)) {
  if (r.respuesta && r.respuesta->EsLista())
    motor::InsertaPorId(nubalink, r.respuesta->Lista(), tabla, insercion);
}

}  // namespace

void clsCloud::bajar_practicas() {
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);

  // The lesson mark is taken over the whole local table.
  const int32_t ultima_clase = motor::UltimoId(
      nubalink, "SELECT id as ultimo_id FROM clases_practicas ORDER BY id DESC LIMIT 1");
  const RespuestaRemota clases =
      ConsultaRemota("SELECT * FROM clases_practicas WHERE id > " + std::to_string(ultima_clase) +
                         " AND id_autoescuela = " + Escuela() + " ORDER BY id",
                     "clases_practicas");
  // No reply at all ends the operation: the points would wait for the same hung service.
  if (clases.SinRespuesta()) {
    descriptor.CierraConexion(nubalink);
    return;
  }
  Aplica(nubalink, clases, "clases_practicas", InsercionClase);

  // The point mark counts only the points of the school's own lessons, read after the lessons
  // above were inserted.
  const int32_t ultimo_punto = motor::UltimoId(
      nubalink,
      "SELECT g.id as ultimo_id FROM clases_practicas p, clases_practicas_gps g WHERE "
      "p.id = g.id_clase AND p.id_autoescuela = " +
          Escuela() + " ORDER BY g.id DESC LIMIT 1");
  Aplica(nubalink,
         ConsultaRemota("SELECT g.* FROM clases_practicas p, clases_practicas_gps g WHERE "
                        "p.id_autoescuela = " +
                            Escuela() + " AND p.id = g.id_clase AND g.id > " +
                            std::to_string(ultimo_punto) + " ORDER BY g.id",
                        "clases_practicas_gps"),
         "clases_practicas_gps", InsercionPunto);
  descriptor.CierraConexion(nubalink);
}
