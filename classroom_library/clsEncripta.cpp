// The question-text members of the library's cipher and the conversion of the question bank.
#include "classroom_library/clsEncripta.h"

#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "classroom_library/Anfitrion.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/db/Recordset.h"
#include "platform/trust/ExecutableCheck.h"
#include "platform/ui/FrontEnd.h"

using platform::db::Value;

namespace classroom_library {
namespace {

// The conversion's journal, one row per question: the key, copied from the bank so that it has
// the key column's own type and value; while Pendiente is 1, the stored texts that the question
// is being given; and once done, Huella, the digest of those texts. A question counts as done only
// while its texts still have that digest: a bank loaded again in plain text under the same keys
// is converted again. A question's row is written before its texts are rewritten, so a run never
// enciphers a question twice; a pending row is written into the bank again by the next run
// (writing the same texts twice changes nothing). This holds on every engine: the bank may be a
// MyISAM table, where no transaction can undo a rewritten row.
constexpr const char* kConvertidas = "PreguntasConvertidas";
// The rewritten columns; SolucionC and SolucionD only when the question has them.
constexpr const char* kColumnas[] = {"Cuestion",  "SolucionA", "SolucionB",
                                     "SolucionC", "SolucionD", "Explicacion"};
constexpr size_t kSolucionC = 3, kSolucionD = 4;

// The texts that a question's columns are given; an absent SolucionC or SolucionD stays Null.
using Textos = std::vector<std::optional<std::string>>;

// The digest of a question's texts, each column told apart from the next and a Null from a text.
std::string Huella(const Textos& textos) {
  std::string todo;
  for (const auto& t : textos)
    todo += t ? "T" + std::to_string(t->size()) + ":" + *t : std::string("N");
  return platform::trust::Digest(todo);
}

// The texts of the question's columns in a row of the bank.
Textos TextosDe(const Recordset& fila) {
  Textos textos;
  for (const char* c : kColumnas) {
    const Value& v = fila.Fields(c);
    textos.push_back(v.IsNull() ? std::nullopt : std::optional(v.ToText()));
  }
  return textos;
}

// The key as it goes into a statement: a text key between apostrophes (a bare '007' would compare
// as the number 7), a number bare.
std::string LiteralClave(const Value& clave) {
  return clave.kind() == Value::Kind::Text ? TextoSQL(clave.ToText()) : clave.ToText();
}

// The journal, made when missing. On MariaDB its key column is made from the bank's own (CREATE
// ... SELECT copies the type). A journal of an earlier version holds keys only, or no digests:
// the columns it lacks are added, and its done rows take the digest of the texts their
// questions hold now (see AdoptaHechas).
void CreaDiario(Connection& conexion, bool mysql) {
  std::string columnas = "Pendiente INT NOT NULL DEFAULT 0, Huella VARCHAR(64) NULL";
  for (const char* c : kColumnas) columnas += std::string(", ") + c + " LONGTEXT NULL";
  if (mysql) {
    conexion.Execute(
        std::string("CREATE TABLE IF NOT EXISTS ") + kConvertidas + " (" + columnas +
        ", PRIMARY KEY (IdCuestion)) SELECT IdCuestion FROM PreguntasIdioma WHERE 1 = 0");
  } else {
    // A column without type keeps each key as the bank stores it.
    conexion.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + kConvertidas +
                     " (IdCuestion NOT NULL PRIMARY KEY, " + columnas + ")");
  }
  AnadeColumna(conexion, kConvertidas, "Pendiente", "INT NOT NULL DEFAULT 0");
  AnadeColumna(conexion, kConvertidas, "Huella", "VARCHAR(64) NULL");
  for (const char* c : kColumnas) AnadeColumna(conexion, kConvertidas, c, "LONGTEXT NULL");
}

// Gives the question `clave` its stored texts and marks its journal row done with their digest.
void Reescribe(Connection& conexion, const std::string& clave, const Textos& textos) {
  std::string asignaciones, limpia = "Pendiente = 0, Huella = " + TextoSQL(Huella(textos));
  for (size_t i = 0; i < textos.size(); ++i) {
    limpia += std::string(",") + kColumnas[i] + " = NULL";
    if (!textos[i]) continue;
    if (!asignaciones.empty()) asignaciones += ",";
    asignaciones += std::string(kColumnas[i]) + " = " + TextoSQL(*textos[i]);
  }
  Actualiza(conexion, "PreguntasIdioma", asignaciones, "IdCuestion = " + clave);
  Actualiza(conexion, kConvertidas, limpia, "IdCuestion = " + clave);
}

// Finishes the questions that an earlier run left pending.
void TerminaPendientes(Connection& conexion) {
  Recordset pendientes;
  std::string campos = "IdCuestion";
  for (const char* c : kColumnas) campos += std::string(", ") + c;
  for (Consulta(pendientes, conexion, kConvertidas, "Pendiente = 1", campos); !pendientes.EOF();
       pendientes.MoveNext())
    Reescribe(conexion, LiteralClave(pendientes.Fields("IdCuestion")), TextosDe(pendientes));
  CierraRecordset(pendientes);
}

// A done row of an earlier version has no digest: its question was converted then, and the texts
// it holds now are taken for the ones that conversion gave.
void AdoptaHechas(Connection& conexion) {
  Recordset sin;
  for (Consulta(sin, conexion, kConvertidas, "Pendiente = 0 AND Huella IS NULL", "IdCuestion");
       !sin.EOF(); sin.MoveNext()) {
    const std::string clave = LiteralClave(sin.Fields("IdCuestion"));
    Recordset fila;
    if (Consulta(fila, conexion, "PreguntasIdioma", "IdCuestion = " + clave))
      Actualiza(conexion, kConvertidas, "Huella = " + TextoSQL(Huella(TextosDe(fila))),
                "IdCuestion = " + clave);
    CierraRecordset(fila);
  }
  CierraRecordset(sin);
}

// The digest of each question done, by key as it goes into a statement.
std::map<std::string, std::string> Hechas(Connection& conexion) {
  std::map<std::string, std::string> hechas;
  Recordset rs;
  for (Consulta(rs, conexion, kConvertidas, "Pendiente = 0", "IdCuestion, Huella"); !rs.EOF();
       rs.MoveNext())
    hechas[LiteralClave(rs.Fields("IdCuestion"))] = rs.Fields("Huella").ToText();
  CierraRecordset(rs);
  return hechas;
}

}  // namespace

std::string clsEncripta::DesencriptaPregunta(const Value& Cadena) const { return Cadena.ToText(); }

std::string clsEncripta::EncriptaPregunta(const Value& Cadena) const {
  return EscapaTrozo(Encripta(Cadena.ToText()));
}

void clsEncripta::ConviertePreguntas() {
  ParConexion& par = ConexionPreguntas();
  // Escaping makes a stored form longer than its text. A server without strict mode would keep
  // only the start of one that does not fit its column, with a warning, and the journal would
  // then lose the only whole copy: in strict mode the rewrite fails instead, and the question
  // keeps its text and its pending journal row.
  par.Abre(true);
  Connection& conexion = par.conexion;
  clsEncripta& cifra = Encriptador();
  Recordset lista;
  Consulta(lista, conexion, "PreguntasIdioma", "", "IdCuestion");
  lista.MoveFirst();  // an empty bank fails here, before anything is changed
  CreaDiario(conexion, par.descriptor.Tipo == "MYSQL");
  TerminaPendientes(conexion);
  AdoptaHechas(conexion);
  const std::map<std::string, std::string> hechas = Hechas(conexion);
  Recordset nuevas;
  Consulta(nuevas, conexion, "PreguntasIdioma", "", "IdCuestion");
  for (; !nuevas.EOF(); nuevas.MoveNext()) {
    const std::string clave = LiteralClave(nuevas.Fields("IdCuestion"));
    Recordset fila;
    Consulta(fila, conexion, "PreguntasIdioma", "IdCuestion = " + clave);
    // Done, and still holding the texts its conversion gave it.
    const auto hecha = hechas.find(clave);
    if (hecha != hechas.end() && hecha->second == Huella(TextosDe(fila))) {
      CierraRecordset(fila);
      continue;
    }
    Textos textos;
    for (size_t i = 0; i < std::size(kColumnas); ++i) {
      const Value& v = fila.Fields(kColumnas[i]);
      const bool opcional = i == kSolucionC || i == kSolucionD;  // a Null elsewhere raises 94
      textos.push_back(opcional && v.IsNull() ? std::nullopt
                                              : std::optional(cifra.EncriptaPregunta(v)));
    }
    CierraRecordset(fila);
    // The journal row first: from here on the question is never enciphered again, only given
    // these texts. A question whose texts changed since its conversion has a row already.
    std::string campos = "IdCuestion, Pendiente", valores = "IdCuestion, 1",
                pendiente = "Pendiente = 1, Huella = NULL";
    for (size_t i = 0; i < textos.size(); ++i) {
      const std::string valor = textos[i] ? TextoSQL(*textos[i]) : std::string("NULL");
      campos += std::string(", ") + kColumnas[i];
      valores += ", " + valor;
      pendiente += std::string(", ") + kColumnas[i] + " = " + valor;
    }
    if (hecha != hechas.end())
      Actualiza(conexion, kConvertidas, pendiente, "IdCuestion = " + clave);
    else
      conexion.Execute(std::string("INSERT INTO ") + kConvertidas + " (" + campos + ") SELECT " +
                       valores + " FROM PreguntasIdioma WHERE IdCuestion = " + clave);
    Reescribe(conexion, clave, textos);
  }
  CierraRecordset(nuevas);
  CierraRecordset(lista);
  platform::ui::MsgBox("Terminado", platform::ui::vbInformation);
}

}  // namespace classroom_library
