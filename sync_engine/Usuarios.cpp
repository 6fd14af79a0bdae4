// Users, table usuarios: the user cycle's entry point, and the users kept alike in the school-side
// copy and the cloud. A user changed on one side is copied to the other; one changed on both is
// settled by newer-side-wins; users marked deleted are sent to the cloud again on every run.
#include <optional>
#include <string>
#include <unordered_set>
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

constexpr const char* kTabla = "usuarios";
constexpr const char* kSeleccionModificados = "SELECT * FROM usuarios WHERE modificado = 1";

std::string DeLaEscuela() {
  return " AND id_autoescuela = " + std::to_string(Programa.IdAutoescuela);
}

// One user as read from either side: what the pairing needs and the user insert built from it.
// Its id and actu_usuario are what the pairing reads.
struct Usuario : motor::Cambiado {
  std::string insercion;  // the user insert; empty when a value of the row cannot go in
};

// The columns of a local row, read as the user insert needs them.
struct LectorLocal {
  const Recordset& rs;
  std::optional<int32_t> Id() const {
    const platform::db::Value& id = rs.Fields("id");
    if (motor::EnteroSQL(id) == "NULL") return std::nullopt;
    return id.ToInt32();
  }
  std::string IdLeido() const { return rs.Fields("id").ToTextOrEmpty(); }
  std::string Texto(const char* campo) const { return rs.Fields(campo).ToTextOrEmpty(); }
  std::string Entero(const char* campo) const { return motor::EnteroSQL(rs.Fields(campo)); }
  std::string Fecha(const char* campo) const { return motor::TextoFecha(rs.Fields(campo)); }
  // For the cloud's statement: a Null date goes as '', as the peers read it.
  std::string FechaSQL(const char* campo) const { return TextoSQL(Fecha(campo)); }
};

// The members of a cloud row, read the same way.
struct LectorNube {
  const ObjetoJson& fila;
  std::optional<int32_t> Id() const { return motor::IdDescargado(fila.Item("id")); }
  std::string IdLeido() const { return motor::IdLeido(fila.Item("id")); }
  std::string Texto(const char* campo) const { return motor::TextoJson(fila.Item(campo)); }
  std::string Entero(const char* campo) const { return motor::EnteroSQL(fila.Item(campo)); }
  // Whole, its fraction of a second included, for the comparison.
  std::string Fecha(const char* campo) const { return motor::FechaComparable(fila.Item(campo)); }
  // For the school's statement, which a strict session runs.
  std::string FechaSQL(const char* campo) const { return motor::FechaEscuela(fila.Item(campo)); }
};

// The user insert, one statement for both directions. The school is always this school's, and the
// copy arrives synchronised (modificado 0).
template <class Lector>
std::string InsercionUsuario(int32_t id, const Lector& fila) {
  const auto t = [&](const char* campo) { return TextoSQL(fila.Texto(campo)); };
  return "INSERT INTO usuarios(id, dni, email, password, nombre, id_autoescuela, instalado, "
         "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES(" +
         std::to_string(id) + ", " + t("dni") + ", " + t("email") + ", " + t("password") + ", " +
         t("nombre") + ", " + std::to_string(Programa.IdAutoescuela) + ", " +
         fila.Entero("instalado") + ", " + fila.Entero("envio_email") + ", " + t("pin_inicio") +
         ", " + t("vt_practicos") + ", " + fila.FechaSQL("actu_usuario") + ", 0)";
}

// Reads one row. A value that can never enter a statement leaves the reason in `motivo`; a row
// without a usable id leaves `id` empty.
template <class Lector>
Usuario LeeUsuario(const Lector& fila) {
  Usuario u;
  try {
    u.id_leido = fila.IdLeido();
    u.id = fila.Id();
    if (!u.id) {
      u.motivo = "sin id";
      return u;
    }
    u.fecha = fila.Fecha("actu_usuario");
    u.insercion = InsercionUsuario(*u.id, fila);
  } catch (const platform::Error& e) {
    if (!motor::NuncaPasara(e)) throw;
    u.motivo = e.Description();
  }
  return u;
}

Usuario LeeUsuarioNube(const ValorJson& fila) {
  Usuario u;
  u.motivo = motor::FilaMalFormada(fila);
  if (u.motivo.empty()) return LeeUsuario(LectorNube{fila.Objeto()});
  if (fila.EsObjeto()) u.id_leido = motor::IdLeido(fila.Objeto().Item("id"));
  return u;
}

}  // namespace

// A statement with no reply at all ends the whole operation: the steps after it would wait for
// the same hung service.
void clsCloud::sincronizar_usuarios() {
  OlvidaUltima();
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Usuarios);
  if (envios.SinRespuesta()) return;
  for (void (clsCloud::*paso)() :
       {&clsCloud::sincro_usuarios, &clsCloud::sincro_usuarios_bloques_test,
        &clsCloud::sincro_usuarios_bloques_temario, &clsCloud::bajar_usuarios_instalado}) {
    (this->*paso)();
    if (SinRespuesta()) return;
  }
}

void clsCloud::sincro_usuarios() {
  RegistroCiclo.Escribe("Sincronizando usuarios");
  const motor::DesfaseReloj desfase = motor::LeeFechaReferencia();

  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset rs;
  rs.Open(kSeleccionModificados, nubalink, platform::db::adOpenStatic);
  std::vector<Usuario> locales;
  for (; !rs.EOF(); rs.MoveNext()) locales.push_back(LeeUsuario(LectorLocal{rs}));
  CierraRecordset(rs);

  std::vector<Usuario> nube;
  for (const ValorJson& fila :
       motor::FilasCambiadas(ConsultaRemota(kSeleccionModificados + DeLaEscuela(), kTabla),
                             !locales.empty(), "usuarios"))
    nube.push_back(LeeUsuarioNube(fila));

  // Pairing: each local row against the cloud rows of its id that are not paired yet.
  const motor::Reparto reparto = motor::Empareja(kTabla, locales, nube, desfase);
  const std::vector<int32_t>& subida = reparto.subida;
  const std::vector<int32_t>& bajada = reparto.bajada;

  // The users whose mark this run has not cleared (yet): the deleted users' re-send below must
  // leave those marks set too.
  std::unordered_set<std::string> marcados;
  for (const Usuario& u : locales)
    if (u.id) marcados.insert(std::to_string(*u.id));

  // Upload. The local row is marked synchronised only once the cloud took both statements: a
  // local winner whose upload failed keeps modificado 1, so it is compared again next run and the
  // older cloud copy cannot win by default. The clearing holds the actu_usuario that was sent: a
  // user changed meanwhile keeps the mark, and the change goes up next run. A statement with no
  // reply at all ends the run: the users not tried keep their marks for the next tick. A user too
  // large for the service never costs the cloud its copy (see ReemplazoRemoto).
  RegistroCiclo.Escribe("localid = " + std::to_string(subida.size()));
  const motor::IndicePorId indice_local(locales);
  for (int32_t id : subida) {
    Programa.EntreRegistros();
    for (size_t k : indice_local.Posiciones(id)) {
      const Usuario& u = locales[k];
      if (u.insercion.empty()) {
        motor::Omite(kTabla, u.id_leido, u.motivo);
        continue;
      }
      const std::string donde = " WHERE id = " + std::to_string(id) + DeLaEscuela();
      if (!motor::ReemplazoRemoto(*this, {{kTabla, donde, {u.insercion}}}, kTabla, u.id_leido, 1)) {
        if (SinRespuesta()) return;
        continue;
      }
      if (nubalink.Execute("UPDATE usuarios SET modificado = 0" + donde +
                           motor::SinCambiosDesde("actu_usuario", u.fecha)) > 0)
        marcados.erase(std::to_string(id));
    }
  }

  // Download: each user replaced locally in one transaction, then marked synchronised in the
  // cloud. When that mark does not arrive the cloud row stays changed and is copied again. The
  // replace holds what was read of the local row: still unchanged (modificado not 1) when it was
  // not among the local changes, still with its actu_usuario when it lost the comparison. A user
  // changed at the school since then is left with its mark, and the next run compares again.
  RegistroCiclo.Escribe("onlineid = " + std::to_string(bajada.size()));
  const motor::IndicePorId indice_nube(nube);
  for (int32_t id : bajada) {
    Programa.EntreRegistros();
    const std::vector<size_t>& leidos = indice_local.Posiciones(id);
    const std::string vigente = motor::VersionLeida(
        "actu_usuario", leidos.empty() ? nullptr : &locales[leidos.front()].fecha);
    for (size_t i : indice_nube.Posiciones(id)) {
      const Usuario& u = nube[i];
      if (u.insercion.empty()) {
        motor::Omite(kTabla, u.id_leido, u.motivo);
        continue;
      }
      const std::string donde = " WHERE id = " + std::to_string(id) + DeLaEscuela();
      try {
        if (!motor::ReemplazoLocal(nubalink, kTabla, donde, vigente, u.insercion)) {
          marcados.insert(std::to_string(id));
          continue;
        }
      } catch (const platform::Error& e) {
        if (!motor::NuncaPasara(e)) throw;
        motor::Omite(kTabla, u.id_leido, e);
        continue;
      }
      marcados.erase(std::to_string(id));
      // The cloud's mark only while its user holds the time read: one changed meanwhile comes
      // down again.
      if (ConsultaRemota("UPDATE usuarios SET modificado = 0" + donde +
                             motor::SinCambiosDesde("actu_usuario", u.fecha),
                         kTabla, u.id_leido)
              .SinRespuesta())
        return;
    }
  }

  // Deleted users go to the cloud again on every run. Their mark is cleared only where this run
  // left none pending, and only while the row holds the actu_usuario that was read.
  rs.Open("SELECT * FROM usuarios WHERE email = 'eliminado@NULL'", nubalink,
          platform::db::adOpenStatic);
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    std::string id, actualizacion, actu;
    try {
      id = motor::EnteroSQL(rs.Fields("id"));
      if (id == "NULL") {
        motor::Omite(kTabla, "", "sin id");
        continue;
      }
      actualizacion = "UPDATE usuarios SET email = " + motor::Texto(rs.Fields("email")) +
                      ", password = " + motor::Texto(rs.Fields("password")) +
                      ", nombre = " + motor::Texto(rs.Fields("nombre")) +
                      ", modificado = " + motor::EnteroSQL(rs.Fields("modificado")) +
                      " WHERE id = " + id + DeLaEscuela();
      actu = motor::TextoFecha(rs.Fields("actu_usuario"));
    } catch (const platform::Error& e) {
      if (!motor::NuncaPasara(e)) throw;
      motor::Omite(kTabla, rs.Fields("id").ToTextOrEmpty(), e);
      continue;
    }
    const RespuestaRemota r = ConsultaRemota(actualizacion, kTabla, id);
    if (r.SinRespuesta()) break;
    if (r.entregada && !marcados.count(id))
      nubalink.Execute("UPDATE usuarios SET modificado = 0 WHERE id = " + id +
                       motor::SinCambiosDesde("actu_usuario", actu));
  }
  CierraRecordset(rs);
  descriptor.CierraConexion(nubalink);
}
