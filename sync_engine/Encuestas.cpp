// The surveys: definitions and their questions sent up when changed on the school side, the
// users' answers and suggestions brought down above the local high-water mark, and the table of
// which user has which survey made the union of both sides.
#include <algorithm>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "common/SQL.h"
#include "platform/Error.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/clsCloud.h"

using motor::EnteroSQL;
using motor::TextoJson;
using platform::db::Connection;
using platform::db::Recordset;

namespace {

std::string Escuela() { return std::to_string(Programa.IdAutoescuela); }

// The rows of a cloud selection. A request that failed, or a reply that is no list, raises the
// error of a missing reply: nothing of it is applied, and the next run asks again.
const ListaJson& FilasDe(const RespuestaRemota& r) {
  static const std::optional<ValorJson> kNada;
  const ValorJson& respuesta = motor::Respuesta(r.entregada ? r.respuesta : kNada);
  if (!respuesta.EsLista())
    throw platform::Error(platform::kErrMemberNotSupported, "clsCloud",
                          "Object doesn't support this property or method");
  return respuesta.Lista();
}

// Runs `paso` for one record; an error that says the record can never go through is logged and
// the record skipped, any other (a lost link) goes to the caller.
template <typename Paso>
void OmiteSiNuncaPasara(const std::string& tabla, const std::string& id, Paso&& paso) {
  try {
    paso();
  } catch (const platform::Error& e) {
    if (!motor::NuncaPasara(e)) throw;
    motor::Omite(tabla, id, e.Description());
  }
}

// ---- Survey definitions ----

std::string InsercionEncuesta(const Recordset& e) {
  return "INSERT INTO encuesta(id, id_autoescuela, encuesta, fecha, visible, eliminado) VALUES(" +
         EnteroSQL(e.Fields("id")) + ", " + Escuela() + ", " + motor::Texto(e.Fields("encuesta")) +
         ", " + motor::Fecha(e.Fields("fecha")) + ", " + EnteroSQL(e.Fields("visible")) + ", " +
         EnteroSQL(e.Fields("eliminado")) + ")";
}

std::string InsercionPregunta(const Recordset& p) {
  return "INSERT INTO encuesta_preguntas(id_encuesta, id_autoescuela, orden, pregunta) VALUES(" +
         EnteroSQL(p.Fields("id_encuesta")) + ", " + Escuela() + ", " +
         EnteroSQL(p.Fields("orden")) + ", " + motor::Texto(p.Fields("pregunta")) + ")";
}

// ---- Answers and suggestions ----

// What tells the answers pass and the suggestions pass apart.
struct Respuestas {
  const char* tabla;
  bool por_pregunta;  // answers are per question (`orden`); a suggestion is per survey
  std::string (*insercion)(const ObjetoJson& r, const std::string& id_online);
};

std::string InsercionRespuesta(const ObjetoJson& r, const std::string& id_online) {
  return "INSERT INTO encuesta_respuestas(id_encuesta, id_autoescuela, orden, id_usuario, valor, "
         "fecha, id_online) VALUES(" +
         EnteroSQL(r.Item("id_encuesta")) + ", " + EnteroSQL(r.Item("id_autoescuela")) + ", " +
         EnteroSQL(r.Item("orden")) + ", " + EnteroSQL(r.Item("id_usuario")) + ", " +
         EnteroSQL(r.Item("valor")) + ", " + motor::FechaEscuela(r.Item("fecha")) + ", " +
         id_online + ")";
}

std::string InsercionSugerencia(const ObjetoJson& r, const std::string& id_online) {
  return "INSERT INTO encuesta_sugerencias(id_encuesta, id_autoescuela, id_usuario, fecha, "
         "sugerencia, id_online) VALUES(" +
         EnteroSQL(r.Item("id_encuesta")) + ", " + EnteroSQL(r.Item("id_autoescuela")) + ", " +
         EnteroSQL(r.Item("id_usuario")) + ", " + motor::FechaEscuela(r.Item("fecha")) + ", " +
         TextoSQL(TextoJson(r.Item("sugerencia"))) + ", " + id_online + ")";
}

constexpr Respuestas kRespuestas{"encuesta_respuestas", true, InsercionRespuesta};
constexpr Respuestas kSugerencias{"encuesta_sugerencias", false, InsercionSugerencia};

// One cloud row to copy, its id_online read for the ascending order.
struct Nueva {
  int32_t id_online;
  const ObjetoJson* fila;
};

// The rows of the reply in ascending id_online order: the mark is the only memory of what
// arrived, so a row applied out of order could leave a lower one behind it for good. Rows that
// carry no usable id_online are logged and left out.
std::vector<Nueva> EnOrdenAscendente(const ListaJson& filas, const char* tabla) {
  std::vector<Nueva> nuevas;
  for (const ValorJson& fila : filas) {
    if (const std::string motivo = motor::FilaMalFormada(fila); !motivo.empty()) {
      motor::Omite(tabla, fila.EsObjeto() ? motor::IdLeido(fila.Objeto().Item("id_online")) : "",
                   motivo);
      continue;
    }
    const ValorJson& id_online = fila.Objeto().Item("id_online");
    OmiteSiNuncaPasara(tabla, motor::IdLeido(id_online), [&] {
      // id_online 0 marks a row made at the school: a cloud row never carries it.
      if (const std::optional<int32_t> id = motor::IdDescargado(id_online))
        nuevas.push_back({*id, &fila.Objeto()});
      else
        motor::Omite(tabla, "", "sin id_online");
    });
  }
  std::stable_sort(nuevas.begin(), nuevas.end(),
                   [](const Nueva& a, const Nueva& b) { return a.id_online < b.id_online; });
  return nuevas;
}

// One cloud row r against the school side: copied when the school side holds no unsent row of
// that user (to that question); when it does, the unsent row wins unless a copied row of the same
// user and question is dated after r, and then those rows give way to r.
void CopiaRespuesta(Connection& nubalink, const Respuestas& t, const Nueva& nueva) {
  const ObjetoJson& r = *nueva.fila;
  const std::string tabla = t.tabla;
  const std::string id_online = std::to_string(nueva.id_online);
  const std::string del_usuario = " WHERE id_encuesta = " + EnteroSQL(r.Item("id_encuesta")) +
                                  " AND id_usuario = " + EnteroSQL(r.Item("id_usuario"));
  const std::string pregunta = t.por_pregunta ? " AND orden = " + EnteroSQL(r.Item("orden")) : "";
  const std::string insercion = t.insercion(r, id_online);

  Recordset sin_enviar;
  sin_enviar.Open("SELECT fecha FROM " + tabla + del_usuario + " AND id_online = 0" + pregunta,
                  nubalink, platform::db::adOpenStatic);
  const bool hay_sin_enviar = !sin_enviar.EOF();
  CierraRecordset(sin_enviar);
  if (!hay_sin_enviar) {
    nubalink.Execute(insercion);
    return;
  }
  Recordset posteriores;
  posteriores.Open("SELECT fecha FROM " + tabla + del_usuario + " AND fecha > " +
                       TextoSQL(TextoJson(r.Item("fecha"))) + " AND id_online <> 0" + pregunta,
                   nubalink, platform::db::adOpenStatic);
  const bool hay_posteriores = !posteriores.EOF();
  CierraRecordset(posteriores);
  // Only the rows of that question give way: the user's answers to the other questions stay.
  if (hay_posteriores)
    motor::ReemplazoLocal(nubalink, "DELETE FROM " + tabla + del_usuario + pregunta, insercion);
}

void BajaRespuestas(clsCloud& cloud, Connection& nubalink, const Respuestas& t) {
  const RespuestaRemota r =
      cloud.ConsultaRemota(std::string("SELECT * FROM ") + t.tabla + " WHERE id_online > " +
                               std::to_string(motor::UltimoId(
                                   nubalink, std::string("SELECT id_online AS ultimo_id FROM ") +
                                                 t.tabla + " ORDER BY id_online DESC LIMIT 1")) +
                               " AND id_autoescuela = " + Escuela(),
                           t.tabla);
  for (const Nueva& nueva : EnOrdenAscendente(FilasDe(r), t.tabla)) {
    Programa.EntreRegistros();
    OmiteSiNuncaPasara(t.tabla, std::to_string(nueva.id_online),
                       [&] { CopiaRespuesta(nubalink, t, nueva); });
  }
}

// ---- Assignments ----

// A cloud row of encuesta_usuarios with its pair read as numbers ("NULL" when empty).
struct Asignacion {
  const ObjetoJson* fila;
  std::string id_usuario, id_encuesta;
  bool emparejada = false;
};

}  // namespace

// A statement with no reply at all ends the whole operation: the steps after it would wait for
// the same hung service.
void clsCloud::sincronizar_encuestas() {
  OlvidaUltima();
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Nube);
  if (envios.SinRespuesta()) return;
  for (void (clsCloud::*paso)() :
       {&clsCloud::subir_encuestas, &clsCloud::bajar_respuestas_encuestas,
        &clsCloud::sincro_encuestas_realizadas}) {
    (this->*paso)();
    if (SinRespuesta()) return;
  }
}

void clsCloud::subir_encuestas() {
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  nubalink.CursorLocation = platform::db::adUseClient;
  Recordset encuestas;
  encuestas.Open("SELECT * FROM encuesta WHERE modificado = 1", nubalink,
                 platform::db::adOpenStatic);
  for (; !encuestas.EOF(); encuestas.MoveNext()) {
    Programa.EntreRegistros();
    const std::string id = EnteroSQL(encuestas.Fields("id"));
    if (id == "NULL") {
      motor::Omite("encuesta", "", "sin id");
      continue;
    }
    // The survey and its questions are replaced whole; the first statement that does not arrive
    // ends the survey's statements, and the next run sends them all again. A survey too large
    // for the service never costs the cloud its copy (see ReemplazoRemoto).
    std::vector<motor::ParteReemplazo> partes = {
        {"encuesta",
         " WHERE id = " + id + " AND id_autoescuela = " + Escuela(),
         {InsercionEncuesta(encuestas)}},
        {"encuesta_preguntas",
         " WHERE id_encuesta = " + id + " AND id_autoescuela = " + Escuela(),
         {}}};
    const std::string de_la_encuesta = " WHERE id_encuesta = " + id;
    Recordset preguntas;
    preguntas.Open("SELECT * FROM encuesta_preguntas" + de_la_encuesta, nubalink,
                   platform::db::adOpenStatic);
    std::vector<std::string> leidas;  // as the mark's clearing will hold them
    for (; !preguntas.EOF(); preguntas.MoveNext()) {
      partes[1].inserciones.push_back(InsercionPregunta(preguntas));
      leidas.push_back(motor::ValoresDeFila(preguntas, {"id_encuesta", "orden", "pregunta"}));
    }
    CierraRecordset(preguntas);

    const bool entregadas = motor::ReemplazoRemoto(*this, partes, "encuesta", id, 1);
    if (!entregadas && SinRespuesta()) break;  // the surveys not tried wait for the next tick
    // Unmarked only once the questions went up too: a survey unmarked before them would stay in
    // the cloud without its questions. A survey has no time of its change (its date is the
    // survey's own): the clearing holds the values sent, the questions included, so that a survey
    // or a question changed meanwhile keeps its mark.
    if (entregadas)
      nubalink.Execute(
          "UPDATE encuesta SET modificado = 0 WHERE id = " + id +
          motor::SinCambiosEn(encuestas, {"encuesta", "fecha", "visible", "eliminado"}) +
          motor::MismasFilas("encuesta_preguntas", de_la_encuesta, leidas));
  }
  CierraRecordset(encuestas);
  descriptor.CierraConexion(nubalink);
}

void clsCloud::bajar_respuestas_encuestas() {
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  nubalink.CursorLocation = platform::db::adUseClient;
  BajaRespuestas(*this, nubalink, kRespuestas);
  BajaRespuestas(*this, nubalink, kSugerencias);
  descriptor.CierraConexion(nubalink);
}

void clsCloud::sincro_encuestas_realizadas() {
  constexpr const char* kTabla = "encuesta_usuarios";
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset locales;
  locales.Open("SELECT * FROM encuesta_usuarios", nubalink, platform::db::adOpenStatic);
  const RespuestaRemota r =
      ConsultaRemota("SELECT * FROM encuesta_usuarios WHERE id_autoescuela = " + Escuela(), kTabla);
  // Without the cloud's rows nothing can be matched: sending the local rows blind would double
  // them in the cloud. With no local row there is only nothing to download.
  if (locales.EOF() && !(r.entregada && r.respuesta)) {
    descriptor.CierraConexion(nubalink);
    return;
  }

  std::vector<Asignacion> nube;
  for (const ValorJson& fila : FilasDe(r)) {
    if (const std::string motivo = motor::FilaMalFormada(fila); !motivo.empty()) {
      motor::Omite(kTabla, fila.EsObjeto() ? motor::IdLeido(fila.Objeto().Item("id_online")) : "",
                   motivo);
      continue;
    }
    const ObjetoJson& f = fila.Objeto();
    OmiteSiNuncaPasara(kTabla, motor::IdLeido(f.Item("id_online")), [&] {
      nube.push_back({&f, EnteroSQL(f.Item("id_usuario")), EnteroSQL(f.Item("id_encuesta"))});
    });
  }

  // A local row is held in the cloud when some cloud row has its pair; an empty value matches
  // nothing. The pairs are compared as the numbers they are, whatever their size.
  for (; !locales.EOF(); locales.MoveNext()) {
    Programa.EntreRegistros();
    std::string id, id_usuario, id_encuesta;
    bool leida = false;
    OmiteSiNuncaPasara(kTabla, locales.Fields("id").ToTextOrEmpty(), [&] {
      id = EnteroSQL(locales.Fields("id"));
      id_usuario = EnteroSQL(locales.Fields("id_usuario"));
      id_encuesta = EnteroSQL(locales.Fields("id_encuesta"));
      leida = true;
    });
    if (!leida) continue;  // logged as skipped: a value of it does not convert
    bool emparejada = false;
    for (Asignacion& a : nube) {
      if (id_usuario != "NULL" && id_encuesta != "NULL" && a.id_usuario == id_usuario &&
          a.id_encuesta == id_encuesta) {
        a.emparejada = true;
        emparejada = true;
      }
    }
    // A row without its whole pair can never be matched: sent up, it would be sent again on
    // every run.
    if (id_usuario == "NULL" || id_encuesta == "NULL") {
      motor::Omite(kTabla, id, "sin usuario o encuesta");
      continue;
    }
    if (!emparejada && id != "NULL" &&
        ConsultaRemota("INSERT INTO encuesta_usuarios(id, id_autoescuela, id_usuario, id_encuesta) "
                       "VALUES(" +
                           id + ", " + Escuela() + ", " + id_usuario + ", " + id_encuesta + ")",
                       kTabla, id)
            .SinRespuesta()) {
      // The service is not there: the rows not tried go up next tick, and the cloud's rows are
      // not brought down against a cloud that may not hold the local ones.
      CierraRecordset(locales);
      descriptor.CierraConexion(nubalink);
      return;
    }
  }
  CierraRecordset(locales);

  // Each cloud row that no local row matched comes down once: a row without an id_online cannot
  // be told from others, and rows that share one id_online and pair are one record.
  std::set<std::pair<int32_t, std::pair<std::string, std::string>>> bajadas;
  for (const Asignacion& a : nube) {
    Programa.EntreRegistros();
    if (a.emparejada) continue;
    const ValorJson& id_online = a.fila->Item("id_online");
    OmiteSiNuncaPasara(kTabla, motor::IdLeido(id_online), [&] {
      const std::optional<int32_t> id = motor::IdDescargado(id_online);
      if (!id) {
        motor::Omite(kTabla, "", "sin id_online");
        return;
      }
      // Brought down, a row without its whole pair would come down again on every run.
      if (a.id_usuario == "NULL" || a.id_encuesta == "NULL") {
        motor::Omite(kTabla, std::to_string(*id), "sin usuario o encuesta");
        return;
      }
      if (!bajadas.insert({*id, {a.id_usuario, a.id_encuesta}}).second) return;
      nubalink.Execute(
          "INSERT INTO encuesta_usuarios(id_online, id_autoescuela, id_usuario, id_encuesta) "
          "VALUES(" +
          std::to_string(*id) + ", " + Escuela() + ", " + a.id_usuario + ", " + a.id_encuesta +
          ")");
    });
  }
  descriptor.CierraConexion(nubalink);
}
