// Vehicle cards, table vehiculos_ficha: a card changed on the school side goes to the cloud after
// its photo and its practice photos are on the FTP server; a card deleted on the school side is
// removed from the cloud, practice-photo rows first, and then from the school side. Nothing comes
// down from the cloud.
#include <optional>
#include <string>
#include <vector>

#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/clsCloud.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {

constexpr const char* kTabla = "vehiculos_ficha";
constexpr int kIntentos = 3;  // per photo step, stopping at the first success

std::string Escuela() { return std::to_string(Programa.IdAutoescuela); }

// The card insert from the local row; the school is always this school's.
std::string InsercionVehiculo(const std::string& id, const Recordset& rs) {
  const auto t = [&](const char* campo) { return motor::Texto(rs.Fields(campo)); };
  return "INSERT INTO vehiculos_ficha(id, id_autoescuela, marca, modelo, matricula, descripcion, "
         "foto, foto_bytes) VALUES(" +
         id + ", " + Escuela() + ", " + t("marca") + ", " + t("modelo") + ", " + t("matricula") +
         ", " + t("descripcion") + ", " + motor::EnteroSQL(rs.Fields("foto")) + ", " +
         motor::EnteroSQL(rs.Fields("foto_bytes")) + ")";
}

// The card's columns that its INSERT carries.
const std::vector<std::string> kColumnasEnviadas = {"marca",       "modelo", "matricula",
                                                    "descripcion", "foto",   "foto_bytes"};

// The condition that the vehicle's practice-photo rows, which subir_fotos_practicos sends with
// the card, are still the ones read now.
std::string PracticosLeidos(Connection& nubalink, int32_t id_vehiculo) {
  const std::string donde =
      " WHERE id_vehiculo = " + std::to_string(id_vehiculo) + " AND id_autoescuela = " + Escuela();
  Recordset practicos;
  practicos.Open("SELECT * FROM vehiculos_ficha_fotopracticos" + donde, nubalink,
                 platform::db::adOpenStatic);
  std::vector<std::string> filas;
  for (; !practicos.EOF(); practicos.MoveNext())
    filas.push_back(motor::ValoresDeFila(
        practicos, {"id_vehiculo", "id_orden", "id_foto", "tipo", "bytes", "id_autoescuela"}));
  CierraRecordset(practicos);
  return motor::MismasFilas("vehiculos_ficha_fotopracticos", donde, filas);
}

// Runs `paso` up to kIntentos times; true at its first success. A failure after which
// `no_repetir` holds is not tried again.
template <class Paso, class Condicion>
bool Intenta(Paso paso, Condicion no_repetir) {
  for (int intento = 0; intento < kIntentos; ++intento) {
    if (paso()) return true;
    if (no_repetir()) return false;
  }
  return false;
}
template <class Paso>
bool Intenta(Paso paso) {
  return Intenta(paso, [] { return false; });
}

}  // namespace

void clsCloud::sincronizar_vehiculos() {
  OlvidaUltima();
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Nube);
  if (envios.SinRespuesta()) return;
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);

  // Changed cards: the photo, then the practice photos, then the card replaced in the cloud. A
  // step that fails holds the card back, still marked, for a later cycle. Once the DELETE went
  // through, a failed INSERT is tried again at once (see ReemplazoRemoto). A card, or a practice
  // photo's row, that can never go through (too large for the service) is tried once, and one
  // known to be too large sends no photo up.
  Recordset rs;
  rs.Open("SELECT * FROM vehiculos_ficha WHERE modificado = 1", nubalink,
          platform::db::adOpenStatic);
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    const std::optional<std::string> id = motor::IdLocal(kTabla, rs.Fields("id"));
    if (!id) continue;
    std::string foto, insercion;
    int32_t id_vehiculo = 0;
    try {
      id_vehiculo = rs.Fields("id").ToInt32();
      foto = motor::EnteroSQL(rs.Fields("foto"));
      insercion = InsercionVehiculo(*id, rs);
    } catch (const platform::Error& e) {
      if (!motor::NuncaPasara(e)) throw;
      motor::Omite(kTabla, *id, e);
      continue;
    }
    if (motor::NoCabe(*this, {insercion}, kTabla, *id)) continue;
    // What is about to be sent, as the mark's clearing will hold it: the card's values and its
    // practice-photo rows, read before the photos go (a later change keeps the mark).
    const std::string enviado =
        motor::SinCambiosEn(rs, kColumnasEnviadas) + PracticosLeidos(nubalink, id_vehiculo);
    const bool sin_foto = foto == "NULL" || foto == "0";
    if (!sin_foto && !Intenta([&] { return subir_foto_vehiculo(foto); })) continue;
    // Its practice photos are not tried again when a step got no reply (the service is not
    // there) or their rows can never go through.
    motor::ParteReemplazo practicos;
    if (!Intenta([&] { return subir_fotos_practicos(id_vehiculo, &practicos); },
                 [&] { return SinRespuesta() || DemasiadoGrande(); })) {
      if (SinRespuesta()) return;
      continue;
    }
    // The practice-photo rows and the card are one record in the cloud: replaced together, and
    // put back together when the card is refused, so the former card never stands beside the new
    // rows.
    std::vector<motor::ParteReemplazo> partes;
    if (!practicos.inserciones.empty()) partes.push_back(practicos);
    partes.push_back(
        {kTabla, " WHERE id = " + *id + " AND id_autoescuela = " + Escuela(), {insercion}});
    if (!motor::ReemplazoRemoto(*this, partes, kTabla, *id)) {
      if (SinRespuesta()) return;  // the cards not tried keep their marks for the next tick
      continue;
    }
    // Only while the card holds what was sent: one changed meanwhile keeps its mark.
    nubalink.Execute("UPDATE vehiculos_ficha SET modificado = 0 WHERE id = " + *id + enviado);
  }
  CierraRecordset(rs);
  motor::AbreNubalink(descriptor, nubalink);

  // Deleted cards: each cloud deletion must be confirmed before the next step. A statement with
  // no reply at all ends the run; the cards not tried wait for the next tick.
  rs.Open("SELECT * FROM vehiculos_ficha WHERE eliminado = 1", nubalink,
          platform::db::adOpenStatic);
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    const std::optional<std::string> id = motor::IdLocal(kTabla, rs.Fields("id"));
    if (!id) continue;
    const RespuestaRemota fotos = ConsultaRemota(
        "DELETE FROM vehiculos_ficha_fotopracticos WHERE id_autoescuela = " + Escuela() +
            " AND id_vehiculo = " + *id,
        "vehiculos_ficha_fotopracticos", *id);
    if (fotos.SinRespuesta()) break;
    if (!motor::BorradoConfirmado(fotos)) continue;
    const RespuestaRemota ficha = ConsultaRemota(
        "DELETE FROM vehiculos_ficha WHERE id_autoescuela = " + Escuela() + " AND id = " + *id,
        kTabla, *id);
    if (ficha.SinRespuesta()) break;
    if (!motor::BorradoConfirmado(ficha)) continue;
    // Only while the card is still marked deleted: one restored meanwhile keeps its rows.
    const std::string eliminada =
        " IN (SELECT id FROM vehiculos_ficha WHERE id = " + *id + " AND eliminado = 1)";
    nubalink.Execute("DELETE FROM vehiculos_ficha_fotopracticos WHERE id_vehiculo" + eliminada);
    nubalink.Execute("DELETE FROM vehiculos_ficha WHERE id = " + *id + " AND eliminado = 1");
  }
  CierraRecordset(rs);
  descriptor.CierraConexion(nubalink);
}
