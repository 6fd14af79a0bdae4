// The question-text members of the library's cipher and the conversion of the question bank.
#include "classroom_library/clsEncripta.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "classroom_library/Anfitrion.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/db/Recordset.h"
#include "platform/ui/FrontEnd.h"

using platform::db::Value;

namespace classroom_library {
namespace {

// The conversion's journal, one row per question: the key, copied from the bank so that it has
// the key column's own type and value, and, while Pendiente is 1, the stored texts that the
// question is being given. A question's row is written before its texts are rewritten, so a run
// never enciphers a question that has a row; a pending row is written into the bank again by the
// next run (writing the same texts twice changes nothing). This holds on every engine: the bank
// may be a MyISAM table, where no transaction can undo a rewritten row.
constexpr const char* kConvertidas = "PreguntasConvertidas";
// The rewritten columns; SolucionC and SolucionD only when the question has them.
constexpr const char* kColumnas[] = {"Cuestion",  "SolucionA", "SolucionB",
                                     "SolucionC", "SolucionD", "Explicacion"};
constexpr size_t kSolucionC = 3, kSolucionD = 4;

// The texts that a question's columns are given; an absent SolucionC or SolucionD stays Null.
using Textos = std::vector<std::optional<std::string>>;

// The key as it goes into a statement: a text key between apostrophes (a bare '007' would compare
// as the number 7), a number bare.
std::string LiteralClave(const Value& clave) {
  return clave.kind() == Value::Kind::Text ? TextoSQL(clave.ToText()) : clave.ToText();
}

// The journal, made when missing. On MariaDB its key column is made from the bank's own (CREATE
// ... SELECT copies the type). A journal of an earlier version holds keys only: the columns it
// lacks are added, its rows count as done.
void CreaDiario(Connection& conexion, bool mysql) {
  std::string columnas = "Pendiente INT NOT NULL DEFAULT 0";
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
  for (const char* c : kColumnas) AnadeColumna(conexion, kConvertidas, c, "LONGTEXT NULL");
}

// Gives the question `clave` its stored texts and marks its journal row done.
void Reescribe(Connection& conexion, const std::string& clave, const Textos& textos) {
  std::string asignaciones, limpia = "Pendiente = 0";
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
       pendientes.MoveNext()) {
    Textos textos;
    for (const char* c : kColumnas) {
      const Value& v = pendientes.Fields(c);
      textos.push_back(v.IsNull() ? std::nullopt : std::optional(v.ToText()));
    }
    Reescribe(conexion, LiteralClave(pendientes.Fields("IdCuestion")), textos);
  }
  CierraRecordset(pendientes);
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
  Recordset nuevas;
  Consulta(nuevas, conexion, "PreguntasIdioma",
           std::string("IdCuestion NOT IN (SELECT IdCuestion FROM ") + kConvertidas + ")",
           "IdCuestion");
  for (; !nuevas.EOF(); nuevas.MoveNext()) {
    const std::string clave = LiteralClave(nuevas.Fields("IdCuestion"));
    Recordset fila;
    Consulta(fila, conexion, "PreguntasIdioma", "IdCuestion = " + clave);
    Textos textos;
    for (size_t i = 0; i < std::size(kColumnas); ++i) {
      const Value& v = fila.Fields(kColumnas[i]);
      const bool opcional = i == kSolucionC || i == kSolucionD;  // a Null elsewhere raises 94
      textos.push_back(opcional && v.IsNull() ? std::nullopt
                                              : std::optional(cifra.EncriptaPregunta(v)));
    }
    CierraRecordset(fila);
    // The journal row first: from here on the question is never enciphered again, only given
    // these texts.
    std::string campos = "IdCuestion, Pendiente", valores = "IdCuestion, 1";
    for (size_t i = 0; i < textos.size(); ++i) {
      campos += std::string(", ") + kColumnas[i];
      valores += ", " + (textos[i] ? TextoSQL(*textos[i]) : std::string("NULL"));
    }
    conexion.Execute(std::string("INSERT INTO ") + kConvertidas + " (" + campos + ") SELECT " +
                     valores + " FROM PreguntasIdioma WHERE IdCuestion = " + clave);
    Reescribe(conexion, clave, textos);
  }
  CierraRecordset(nuevas);
  CierraRecordset(lista);
  platform::ui::MsgBox("Terminado", platform::ui::vbInformation);
}

}  // namespace classroom_library
