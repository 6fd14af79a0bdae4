// The newer-side-wins comparison and the clock offsets it reads.
#include "sync_engine/LadoMasReciente.h"

#include <optional>

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "sync_engine/ConvencionesMotor.h"

namespace motor {

namespace {

// A modification time as day (since 2000-01-01), second of the day and nanoseconds of the second.
struct Instante {
  int64_t dia = 0;
  int64_t segundo = 0;
  int64_t nanosegundos = 0;
};

// The nanoseconds that the digits of a fraction of a second give ("25" gives 250000000); nothing
// when they are not all digits.
std::optional<int64_t> Nanosegundos(const std::string& cifras) {
  if (cifras.empty() || cifras.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int64_t n = 0;
  for (size_t i = 0; i < 9; ++i) n = n * 10 + (i < cifras.size() ? cifras[i] - '0' : 0);
  return n;
}

// The time text split at its blank: the date part and the time part (midnight when absent), the
// time part's fraction of a second after a "." kept apart, so that the comparison sees it whole.
// Nothing for an empty text, a zero date or a text that does not read as a date and time.
std::optional<Instante> LeeInstante(const std::string& texto) {
  const std::string limpio = Recorta(texto);
  if (limpio.empty() || limpio.rfind("0000-00-00", 0) == 0) return std::nullopt;
  const size_t blanco = limpio.find(' ');
  try {
    Instante i;
    i.dia = DiasDesde2000(limpio.substr(0, blanco));
    if (blanco != std::string::npos) {
      std::string hora = limpio.substr(blanco + 1);
      if (const size_t punto = hora.find('.'); punto != std::string::npos) {
        const std::optional<int64_t> ns = Nanosegundos(hora.substr(punto + 1));
        if (!ns) return std::nullopt;
        i.nanosegundos = *ns;
        hora.resize(punto);
      }
      i.segundo = HoraASegundos(hora);
    }
    return i;
  } catch (const platform::Error&) {
    return std::nullopt;
  }
}

int32_t Desfase(const Recordset& rs, const char* campo) {
  const platform::db::Value& v = rs.Fields(campo);
  return v.IsNull() ? 0 : v.ToInt32();
}

}  // namespace

DesfaseReloj LeeFechaReferencia() {
  clsConexion descriptor;
  Connection aula;
  AbreAula(descriptor, aula);
  Recordset rs;
  rs.Open("SELECT * FROM FechaReferencia", aula, platform::db::adOpenStatic);
  DesfaseReloj desfase;
  if (!rs.EOF()) desfase = {Desfase(rs, "fechaoffset"), Desfase(rs, "horaoffset")};
  CierraRecordset(rs);
  descriptor.CierraConexion(aula);
  return desfase;
}

bool GanaLocal(const std::string& local, const std::string& nube, const DesfaseReloj& desfase) {
  const std::optional<Instante> l = LeeInstante(local);
  const std::optional<Instante> n = LeeInstante(nube);
  if (!n) return true;
  if (!l) return false;
  const int64_t dia_local = l->dia - desfase.fechaoffset;
  const int64_t segundo_local = l->segundo - desfase.horaoffset;
  if (dia_local != n->dia) return dia_local > n->dia;
  if (segundo_local != n->segundo) return segundo_local > n->segundo;
  return l->nanosegundos >= n->nanosegundos;
}

const std::vector<size_t>& IndicePorId::Posiciones(int32_t id) const {
  static const std::vector<size_t> ninguna;
  const auto it = posiciones_.find(id);
  return it == posiciones_.end() ? ninguna : it->second;
}

Reparto Empareja(const std::string& tabla, const std::vector<Cambiado>& locales,
                 const std::vector<Cambiado>& nube, const DesfaseReloj& desfase) {
  for (const std::vector<Cambiado>* lado : {&locales, &nube})
    for (const Cambiado& c : *lado)
      if (!c.id || c.sin_fecha) Omite(tabla, c.id_leido, c.motivo);
  const IndicePorId indice_nube(nube);
  std::vector<bool> emparejada(nube.size(), false);
  Reparto reparto;
  for (const Cambiado& local : locales) {
    if (!local.id || local.sin_fecha) continue;
    bool con_pareja = false, retenida = false;
    for (size_t i : indice_nube.Posiciones(*local.id)) {
      if (emparejada[i]) continue;
      emparejada[i] = con_pareja = true;
      if (nube[i].sin_fecha) {
        retenida = true;  // the cloud copy's line is written above; the local one waits with it
        continue;
      }
      (GanaLocal(local.fecha, nube[i].fecha, desfase) ? reparto.subida : reparto.bajada)
          .push_back(*local.id);
    }
    if (!con_pareja && !retenida) reparto.subida.push_back(*local.id);
  }
  for (size_t i = 0; i < nube.size(); ++i)
    if (!emparejada[i] && nube[i].id && !nube[i].sin_fecha) reparto.bajada.push_back(*nube[i].id);
  return reparto;
}

}  // namespace motor
