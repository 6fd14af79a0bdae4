// Teacher cards, table profesores_ficha: a card changed on the school side goes to the cloud, its
// photo on the FTP server first when it changed; a card changed in the cloud brings its password
// down; one changed on both sides is settled by newer-side-wins; a card deleted on the school side
// is deleted in the cloud and, once the cloud confirms, removed locally.
#include <optional>
#include <vector>

#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/LadoMasReciente.h"
#include "sync_engine/clsCloud.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {

constexpr const char* kTabla = "profesores_ficha";
constexpr const char* kSeleccionModificados = "SELECT * FROM profesores_ficha WHERE modificado = 1";
constexpr int kIntentosFoto = 3;

std::string DeLaEscuela() {
  return " AND id_autoescuela = " + std::to_string(Programa.IdAutoescuela);
}

// A photo id or size as the decision compares it: the number in decimal, "NULL" for none,
// nothing when the value is no number (which never matches, so the photo goes up).
template <class Valor>
std::optional<std::string> Numero(const Valor& valor) {
  try {
    return motor::EnteroSQL(valor);
  } catch (const platform::Error& e) {
    if (!motor::NuncaPasara(e)) throw;
    return std::nullopt;
  }
}

// A local card: its id and fecha_modificado for the pairing, and what its upload needs.
struct Ficha : motor::Cambiado {
  std::string foto;                       // the photo id in decimal, "0" for none
  std::optional<std::string> foto_bytes;  // as Numero reads it
  std::string insercion;                  // the card insert; empty when the card cannot go in
};

// The card insert. foto and foto_bytes go quoted and without a blank after their commas; the
// cloud's default gives the card its modificado.
std::string InsercionFicha(int32_t id, const Recordset& rs) {
  const auto t = [&](const char* campo) { return motor::Texto(rs.Fields(campo)); };
  return "INSERT INTO profesores_ficha(id, id_autoescuela, foto, foto_bytes, nombre, movil, "
         "email, facebook, twitter, cargo, password, fecha_modificado) VALUES(" +
         std::to_string(id) + ", " + std::to_string(Programa.IdAutoescuela) + ", " + t("foto") +
         "," + t("foto_bytes") + "," + t("nombre") + ", " + t("movil") + ", " + t("email") + ", " +
         t("facebook") + ", " + t("twitter") + ", " + t("cargo") + ", " + t("password") + ", " +
         motor::Fecha(rs.Fields("fecha_modificado")) + ")";
}

Ficha LeeFicha(const Recordset& rs) {
  Ficha f;
  try {
    f.id_leido = rs.Fields("id").ToTextOrEmpty();
    if (motor::EnteroSQL(rs.Fields("id")) == "NULL") {
      f.motivo = "sin id";
      return f;
    }
    f.id = rs.Fields("id").ToInt32();
    f.fecha = motor::TextoFecha(rs.Fields("fecha_modificado"));
    const std::string foto = motor::EnteroSQL(rs.Fields("foto"));
    f.foto = foto == "NULL" ? "0" : foto;
    f.foto_bytes = Numero(rs.Fields("foto_bytes"));
    f.insercion = InsercionFicha(*f.id, rs);
  } catch (const platform::Error& e) {
    if (!motor::NuncaPasara(e)) throw;
    f.motivo = e.Description();
  }
  return f;
}

// A cloud card: its id and fecha_modificado for the pairing, foto and foto_bytes for the photo
// decision, and the password that a download takes.
struct FichaNube : motor::Cambiado {
  std::optional<std::string> foto, foto_bytes;
  std::string password;
};

FichaNube LeeFichaNube(const ValorJson& valor) {
  FichaNube f;
  f.motivo = motor::FilaMalFormada(valor);
  if (!f.motivo.empty()) {
    if (valor.EsObjeto()) f.id_leido = motor::IdLeido(valor.Objeto().Item("id"));
    return f;
  }
  const ObjetoJson& fila = valor.Objeto();
  try {
    f.id_leido = motor::IdLeido(fila.Item("id"));
    f.id = motor::Id32(fila.Item("id"));
    if (!f.id) {
      f.motivo = "sin id";
      return f;
    }
    f.fecha = motor::TextoJson(fila.Item("fecha_modificado"));
    // A photo id or size that is no number only sends the photo up; one of the wrong kind (a
    // list, an object, a Boolean) makes the row one that can never go through.
    f.foto = Numero(motor::ValorDe(fila.Item("foto")));
    f.foto_bytes = Numero(motor::ValorDe(fila.Item("foto_bytes")));
    f.password = motor::TextoJson(fila.Item("password"));
  } catch (const platform::Error& e) {
    if (!motor::NuncaPasara(e)) throw;
    f.id.reset();
    f.motivo = e.Description();
  }
  return f;
}

// Whether a card's photo goes to the FTP server before the card. A card without a photo needs
// none. The cloud's reply lists only its changed cards, so a card missing from it says nothing
// about the photo the cloud has: the photo goes up unless the reply holds this card with the
// same photo id and the same size, and whenever a row of this card shows another id or size (a
// new photo may have the old one's size, and the cloud must not name a photo the server lacks).
bool SubeLaFoto(const Ficha& local, const std::vector<FichaNube>& nube,
                const motor::IndicePorId& indice_nube) {
  if (local.foto == "0") return false;
  const std::vector<size_t>& filas = indice_nube.Posiciones(*local.id);
  if (filas.empty()) return true;
  for (size_t i : filas)
    if (nube[i].foto != local.foto || !local.foto_bytes || !nube[i].foto_bytes ||
        *nube[i].foto_bytes != *local.foto_bytes)
      return true;
  return false;
}

}  // namespace

void clsCloud::subir_profesores() {
  RegistroCiclo.Escribe("Subiendo profesores");
  OlvidaUltima();
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Nube);
  if (envios.SinRespuesta()) return;
  const motor::DesfaseReloj desfase = motor::LeeFechaReferencia();

  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset rs;
  rs.Open(kSeleccionModificados, nubalink, platform::db::adOpenStatic);
  std::vector<Ficha> locales;
  for (; !rs.EOF(); rs.MoveNext()) locales.push_back(LeeFicha(rs));
  CierraRecordset(rs);

  std::vector<FichaNube> nube;
  for (const ValorJson& fila :
       motor::FilasCambiadas(ConsultaRemota(kSeleccionModificados + DeLaEscuela(), kTabla),
                             !locales.empty(), "profesores"))
    nube.push_back(LeeFichaNube(fila));

  // Pairing: each local row against the cloud rows of its id that are not paired yet.
  const motor::Reparto reparto = motor::Empareja(kTabla, locales, nube, desfase);
  const motor::IndicePorId indice_local(locales);
  const motor::IndicePorId indice_nube(nube);

  // Upload: the photo first when it changed, then the card replaced in the cloud. The card is
  // marked synchronised only when its photo arrived whole and the cloud took both statements, and
  // only while it holds the fecha_modificado that was sent: a card changed meanwhile keeps its
  // mark. Once the DELETE went through, a failed INSERT is tried again at once (see
  // ReemplazoRemoto). A card too large for the service waits before its photo goes up.
  for (int32_t id : reparto.subida) {
    Programa.EntreRegistros();
    for (size_t k : indice_local.Posiciones(id)) {
      const Ficha& f = locales[k];
      if (f.insercion.empty()) {
        motor::Omite(kTabla, f.id_leido, f.motivo);
        continue;
      }
      if (motor::NoCabe(*this, {f.insercion}, kTabla, std::to_string(id))) continue;
      if (SubeLaFoto(f, nube, indice_nube)) {
        bool subida = false;
        for (int intento = 0; intento < kIntentosFoto && !subida; ++intento)
          subida = subir_foto_profesor(f.foto);
        if (!subida) continue;  // the card waits for its photo
      }
      const std::string donde = " WHERE id = " + std::to_string(id) + DeLaEscuela();
      if (!motor::ReemplazoRemoto(*this, {{kTabla, donde, {f.insercion}}}, kTabla,
                                  std::to_string(id))) {
        if (SinRespuesta()) return;  // the cards not tried keep their marks for the next tick
        continue;
      }
      nubalink.Execute("UPDATE profesores_ficha SET modificado = 0" + donde +
                       motor::SinCambiosDesde("fecha_modificado", f.fecha));
    }
  }

  // Download: only the password comes from the cloud; then the cloud's card is marked
  // synchronised. When that mark does not arrive the password is taken again next run. The
  // password is written only while the local card holds what was read of it (unchanged when it
  // was not among the local changes, its fecha_modificado when it lost the comparison): a card
  // changed at the school since then is left, cloud mark and all, for the next run to compare.
  for (int32_t id : reparto.bajada) {
    Programa.EntreRegistros();
    const std::vector<size_t>& leidas = indice_local.Posiciones(id);
    const std::string vigente = motor::VersionLeida(
        "fecha_modificado", leidas.empty() ? nullptr : &locales[leidas.front()].fecha);
    for (size_t i : indice_nube.Posiciones(id)) {
      const std::string donde = " WHERE id = " + std::to_string(id) + DeLaEscuela();
      try {
        const bool escrita = motor::EnTransaccion(nubalink, [&] {
          if (!motor::SinCambiosLocales(nubalink, kTabla, donde, vigente)) return false;
          nubalink.Execute("UPDATE profesores_ficha SET password = " + TextoSQL(nube[i].password) +
                           donde + vigente);
          return true;
        });
        if (!escrita) continue;
      } catch (const platform::Error& e) {
        if (!motor::NuncaPasara(e)) throw;
        motor::Omite(kTabla, nube[i].id_leido, e);
        continue;
      }
      // The cloud's mark only while its card holds the time read: one changed meanwhile comes
      // down again.
      if (ConsultaRemota("UPDATE profesores_ficha SET modificado = 0" + donde +
                             motor::SinCambiosDesde("fecha_modificado", nube[i].fecha),
                         kTabla, nube[i].id_leido)
              .SinRespuesta())
        return;
    }
  }

  // Deleted cards leave the school side only once the cloud confirmed their deletion.
  motor::AbreNubalink(descriptor, nubalink);
  rs.Open("SELECT * FROM profesores_ficha WHERE eliminado = 1", nubalink,
          platform::db::adOpenStatic);
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    const std::optional<std::string> id = motor::IdLocal(kTabla, rs.Fields("id"));
    if (!id) continue;
    const std::string borrado = "DELETE FROM profesores_ficha WHERE id_autoescuela = " +
                                std::to_string(Programa.IdAutoescuela) + " AND id = " + *id;
    const RespuestaRemota r = ConsultaRemota(borrado, kTabla, *id);
    if (r.SinRespuesta()) break;
    // Only while the card is still marked deleted: one restored meanwhile stays.
    if (motor::BorradoConfirmado(r))
      nubalink.Execute("DELETE FROM profesores_ficha WHERE id = " + *id + " AND eliminado = 1");
  }
  CierraRecordset(rs);
  descriptor.CierraConexion(nubalink);
}
