// How a record is sent: the notes of records in flight (envios_en_curso), finishing or undoing what
// an earlier run left, and the cloud replace with its put-back.
#include "sync_engine/EnvioRegistro.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "common/Base64.h"
#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Globales.h"
#include "program_state/Parada.h"
#include "sync_engine/ConvencionesMotor.h"

using platform::os::Ansi;

namespace motor {

namespace {

constexpr const char* kTablaEnvios = "envios_en_curso";

const char* NombreCiclo(Ciclo ciclo) {
  switch (ciclo) {
    case Ciclo::Nube:
      return "nube";
    case Ciclo::Chat:
      return "chat";
    case Ciclo::Usuarios:
      return "usuarios";
  }
  return "";
}

// The note's texts in one column: each as its length in decimal, ":" and its bytes, so that any
// byte (a NUL, a separator) comes back as it went.
std::string Empaqueta(const std::vector<std::string>& datos) {
  std::string salida;
  for (const std::string& d : datos) salida += std::to_string(d.size()) + ":" + d;
  return salida;
}

std::vector<std::string> Desempaqueta(const std::string& texto) {
  std::vector<std::string> datos;
  size_t p = 0;
  while (p < texto.size()) {
    const size_t dos_puntos = texto.find(':', p);
    size_t largo = 0;
    if (dos_puntos == std::string::npos ||
        std::from_chars(texto.data() + p, texto.data() + dos_puntos, largo).ptr !=
            texto.data() + dos_puntos ||
        dos_puntos + 1 + largo > texto.size())
      throw platform::Error(platform::kErrUserDefined, kTablaEnvios,
                            "Nota de un env" + Ansi("í") + "o en curso ilegible");
    datos.push_back(texto.substr(dos_puntos + 1, largo));
    p = dos_puntos + 1 + largo;
  }
  return datos;
}

EnviosDeOperacion* operacion_actual = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The notes.

DiarioEnvios::DiarioEnvios(Ciclo ciclo) : ciclo_(NombreCiclo(ciclo)) {
  AbreNubalink(descriptor_, conexion_);
  conexion_.Execute(std::string("CREATE TABLE IF NOT EXISTS `") + kTablaEnvios + "` (" +
                    "`id` bigint(20) NOT NULL AUTO_INCREMENT PRIMARY KEY," +
                    "`ciclo` varchar(16) NOT NULL," + "`clase` varchar(16) NOT NULL," +
                    "`tabla` varchar(64) NOT NULL," + "`registro` varchar(64) NOT NULL," +
                    "`paso` int(11) NOT NULL DEFAULT 0," + "`datos` longblob NOT NULL" + ")");
}

DiarioEnvios::~DiarioEnvios() {
  try {
    descriptor_.CierraConexion(conexion_);
  } catch (const platform::Error&) {
    // a link already lost needs no closing
  }
}

int64_t DiarioEnvios::Anota(const std::string& clase, const std::string& tabla,
                            const std::string& registro, const std::vector<std::string>& datos,
                            int paso) {
  conexion_.Execute(std::string("INSERT INTO ") + kTablaEnvios +
                    "(ciclo, clase, tabla, registro, paso, datos) VALUES(" + TextoSQL(ciclo_) +
                    ", " + TextoSQL(clase) + ", " + TextoSQL(tabla) + ", " + TextoSQL(registro) +
                    ", " + std::to_string(paso) + ", " + TextoSQL(Empaqueta(datos)) + ")");
  return Cuenta(conexion_, "SELECT LAST_INSERT_ID()");
}

void DiarioEnvios::Avanza(int64_t id, int paso, const std::vector<std::string>* datos) {
  conexion_.Execute(std::string("UPDATE ") + kTablaEnvios + " SET paso = " + std::to_string(paso) +
                    (datos ? ", datos = " + TextoSQL(Empaqueta(*datos)) : "") +
                    " WHERE id = " + std::to_string(id));
}

void DiarioEnvios::Termina(int64_t id) {
  conexion_.Execute(std::string("DELETE FROM ") + kTablaEnvios +
                    " WHERE id = " + std::to_string(id));
}

std::vector<EnvioEnCurso> DiarioEnvios::Pendientes(const std::string& clase) {
  platform::db::Recordset rs;
  rs.Open(std::string("SELECT id, clase, tabla, registro, paso, datos FROM ") + kTablaEnvios +
              " WHERE ciclo = " + TextoSQL(ciclo_) +
              (clase.empty() ? "" : " AND clase = " + TextoSQL(clase)) + " ORDER BY id",
          conexion_, platform::db::adOpenStatic);
  std::vector<EnvioEnCurso> notas;
  for (; !rs.EOF(); rs.MoveNext()) {
    EnvioEnCurso e;
    e.id = rs.Fields("id").ToInt64();
    e.clase = rs.Fields("clase").ToTextOrEmpty();
    e.tabla = rs.Fields("tabla").ToTextOrEmpty();
    e.registro = rs.Fields("registro").ToTextOrEmpty();
    e.paso = rs.Fields("paso").ToInt32();
    e.datos = Desempaqueta(rs.Fields("datos").ToTextOrEmpty());
    notas.push_back(std::move(e));
  }
  CierraRecordset(rs);
  return notas;
}

std::optional<EnvioEnCurso> DiarioEnvios::Busca(const std::string& clase, const std::string& tabla,
                                                const std::string& registro) {
  for (EnvioEnCurso& e : Pendientes(clase))
    if (e.tabla == tabla && e.registro == registro) return std::move(e);
  return std::nullopt;
}

platform::db::Connection& DiarioEnvios::Conexion() { return conexion_; }

bool DesenlaceIncierto(const RespuestaRemota& r) {
  return r.SinRespuesta() || (r.estado >= 200 && r.estado <= 299 && !r.entregada);
}

// ---------------------------------------------------------------------------------------------
// The replace.

bool NoCabe(clsCloud& cloud, const std::vector<std::string>& inserciones, const std::string& tabla,
            const std::string& id) {
  for (const std::string& insercion : inserciones) {
    if (cloud.CabidaDe(insercion) == clsCloud::Cabida::NoCabe) {
      cloud.RechazaPorTamano(insercion, tabla, id);
      return true;
    }
  }
  return false;
}

namespace {

// Words MySQL reserves that a column could be named: such a name goes between backquotes.
bool Reservada(std::string_view nombre) {
  static const char* const kReservadas[] = {
      "add",    "all",    "and",       "as",     "asc",     "between", "by",      "case", "change",
      "check",  "column", "condition", "create", "default", "delete",  "desc",    "div",  "drop",
      "else",   "exists", "false",     "for",    "from",    "group",   "having",  "in",   "index",
      "insert", "int",    "interval",  "into",   "is",      "key",     "keys",    "like", "limit",
      "lines",  "load",   "lock",      "long",   "match",   "mod",     "not",     "null", "on",
      "option", "or",     "order",     "range",  "rank",    "read",    "release", "row",  "rows",
      "schema", "select", "set",       "signal", "sql",     "table",   "then",    "to",   "true",
      "update", "usage",  "use",       "values", "when",    "where",   "with",    "write"};
  std::string minusculas(nombre);
  std::transform(minusculas.begin(), minusculas.end(), minusculas.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(std::begin(kReservadas), std::end(kReservadas), minusculas) !=
         std::end(kReservadas);
}

// A column name as MySQL reads it whatever it holds: bare when it is a plain name (as the
// engine's own INSERTs write them, so that putting a row back costs no more than sending it),
// otherwise between backquotes, a backquote doubled.
std::string Columna(std::string_view nombre) {
  const bool simple = !nombre.empty() &&
                      !std::isdigit(static_cast<unsigned char>(nombre.front())) &&
                      std::all_of(nombre.begin(), nombre.end(),
                                  [](unsigned char c) { return std::isalnum(c) || c == '_'; }) &&
                      !Reservada(nombre);
  if (simple) return std::string(nombre);
  std::string salida = "`";
  for (char c : nombre) {
    if (c == '`') salida += '`';
    salida += c;
  }
  return salida + "`";
}

// The INSERT that puts a row read from the cloud back as it was: every member, under its own
// column name. Nothing when a member is no value of any column (a list, an object, a Boolean), or
// when the reader had to end the row early: it would be put back without its later members.
std::optional<std::string> Reposicion(const std::string& tabla, const ValorJson& fila) {
  if (!FilaMalFormada(fila).empty() || fila.Objeto().Count() == 0) return std::nullopt;
  std::string columnas, valores;
  for (const ObjetoJson::Miembro& m : fila.Objeto()) {
    if (!columnas.empty()) {
      columnas += ",";
      valores += ",";
    }
    columnas += Columna(m.first.Vista());
    switch (m.second.tipo()) {
      case ValorJson::Tipo::Vacio:
      case ValorJson::Tipo::Nulo:
        valores += "NULL";
        break;
      case ValorJson::Tipo::Texto:
        valores += TextoSQL(std::string(m.second.Texto()));
        break;
      case ValorJson::Tipo::Numero:
        valores += platform::db::Value::Decimal(m.second.Numero()).ToText();
        break;
      default:
        return std::nullopt;
    }
  }
  return "INSERT INTO " + tabla + "(" + columnas + ") VALUES(" + valores + ")";
}

// What a replace sends and what puts the cloud's copy back, part by part.
struct Reemplazo {
  std::vector<ParteReemplazo> partes;
  std::vector<std::vector<std::string>> reposiciones;  // one list per part

  // The note's texts: the number of parts, then per part its table, its condition, its INSERTs
  // and its put-backs, each list after its count.
  std::vector<std::string> Datos() const {
    std::vector<std::string> d = {std::to_string(partes.size())};
    for (size_t i = 0; i < partes.size(); ++i) {
      d.push_back(partes[i].tabla);
      d.push_back(partes[i].donde);
      for (const std::vector<std::string>* lista : {&partes[i].inserciones, &reposiciones[i]}) {
        d.push_back(std::to_string(lista->size()));
        d.insert(d.end(), lista->begin(), lista->end());
      }
    }
    return d;
  }
  static Reemplazo DeDatos(const std::vector<std::string>& d) {
    Reemplazo r;
    size_t p = 0;
    auto siguiente = [&]() -> const std::string& {
      if (p >= d.size())
        throw platform::Error(platform::kErrUserDefined, kTablaEnvios,
                              "Nota de un reemplazo incompleta");
      return d[p++];
    };
    auto numero = [&] { return static_cast<size_t>(std::stoul(siguiente())); };
    const size_t n = numero();
    for (size_t i = 0; i < n; ++i) {
      ParteReemplazo& parte = r.partes.emplace_back();
      parte.tabla = siguiente();
      parte.donde = siguiente();
      std::vector<std::string>& reposicion = r.reposiciones.emplace_back();
      for (std::vector<std::string>* lista : {&parte.inserciones, &reposicion})
        for (size_t k = numero(); k > 0; --k) lista->push_back(siguiente());
    }
    return r;
  }
};

// The cloud's rows of each part, read before the replace, as the INSERTs that put them back.
// Nothing when the reading was not delivered (cloud.SinRespuesta() tells whether it got no reply)
// or a row cannot be put back (with the record's line).
std::optional<std::vector<std::vector<std::string>>> LeeParaReponer(
    clsCloud& cloud, const std::vector<ParteReemplazo>& partes, const std::string& tabla,
    const std::string& id) {
  std::vector<std::vector<std::string>> reposiciones;
  for (const ParteReemplazo& p : partes) {
    const RespuestaRemota r = cloud.ConsultaRemota("SELECT * FROM " + p.tabla + p.donde, tabla, id);
    if (!r.entregada || !r.respuesta || !r.respuesta->EsLista()) return std::nullopt;
    std::vector<std::string>& filas = reposiciones.emplace_back();
    for (const ValorJson& fila : r.respuesta->Lista()) {
      std::optional<std::string> insercion = Reposicion(p.tabla, fila);
      if (!insercion) {
        Omite(tabla, id, "su copia en la nube no se podr" + Ansi("í") + "a reponer");
        return std::nullopt;
      }
      filas.push_back(std::move(*insercion));
    }
  }
  return reposiciones;
}

size_t LargoEnviado(const std::string& sentencia) {
  return 2 + Base64().Encode(sentencia).size();  // as ConsultaRemota sends it: "c=" and Base64
}

// A selection that changes nothing, exactly as long as `largo` characters once sent (as CabidaDe
// counts them), so that the service's answer to it tells whether a request of that length is
// taken, and a refusal tells it of the statement of that length too. The length of a sent
// statement is always even; the filling is 'x' (no "+" in its Base64), with a few triples whose
// Base64 begins with "+" (sent as "%2B", two characters more each) for the last steps.
std::string Sonda(size_t largo) {
  const std::string inicio = "SELECT 1 AS cabe FROM DUAL WHERE '", fin = "' <> ''";
  const size_t alineado = (3 - inicio.size() % 3) % 3;  // the filling starts a Base64 quad
  auto con = [&](size_t triples, size_t mas) {
    std::string relleno(alineado + 3 * triples, 'x');
    for (size_t k = 0; k < mas && k < triples; ++k) relleno[alineado + 3 * k] = '\xf8';
    return inicio + relleno + fin;
  };
  size_t triples = largo * 3 / 4 / 3;
  while (triples > 0 && LargoEnviado(con(triples, 0)) > largo) --triples;
  while (LargoEnviado(con(triples + 1, 0)) <= largo) ++triples;
  const size_t corto = LargoEnviado(con(triples, 0));
  return con(triples, (largo - corto) / 2);
}

// Whether every statement of the replace, new and putting back, is known to fit the service's
// bound. Where the longest is longer than any request taken yet, a selection as long is sent
// first. False, with its line, when one cannot be sent: a new INSERT too large is a record that
// can never go through (DemasiadoGrande); a put-back too large leaves the record unstarted, the
// cloud's copy as it is.
bool CabeEntero(clsCloud& cloud, const Reemplazo& r, const std::string& tabla,
                const std::string& id) {
  const std::string* mas_largo = nullptr;
  size_t largo = 0;
  for (size_t i = 0; i < r.partes.size(); ++i) {
    for (const std::vector<std::string>* lista : {&r.partes[i].inserciones, &r.reposiciones[i]}) {
      for (const std::string& s : *lista) {
        if (cloud.CabidaDe(s) == clsCloud::Cabida::Cabe) continue;
        if (const size_t l = LargoEnviado(s); l > largo) {
          largo = l;
          mas_largo = &s;
        }
      }
    }
  }
  if (!mas_largo) return true;
  if (cloud.CabidaDe(*mas_largo) == clsCloud::Cabida::Desconocida) {
    // Refused, the selection's line names the record as too large, as its own INSERT would.
    const RespuestaRemota sonda = cloud.ConsultaRemota(Sonda(largo), tabla, id);
    if (sonda.SinRespuesta()) return false;
    if (!sonda.DemasiadoGrande()) return true;  // a request as long was read: they all fit
    for (const ParteReemplazo& p : r.partes)
      for (const std::string& s : p.inserciones)
        if (cloud.CabidaDe(s) == clsCloud::Cabida::NoCabe) return false;
  }
  Omite(tabla, id,
        "su copia en la nube no cabe en una petici" + Ansi("ó") + "n al servicio web y no se podr" +
            Ansi("í") + "a reponer");
  return false;
}

// How one sending of a list of parts ended.
struct Envio {
  enum { Hecho, NadaCambiado, Fallo, SinRespuesta, DemasiadoGrande } fin = Hecho;
  const std::string* rechazada = nullptr;  // the INSERT refused as too large
};

// For each part its DELETE, then `filas(i)`. NadaCambiado when the first DELETE was refused with
// an answer that says it did not run.
template <class Filas>
Envio EnviaPartesSinGuarda(clsCloud& cloud, const std::vector<ParteReemplazo>& partes, Filas filas,
                           const std::string& tabla, const std::string& id) {
  Envio e;
  for (size_t i = 0; i < partes.size(); ++i) {
    const RespuestaRemota borrado =
        cloud.ConsultaRemota("DELETE FROM " + partes[i].tabla + partes[i].donde, tabla, id);
    if (borrado.SinRespuesta()) {
      e.fin = Envio::SinRespuesta;
      return e;
    }
    if (!borrado.entregada) {
      e.fin = i == 0 && !DesenlaceIncierto(borrado) ? Envio::NadaCambiado : Envio::Fallo;
      return e;
    }
    for (const std::string& insercion : filas(i)) {
      const RespuestaRemota r = cloud.ConsultaRemota(insercion, tabla, id);
      if (r.SinRespuesta()) {
        e.fin = Envio::SinRespuesta;
        return e;
      }
      // A statement too large for the service is refused again however often it is sent.
      if (r.DemasiadoGrande()) {
        e.fin = Envio::DemasiadoGrande;
        e.rechazada = &insercion;
        return e;
      }
      if (!r.entregada) {
        e.fin = Envio::Fallo;
        return e;
      }
    }
  }
  return e;
}

// The same; a reply that raises an error while it is read (a body that is no Base64) says nothing
// sure of its statement: a failure, so that the replace is ended here (sent again or put back)
// rather than left half-done.
template <class Filas>
Envio EnviaPartes(clsCloud& cloud, const std::vector<ParteReemplazo>& partes, Filas filas,
                  const std::string& tabla, const std::string& id) {
  try {
    return EnviaPartesSinGuarda(cloud, partes, filas, tabla, id);
  } catch (const Parada&) {
    throw;
  } catch (const platform::Error&) {
    Envio e;
    e.fin = Envio::Fallo;
    return e;
  }
}

enum class Desenlace { Terminado, Deshecho, NadaCambiado, Pendiente };

// Ends a noted replace: sent whole (up to `intentos` times, a second apart), or, when an INSERT
// is refused, the cloud's rows as they were put back. Only a statement with no reply, or a put-back
// that does not go through, leaves the note for the next run.
Desenlace ConcluyeReemplazo(clsCloud& cloud, DiarioEnvios& diario, int64_t nota, const Reemplazo& r,
                            const std::string& tabla, const std::string& id, int intentos,
                            bool primera_vez) {
  Envio e;
  for (int intento = 1; intento <= intentos; ++intento) {
    if (intento > 1) Espera(1);
    e = EnviaPartes(
        cloud, r.partes,
        [&](size_t i) -> const std::vector<std::string>& { return r.partes[i].inserciones; }, tabla,
        id);
    if (e.fin == Envio::Hecho) {
      diario.Termina(nota);
      return Desenlace::Terminado;
    }
    if (e.fin == Envio::SinRespuesta) return Desenlace::Pendiente;
    // Nothing of the first try ran: the cloud holds its copy as before.
    if (e.fin == Envio::NadaCambiado && primera_vez && intento == 1) {
      diario.Termina(nota);
      return Desenlace::NadaCambiado;
    }
    if (e.fin == Envio::DemasiadoGrande) break;
  }
  const std::string rechazada = e.rechazada ? *e.rechazada : "";
  const Envio vuelta = EnviaPartes(
      cloud, r.partes,
      [&](size_t i) -> const std::vector<std::string>& { return r.reposiciones[i]; }, tabla, id);
  if (vuelta.fin != Envio::Hecho) {
    RegistroCiclo.Escribe("Sin reponer en la nube la copia de " + tabla + " id " + id +
                          " tras su borrado; se repondr" + Ansi("á") + " en el pr" + Ansi("ó") +
                          "ximo ciclo");
    return Desenlace::Pendiente;
  }
  diario.Termina(nota);
  // The record stands refused as too large (DemasiadoGrande) once its copy is back.
  if (!rechazada.empty())
    cloud.RechazaPorTamano(rechazada, tabla, id);
  else
    RegistroCiclo.Escribe("Sin entregar la inserci" + Ansi("ó") + "n de " + tabla + " id " + id +
                          "; la nube conserva su copia anterior");
  return Desenlace::Deshecho;
}

// ---------------------------------------------------------------------------------------------
// Finishing or undoing what an earlier run left.

// A noted test upload: done when the classroom row is marked sent (datos[0] counts it); otherwise
// its rows leave the cloud again (datos[1], datos[2]) and the test is sent whole later.
Desenlace ConcluyeSubidaTest(clsCloud& cloud, DiarioEnvios& diario, const EnvioEnCurso& e) {
  clsConexion descriptor;
  platform::db::Connection alumnos;
  AbreAlumnos(descriptor, alumnos);
  const long marcado = Cuenta(alumnos, e.datos.at(0));
  descriptor.CierraConexion(alumnos);
  if (marcado > 0) {
    diario.Termina(e.id);
    return Desenlace::Terminado;
  }
  for (size_t i = 1; i < e.datos.size(); ++i)
    if (!cloud.ConsultaRemota(e.datos[i], e.tabla, e.registro).entregada)
      return Desenlace::Pendiente;
  diario.Termina(e.id);
  return Desenlace::Deshecho;
}

// A noted test download: stored at school (step 1), its cloud mark (datos[0]) is sent again;
// caught while being stored (step 0), what was written of it at school goes (datos[1...]) and the
// cloud row, still unmarked, comes down whole later.
Desenlace ConcluyeBajadaTest(clsCloud& cloud, DiarioEnvios& diario, const EnvioEnCurso& e) {
  if (e.paso >= 1) {
    if (!cloud.ConsultaRemota(e.datos.at(0), e.tabla, e.registro).entregada)
      return Desenlace::Pendiente;
    diario.Termina(e.id);
    return Desenlace::Terminado;
  }
  clsConexion descriptor;
  platform::db::Connection alumnos;
  AbreAlumnos(descriptor, alumnos);
  for (size_t i = 1; i < e.datos.size(); ++i) alumnos.Execute(e.datos[i]);
  descriptor.CierraConexion(alumnos);
  diario.Termina(e.id);
  return Desenlace::Deshecho;
}

// A noted chat message: gone from the outbox (datos[1] counts it), it was sent; otherwise the
// cloud is asked whether it holds it (datos[0]): where it does, it leaves the outbox (datos[2]);
// where it does not, it is sent again; where the cloud cannot tell, it waits.
Desenlace ConcluyeChat(clsCloud& cloud, DiarioEnvios& diario, const EnvioEnCurso& e) {
  if (Cuenta(diario.Conexion(), e.datos.at(1)) == 0) {
    diario.Termina(e.id);
    return Desenlace::Terminado;
  }
  const RespuestaRemota r = cloud.ConsultaRemota(e.datos.at(0), e.tabla, e.registro);
  if (!r.entregada || !r.respuesta || !r.respuesta->EsLista()) return Desenlace::Pendiente;
  if (r.respuesta->Lista().Count() == 0) {
    diario.Termina(e.id);
    return Desenlace::Deshecho;
  }
  diario.Conexion().Execute(e.datos.at(2));
  diario.Termina(e.id);
  return Desenlace::Terminado;
}

Desenlace Concluye(clsCloud& cloud, DiarioEnvios& diario, const EnvioEnCurso& e) {
  if (e.clase == clase::kReemplazo)
    return ConcluyeReemplazo(cloud, diario, e.id, Reemplazo::DeDatos(e.datos), e.tabla, e.registro,
                             1, false);
  if (e.clase == clase::kSubidaTest) return ConcluyeSubidaTest(cloud, diario, e);
  if (e.clase == clase::kBajadaTest) return ConcluyeBajadaTest(cloud, diario, e);
  if (e.clase == clase::kChat) return ConcluyeChat(cloud, diario, e);
  // A kind this program does not know (written by another version): left as it is.
  return Desenlace::Pendiente;
}

}  // namespace

bool ReemplazoRemoto(clsCloud& cloud, const std::vector<ParteReemplazo>& partes,
                     const std::string& tabla, const std::string& id, int intentos) {
  std::vector<std::string> inserciones;
  for (const ParteReemplazo& p : partes)
    inserciones.insert(inserciones.end(), p.inserciones.begin(), p.inserciones.end());
  if (NoCabe(cloud, inserciones, tabla, id)) return false;

  std::unique_ptr<DiarioEnvios> propio;
  DiarioEnvios* diario = EnviosDeOperacion::Actual();
  if (!diario) diario = (propio = std::make_unique<DiarioEnvios>(Ciclo::Nube)).get();

  Reemplazo r{partes, {}};
  int64_t nota = 0;
  const std::optional<EnvioEnCurso> previa = diario->Busca(clase::kReemplazo, tabla, id);
  const bool de_antes = previa.has_value();
  if (previa) {
    // An earlier replace of the record is still in flight: the rows it read are the cloud's
    // copy as it was, and put back if this one is refused. The cloud may now hold none.
    const Reemplazo anterior = Reemplazo::DeDatos(previa->datos);
    r.reposiciones = anterior.reposiciones;
    if (anterior.partes.size() != partes.size()) return false;  // another shape: left as it is
    for (size_t i = 0; i < partes.size(); ++i)
      if (anterior.partes[i].tabla != partes[i].tabla ||
          anterior.partes[i].donde != partes[i].donde)
        return false;
    if (!CabeEntero(cloud, r, tabla, id)) return false;
    nota = previa->id;
    const std::vector<std::string> datos = r.Datos();
    diario->Avanza(nota, 0, &datos);
  } else {
    std::optional<std::vector<std::vector<std::string>>> reposiciones =
        LeeParaReponer(cloud, partes, tabla, id);
    if (!reposiciones) return false;
    r.reposiciones = std::move(*reposiciones);
    if (!CabeEntero(cloud, r, tabla, id)) return false;
    nota = diario->Anota(clase::kReemplazo, tabla, id, r.Datos());
  }
  return ConcluyeReemplazo(cloud, *diario, nota, r, tabla, id, intentos, !de_antes) ==
         Desenlace::Terminado;
}

// ---------------------------------------------------------------------------------------------
// The operation's scope.

EnviosDeOperacion::EnviosDeOperacion(clsCloud& cloud, Ciclo ciclo)
    : anterior_(operacion_actual), ciclo_(ciclo) {
  if (anterior_ && anterior_->ciclo_ == ciclo) {
    diario_ = anterior_->diario_;
  } else {
    propio_ = std::make_unique<DiarioEnvios>(ciclo);
    diario_ = propio_.get();
    for (const EnvioEnCurso& e : diario_->Pendientes()) {
      const Desenlace d = Concluye(cloud, *diario_, e);
      const char* como = d == Desenlace::Terminado   ? "terminado"
                         : d == Desenlace::Pendiente ? "sigue pendiente"
                                                     : "deshecho";
      RegistroCiclo.Escribe("Env" + Ansi("í") + "o interrumpido de " + e.tabla + " id " +
                            e.registro + ": " + como);
      if (d == Desenlace::Pendiente && cloud.SinRespuesta()) {
        sin_respuesta_ = true;
        break;
      }
    }
  }
  operacion_actual = this;
}

EnviosDeOperacion::~EnviosDeOperacion() { operacion_actual = anterior_; }

DiarioEnvios* EnviosDeOperacion::Actual() {
  return operacion_actual ? operacion_actual->diario_ : nullptr;
}

}  // namespace motor
