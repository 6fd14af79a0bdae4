// The engine's connections, statement values and reply reading.
#include "sync_engine/ConvencionesMotor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"

using platform::os::Ansi;
using Kind = platform::db::Value::Kind;

namespace motor {

namespace {

// The school's server: its sessions run in strict mode, so that a write the server could complete
// only by altering the record's values is refused (an error of NuncaPasara's list), not counted
// done. The online cloud database keeps its own rule.
enum class Servidor { Escuela, Nube };

void Abre(clsConexion& descriptor, platform::db::Connection& conexion, Servidor servidor_de,
          std::string base, std::string servidor, std::string usuario, std::string contraseña,
          std::string certificados_ca = "") {
  descriptor.ModoEstricto = servidor_de == Servidor::Escuela;
  descriptor.CertificadosCA = std::move(certificados_ca);
  descriptor.BaseDatos = std::move(base);
  descriptor.DireccionIP = std::move(servidor);
  descriptor.usuario = std::move(usuario);
  descriptor.Contraseña = std::move(contraseña);
  descriptor.Tipo = "MYSQL";
  descriptor.AbreConexion(conexion);
}

// The texts of these errors come from cloud rows and go into log lines: shown as such texts are.
[[noreturn]] void NoEsNumero(const std::string& texto) {
  throw platform::Error(platform::kErrTypeMismatch, "clsCloud",
                        "'" + Imprimible(texto) + "' no es un n" + Ansi("ú") + "mero");
}

// Every whole-number column of the school's and the cloud's tables is an INT: a value is taken
// only when it is that very number, never rounded or cut to fit (the server would clamp 1e18 to
// 2147483647 without a word, and 3007.6 would become another row's id).
int32_t Entero32(const platform::db::Value& valor) {
  if (!valor.IsNumeric()) NoEsNumero(valor.ToTextOrEmpty());
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (valor.kind() == Kind::Integer) {
    const int64_t n = valor.ToInt64();
    if (n >= kMin && n <= kMax) return static_cast<int32_t>(n);
  } else {
    // Every INT is exact in a double, so a whole double inside the bounds is the number itself.
    const double d = valor.ToDouble();
    if (std::isfinite(d) && d != std::trunc(d))
      throw platform::Error(
          platform::kErrTypeMismatch, "clsCloud",
          "'" + Imprimible(valor.ToText()) + "' no es un n" + Ansi("ú") + "mero entero");
    if (d >= static_cast<double>(kMin) && d <= static_cast<double>(kMax))
      return static_cast<int32_t>(d);
  }
  throw platform::Error(platform::kErrOverflow, "clsCloud",
                        "'" + Imprimible(valor.ToText()) + "' no cabe en una columna de enteros");
}

// A cloud id is rendered up to one character past what a log line shows of it, so that
// Imprimible knows a rendering that reached the bound to be cut.
constexpr size_t kTopeRenderizado = kLargoImprimible + 1;

// Appends `texto` to `salida`, up to kTopeRenderizado characters.
void AñadeImprimible(std::string& salida, std::string_view texto) {
  if (salida.size() < kTopeRenderizado)
    salida.append(texto.substr(0, kTopeRenderizado - salida.size()));
}

// A value in short JSON, stopping once the rendering is as long as a log line takes.
void Renderiza(std::string& salida, const ValorJson& valor, bool entre_comillas) {
  if (salida.size() >= kTopeRenderizado) return;
  switch (valor.tipo()) {
    case ValorJson::Tipo::Vacio:
      return;
    case ValorJson::Tipo::Nulo:
      if (entre_comillas) salida += "null";
      return;
    case ValorJson::Tipo::Texto:
      if (entre_comillas) salida += '"';
      AñadeImprimible(salida, valor.Texto());
      if (entre_comillas) salida += '"';
      return;
    case ValorJson::Tipo::Numero:
      AñadeImprimible(salida, platform::db::Value::Decimal(valor.Numero()).ToText());
      return;
    case ValorJson::Tipo::Logico:
      salida += valor.Logico() ? "true" : "false";
      return;
    case ValorJson::Tipo::Lista: {
      salida += '[';
      bool primero = true;
      for (const ValorJson& item : valor.Lista()) {
        if (salida.size() >= kTopeRenderizado) break;
        if (!primero) salida += ',';
        primero = false;
        Renderiza(salida, item, true);
      }
      salida += ']';
      return;
    }
    case ValorJson::Tipo::Objeto: {
      salida += '{';
      bool primero = true;
      for (const auto& [clave, item] : valor.Objeto()) {
        if (salida.size() >= kTopeRenderizado) break;
        if (!primero) salida += ',';
        primero = false;
        salida += '"';
        AñadeImprimible(salida, clave.Vista());
        salida += "\":";
        Renderiza(salida, item, true);
      }
      salida += '}';
      return;
    }
  }
}

// Reads a whole number of 1 to `digitos` digits at `p`, moving past it; false when none is there.
bool LeeCifras(const char*& p, const char* fin, int digitos, int& numero) {
  const char* tope = std::min(fin, p + digitos);
  const auto [resto, error] = std::from_chars(p, tope, numero);
  if (error != std::errc() || resto == p || *p == '-' || *p == '+') return false;
  p = resto;
  return true;
}

bool Bisiesto(int año) { return (año % 4 == 0 && año % 100 != 0) || año % 400 == 0; }

int DiasDelMes(int año, int mes) {
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mes == 2 && Bisiesto(año) ? 29 : kDias[mes - 1];
}

// A date of a cloud row: "yyyy-mm-dd hh:mm:ss", and the digits of its fraction of a second ("" for
// none).
struct FechaLeida {
  std::string forma;
  std::string fraccion;
};

// "y-m-d", then optionally " h:mm" or " h:mm:ss" (or "T" for the blank), the seconds optionally
// with a fraction after a "." (the service writes one for a column that keeps it), as the cloud
// writes its dates; nothing when the text is not such a date.
std::optional<FechaLeida> LeeFecha(const std::string& texto) {
  const char* p = texto.data();
  const char* fin = p + texto.size();
  int año = 0, mes = 0, dia = 0, hora = 0, minuto = 0, segundo = 0;
  std::string fraccion;
  if (!LeeCifras(p, fin, 4, año) || p == fin || *p++ != '-' || !LeeCifras(p, fin, 2, mes) ||
      p == fin || *p++ != '-' || !LeeCifras(p, fin, 2, dia))
    return std::nullopt;
  if (p != fin) {
    if ((*p != ' ' && *p != 'T') || !LeeCifras(++p, fin, 2, hora) || p == fin || *p++ != ':' ||
        !LeeCifras(p, fin, 2, minuto))
      return std::nullopt;
    if (p != fin && (*p++ != ':' || !LeeCifras(p, fin, 2, segundo))) return std::nullopt;
    if (p != fin && *p == '.' && fin - p > 1) {
      for (++p; p != fin && *p >= '0' && *p <= '9'; ++p) fraccion += *p;
      if (fraccion.empty()) return std::nullopt;
    }
    if (p != fin) return std::nullopt;
  }
  const bool cero = año == 0 && mes == 0 && dia == 0 && hora == 0 && minuto == 0 && segundo == 0;
  if (!cero && (mes < 1 || mes > 12 || dia < 1 || dia > DiasDelMes(año, mes) || hora > 23 ||
                minuto > 59 || segundo > 59))
    return std::nullopt;
  char forma[20];
  std::snprintf(forma, sizeof forma, "%04d-%02d-%02d %02d:%02d:%02d", año, mes, dia, hora, minuto,
                segundo);
  return FechaLeida{forma, fraccion};
}

}  // namespace

void AbreNubalink(clsConexion& descriptor, platform::db::Connection& conexion) {
  Abre(descriptor, conexion, Servidor::Escuela, ConfiguracionBD.BaseDatosNubalink,
       Programa.IPConexion, ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
}

void AbreCloudOnline(clsConexion& descriptor, platform::db::Connection& conexion) {
  const Ajustes& a = AjustesPrograma();
  Abre(descriptor, conexion, Servidor::Nube, a.Valor("BaseDatosCloudOnline"),
       a.Valor("ServidorCloudOnline"), a.Valor("UsuarioCloudOnline"),
       a.Valor(Ansi("ContraseñaCloudOnline")), a.BuscaRuta("CertificadosCAMySQL").value_or(""));
}

void AbreAula(clsConexion& descriptor, platform::db::Connection& conexion) {
  Abre(descriptor, conexion, Servidor::Escuela, ConfiguracionBD.BaseDatos, Programa.IPConexion,
       ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
}

void AbreAlumnos(clsConexion& descriptor, platform::db::Connection& conexion) {
  Abre(descriptor, conexion, Servidor::Escuela, ConfiguracionBD.BaseDatosAlumnos,
       Programa.IPConexion, ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
}

void AbreBancoTest(clsConexion& descriptor, platform::db::Connection& conexion) {
  if (ConfiguracionBD.BaseDatosTest == "KVT_Test") {
    Abre(descriptor, conexion, Servidor::Escuela, ConfiguracionBD.BaseDatosTest,
         Programa.IPConexion, ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
    return;
  }
  const Ajustes& a = AjustesPrograma();
  Abre(descriptor, conexion, Servidor::Nube, ConfiguracionBD.BaseDatosTest,
       a.Valor("ServidorCloudOnline"), a.Valor("UsuarioCloudOnline"),
       a.Valor(Ansi("ContraseñaCloudOnline")), a.BuscaRuta("CertificadosCAMySQL").value_or(""));
}

std::string Texto(const platform::db::Value& valor) { return TextoSQL(valor.ToTextOrEmpty()); }

std::string TextoFecha(const platform::db::Value& valor) {
  std::string texto = valor.ToTextOrEmpty();
  // A date alone gets its midnight, so that every date value has the one form.
  if (valor.kind() == platform::db::Value::Kind::Date && texto.size() == 10) texto += " 00:00:00";
  return texto;
}

std::string Fecha(const platform::db::Value& valor) { return TextoSQL(TextoFecha(valor)); }

std::string EnteroSQL(const platform::db::Value& valor) {
  if (valor.IsNull() || valor.IsEmpty()) return "NULL";
  if (valor.kind() == Kind::Text && EsBlanco(valor.ToText())) return "NULL";
  return std::to_string(Entero32(valor));
}

std::string DecimalSQL(const platform::db::Value& valor) {
  if (valor.IsNull() || valor.IsEmpty()) return "NULL";
  if (valor.kind() == Kind::Text && EsBlanco(valor.ToText())) return "NULL";
  if (!valor.IsNumeric()) NoEsNumero(valor.ToText());
  if (valor.kind() != Kind::Text) return valor.ToText();
  return platform::db::Value::Decimal(valor.ToDouble()).ToText();
}

platform::db::Value ValorDe(const ValorJson& valor) {
  switch (valor.tipo()) {
    case ValorJson::Tipo::Vacio:
    case ValorJson::Tipo::Nulo:
      return platform::db::Value::Null();
    case ValorJson::Tipo::Texto:
      return platform::db::Value::Text(std::string(valor.Texto()));
    case ValorJson::Tipo::Numero:
      return platform::db::Value::Decimal(valor.Numero());
    case ValorJson::Tipo::Logico:
      throw platform::Error(platform::kErrTypeMismatch, "clsCloud",
                            std::string(valor.Logico() ? "true" : "false") + " donde va un valor");
    default:
      throw platform::Error(
          platform::kErrTypeMismatch, "clsCloud",
          std::string(valor.EsLista() ? "una lista" : "un objeto") + " donde va un valor");
  }
}

std::string IdLeido(const ValorJson& id) {
  std::string salida;
  Renderiza(salida, id, false);
  return Imprimible(salida);
}

std::string EnteroSQL(const ValorJson& valor) { return EnteroSQL(ValorDe(valor)); }

std::optional<int32_t> Id32(const ValorJson& valor) {
  const platform::db::Value v = ValorDe(valor);
  if (EnteroSQL(v) == "NULL") return std::nullopt;
  return Entero32(v);
}

std::optional<int32_t> IdDescargado(const ValorJson& valor) {
  const std::optional<int32_t> id = Id32(valor);
  // 0 would have the server choose the id (an AUTO_INCREMENT column), and no record of the cloud
  // carries 0 or less: either would store another record than the one that came.
  if (id && *id <= 0)
    throw platform::Error(platform::kErrTypeMismatch, "clsCloud",
                          "el id " + std::to_string(*id) + " no es el de un registro");
  return id;
}

std::string FilaMalFormada(const ValorJson& fila) {
  if (!fila.EsObjeto()) return "la fila de la nube no es un objeto";
  if (fila.Incompleto()) return "la fila de la nube est" + Ansi("á") + " mal formada";
  return "";
}

std::string TextoJson(const ValorJson& valor) { return ValorDe(valor).ToTextOrEmpty(); }

namespace {

// A date member as LeeFecha reads it, blanks around it allowed; nothing for Null, a missing member
// or a blank text; error 13 for anything else.
std::optional<FechaLeida> FechaDe(const ValorJson& valor) {
  std::string texto = TextoJson(valor);
  const size_t inicio = texto.find_first_not_of(' ');
  if (inicio == std::string::npos) return std::nullopt;
  texto = texto.substr(inicio, texto.find_last_not_of(' ') + 1 - inicio);
  if (std::optional<FechaLeida> fecha = LeeFecha(texto)) return fecha;
  throw platform::Error(platform::kErrTypeMismatch, "clsCloud",
                        "'" + Imprimible(texto) + "' no es una fecha");
}

}  // namespace

std::string TextoFecha(const ValorJson& valor) {
  const std::optional<FechaLeida> fecha = FechaDe(valor);
  return fecha ? fecha->forma : "";
}

std::string FechaComparable(const ValorJson& valor) {
  const std::optional<FechaLeida> fecha = FechaDe(valor);
  if (!fecha) return "";
  return fecha->fraccion.empty() ? fecha->forma : fecha->forma + "." + fecha->fraccion;
}

namespace {

// What a classic server made of '' in a date column.
constexpr const char* kFechaCero = "0000-00-00 00:00:00";

std::string FechaEscuela(const std::string& fecha) {
  return TextoSQL(fecha.empty() ? kFechaCero : fecha);
}

}  // namespace

std::string FechaEscuela(const ValorJson& valor) { return FechaEscuela(TextoFecha(valor)); }

std::string FechaEscuela(const platform::db::Value& valor) {
  return FechaEscuela(TextoFecha(valor));
}

namespace {

// The one list of errors that say a record can never go through: its own values. Only these skip
// a record; every other error (a lost link, a lock wait, a full disk, a read-only server, a
// missing table, a refused privilege, ...) says nothing against the record and would pass on a
// later tick, so it ends the operation and the record waits.
struct Rechazo {
  long numero;
  bool conversion;  // a value of the record that does not convert before any statement is run
};
constexpr Rechazo kNuncaPasara[] = {
    // The engine's own conversions of a value for its column.
    {platform::kErrTypeMismatch, true},      // 13: not a number, a fraction, not a date
    {platform::kErrOverflow, true},          // 6: a number outside its column's range
    {platform::kErrInvalidUseOfNull, true},  // 94: Null where the column needs a value
    // The database server's refusals of the row's data (its ER_ numbers).
    {1062, false},  // ER_DUP_ENTRY: the row's key is already taken
    {1048, false},  // ER_BAD_NULL_ERROR: Null in a NOT NULL column
    {1406, false},  // ER_DATA_TOO_LONG: a text longer than its column
    {1264, false},  // ER_WARN_DATA_OUT_OF_RANGE: a number outside its column's range
    {1690, false},  // ER_DATA_OUT_OF_RANGE: an expression on the row's values out of range
    {1292, false},  // ER_TRUNCATED_WRONG_VALUE: an incorrect date or number
    {1366, false},  // ER_TRUNCATED_WRONG_VALUE_FOR_FIELD: an incorrect value for its column
    {1265, false},  // WARN_DATA_TRUNCATED: a value cut to fit its column
    {1451, false},  // ER_ROW_IS_REFERENCED_2: other rows still refer to this one
    {1452, false},  // ER_NO_REFERENCED_ROW_2: the row refers to one that does not exist
    {4025, false},  // ER_CONSTRAINT_FAILED: a check constraint refuses the row
};

const Rechazo* BuscaRechazo(long numero) {
  for (const Rechazo& r : kNuncaPasara)
    if (r.numero == numero) return &r;
  return nullptr;
}

}  // namespace

bool NuncaPasara(const platform::Error& error) { return BuscaRechazo(error.Number()) != nullptr; }

bool NoConvierte(const platform::Error& error) {
  const Rechazo* r = BuscaRechazo(error.Number());
  return r && r->conversion;
}

bool RechazoDelServidor(const platform::Error& error) {
  // The server's ER_ numbers, 1000 to 1999 and MariaDB's later 4000 to 4999; the layer gives a
  // lost link a number of its own, and the client's errors (2000 to 2999) are no refusal.
  const long n = error.Number();
  if (n == platform::kErrSettingMissing) return false;
  return (n >= 1000 && n < 2000) || (n >= 4000 && n < 5000);
}

void Omite(const std::string& tabla, const std::string& id, const std::string& motivo) {
  // Each piece from outside is shown as such texts are where it was taken in; a server's message
  // (which may quote the row's values) is too, here, so that no line can hold a line of its own.
  constexpr size_t kLargoLinea = 1000;
  RegistroCiclo.Escribe(
      Imprimible("Registro omitido: " + tabla + " id " + id + ": " + motivo, kLargoLinea));
}

void Omite(const std::string& tabla, const std::string& id, const platform::Error& error) {
  Omite(tabla, id, "error " + std::to_string(error.Number()) + ", " + error.Description());
}

std::optional<std::string> IdLocal(const std::string& tabla, const platform::db::Value& id) {
  try {
    std::string texto = EnteroSQL(id);
    if (texto != "NULL") return texto;
    Omite(tabla, "", "sin id");
  } catch (const platform::Error& e) {
    if (!NuncaPasara(e)) throw;
    Omite(tabla, id.ToTextOrEmpty(), e);
  }
  return std::nullopt;
}

long Cuenta(platform::db::Connection& conexion, const std::string& seleccion) {
  platform::db::Recordset rs;
  rs.Open(seleccion, conexion, platform::db::adOpenStatic);
  const long n = rs.EOF() ? 0 : static_cast<long>(rs.Fields(0).ToInt64());
  CierraRecordset(rs);
  return n;
}

void DeshazTransaccion(platform::db::Connection& conexion) {
  try {
    conexion.Execute("ROLLBACK");
  } catch (const platform::Error&) {
    // The link is gone: the server drops the open transaction itself.
  }
}

void ReemplazoLocal(platform::db::Connection& conexion, const std::string& borrado,
                    const std::string& insercion) {
  EnTransaccion(conexion, [&] {
    conexion.Execute(borrado);
    conexion.Execute(insercion);
    return true;
  });
}

bool SinCambiosLocales(platform::db::Connection& conexion, const std::string& tabla,
                       const std::string& donde, const std::string& vigente) {
  const std::string cuenta = "SELECT COUNT(*) AS n FROM " + tabla + donde;
  const long todas = Cuenta(conexion, cuenta + " FOR UPDATE");
  return todas == 0 || Cuenta(conexion, cuenta + vigente) == todas;
}

bool ReemplazoLocal(platform::db::Connection& conexion, const std::string& tabla,
                    const std::string& donde, const std::string& vigente,
                    const std::string& insercion) {
  return EnTransaccion(conexion, [&] {
    if (!SinCambiosLocales(conexion, tabla, donde, vigente)) return false;
    conexion.Execute("DELETE FROM " + tabla + donde + vigente);
    conexion.Execute(insercion);
    return true;
  });
}

int32_t UltimoId(platform::db::Connection& local, const std::string& seleccion) {
  platform::db::Recordset rs;
  rs.Open(seleccion, local, platform::db::adOpenStatic);
  const int32_t ultimo =
      rs.EOF() || rs.Fields("ultimo_id").IsNull() ? 0 : rs.Fields("ultimo_id").ToInt32();
  CierraRecordset(rs);
  return ultimo;
}

void InsertaPorId(platform::db::Connection& local, const ListaJson& filas, const std::string& tabla,
                  const std::function<std::string(const ObjetoJson& fila)>& insercion) {
  struct FilaConId {
    int32_t id;
    const ObjetoJson* fila;
  };
  std::vector<FilaConId> orden;
  orden.reserve(static_cast<size_t>(filas.Count()));
  for (const ValorJson& valor : filas) {
    if (const std::string motivo = FilaMalFormada(valor); !motivo.empty()) {
      Omite(tabla, valor.EsObjeto() ? IdLeido(valor.Objeto().Item("id")) : "", motivo);
      continue;
    }
    const ObjetoJson& fila = valor.Objeto();
    try {
      const std::optional<int32_t> id = IdDescargado(fila.Item("id"));
      if (!id) {
        Omite(tabla, "", "la fila no tiene id");
        continue;
      }
      orden.push_back({*id, &fila});
    } catch (const platform::Error& e) {
      if (!NuncaPasara(e)) throw;
      Omite(tabla, IdLeido(fila.Item("id")), e);
    }
  }
  // Stable, so that rows of one id (which the local key refuses after the first) keep their order.
  std::stable_sort(orden.begin(), orden.end(),
                   [](const FilaConId& a, const FilaConId& b) { return a.id < b.id; });
  for (const FilaConId& f : orden) {
    Programa.EntreRegistros();
    try {
      local.Execute(insercion(*f.fila));
    } catch (const platform::Error& e) {
      if (!NuncaPasara(e)) throw;
      Omite(tabla, std::to_string(f.id), e);
    }
  }
}

const ValorJson& Respuesta(const std::optional<ValorJson>& respuesta) {
  if (!respuesta)
    throw platform::Error(platform::kErrObjectNotSet, "clsCloud",
                          "Variable de objeto o bloque With no establecida");
  return *respuesta;
}

long Cuenta(const std::optional<ValorJson>& respuesta) {
  const ValorJson& r = Respuesta(respuesta);
  if (r.EsLista()) return r.Lista().Count();
  if (r.EsObjeto()) return r.Objeto().Count();
  throw platform::Error(platform::kErrMemberNotSupported, "clsCloud",
                        "Object doesn't support this property or method");
}

ListaJson FilasCambiadas(RespuestaRemota seleccion, bool hay_locales,
                         const std::string& registros) {
  if (!seleccion.entregada) seleccion.respuesta.reset();
  if (seleccion.respuesta && seleccion.respuesta->EsLista()) return seleccion.respuesta->Lista();
  if (!hay_locales) return ListaJson();
  Respuesta(seleccion.respuesta);  // error 91 when there is none
  throw platform::Error(
      platform::kErrTypeMismatch, "clsCloud",
      "La selecci" + Ansi("ó") + "n de " + registros + " de la nube no es una lista");
}

bool BorradoConfirmado(const RespuestaRemota& respuesta) {
  if (!respuesta.entregada || !respuesta.respuesta || !respuesta.respuesta->EsLista()) return false;
  const ListaJson& lista = respuesta.respuesta->Lista();
  if (lista.Count() == 0) return false;
  const ValorJson& primero = lista.Item(1);
  return primero.EsTexto() && primero.Texto() == "delete-exito";
}

std::string SinCambiosDesde(const std::string& columna, const std::string& leida) {
  if (leida.empty()) return " AND " + columna + " IS NULL";
  return " AND " + columna + " = " + TextoSQL(leida);
}

std::string VersionLeida(const std::string& columna, const std::string* leida) {
  if (!leida) return " AND (modificado IS NULL OR modificado <> 1)";
  return " AND modificado = 1" + SinCambiosDesde(columna, *leida);
}

namespace {

// `columna` still holding `valor`, as the school's server compares them.
std::string Igual(const std::string& columna, const platform::db::Value& valor) {
  const std::string c = "`" + columna + "`";
  switch (valor.kind()) {
    case Kind::Empty:
    case Kind::Null:
      return c + " IS NULL";
    case Kind::Text:
      // Byte for byte, as the session reads the column: its collation would ignore case and
      // trailing blanks, which a mark must not. The column is taken in the session's character
      // set, whatever its own, so that it meets the very bytes that were read of it.
      return "CAST(CONVERT(" + c + " USING latin1) AS BINARY) = CAST(" + TextoSQL(valor.ToText()) +
             " AS BINARY)";
    case Kind::Date:
      return c + " = " + TextoSQL(TextoFecha(valor));
    default:
      return c + " = " + valor.ToText();
  }
}

}  // namespace

std::string ValoresDeFila(const platform::db::Recordset& leida,
                          const std::vector<std::string>& columnas) {
  std::string condicion;
  for (const std::string& columna : columnas)
    condicion += (condicion.empty() ? "(" : " AND ") + Igual(columna, leida.Fields(columna));
  return condicion.empty() ? "(1)" : condicion + ")";
}

std::string SinCambiosEn(const platform::db::Recordset& leida,
                         const std::vector<std::string>& columnas) {
  return " AND " + ValoresDeFila(leida, columnas);
}

std::string MismasFilas(const std::string& tabla, const std::string& donde,
                        const std::vector<std::string>& filas) {
  const std::string cuenta = "(SELECT COUNT(*) FROM " + tabla + donde;
  std::string condicion = " AND " + cuenta + ") = " + std::to_string(filas.size());
  // Each distinct row read, as often as it was read.
  std::vector<std::string> distintas = filas;
  std::sort(distintas.begin(), distintas.end());
  for (auto i = distintas.begin(); i != distintas.end();) {
    const auto fin = std::upper_bound(i, distintas.end(), *i);
    condicion += " AND " + cuenta + " AND " + *i + ") = " + std::to_string(fin - i);
    i = fin;
  }
  return condicion;
}

}  // namespace motor
