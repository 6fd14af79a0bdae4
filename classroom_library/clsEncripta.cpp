// The question-text members of the library's cipher and the conversion of the question bank.
#include "classroom_library/clsEncripta.h"

#include <set>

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

// The converted questions, so that a second run never enciphers a stored text once more.
constexpr const char* kConvertidas = "PreguntasConvertidas";

// One transaction on either kind of database; rolled back unless committed.
class Transaccion {
 public:
  Transaccion(Connection& conexion, bool mysql) : conexion_(conexion) {
    conexion_.Execute(mysql ? "START TRANSACTION" : "BEGIN TRANSACTION");
  }
  ~Transaccion() {
    if (abierta_) {
      try {
        conexion_.Execute("ROLLBACK");
      } catch (const platform::Error&) {
        // A lost link has rolled it back already.
      }
    }
  }
  void Confirma() {
    conexion_.Execute("COMMIT");
    abierta_ = false;
  }

 private:
  Connection& conexion_;
  bool abierta_ = true;
};

std::set<std::string> Convertidas(Connection& conexion) {
  std::set<std::string> ids;
  Recordset rs;
  for (Consulta(rs, conexion, kConvertidas, "", "IdCuestion"); !rs.EOF(); rs.MoveNext())
    ids.insert(rs.Fields("IdCuestion").ToText());
  CierraRecordset(rs);
  return ids;
}

}  // namespace

std::string clsEncripta::DesencriptaPregunta(const Value& Cadena) const { return Cadena.ToText(); }

std::string clsEncripta::EncriptaPregunta(const Value& Cadena) const {
  return EscapaTrozo(Encripta(Cadena.ToText()));
}

void clsEncripta::ConviertePreguntas() {
  ParConexion& par = ConexionPreguntas();
  par.Abre();
  Connection& conexion = par.conexion;
  clsEncripta& cifra = Encriptador();
  // Created outside the transaction: a MariaDB CREATE TABLE would commit it.
  conexion.Execute(std::string("CREATE TABLE IF NOT EXISTS ") + kConvertidas +
                   " (IdCuestion INT NOT NULL PRIMARY KEY)");
  Recordset lista;
  Consulta(lista, conexion, "PreguntasIdioma", "", "IdCuestion");
  lista.MoveFirst();  // an empty bank fails here, before anything is changed
  Transaccion transaccion(conexion, par.descriptor.Tipo == "MYSQL");
  const std::set<std::string> convertidas = Convertidas(conexion);
  for (; !lista.EOF(); lista.MoveNext()) {
    const std::string clave = lista.Fields("IdCuestion").ToText();
    if (convertidas.count(clave)) continue;
    Recordset fila;
    Consulta(fila, conexion, "PreguntasIdioma", "IdCuestion = " + clave);
    auto columna = [&](const char* nombre) {
      return "'" + cifra.EncriptaPregunta(fila.Fields(nombre)) + "'";
    };
    // Escaped texts hold no apostrophe, backslash or 0, so they stand between quotes as they are.
    std::string asignaciones = "Cuestion = " + columna("Cuestion");
    asignaciones += ",SolucionA = " + columna("SolucionA");
    asignaciones += ",SolucionB = " + columna("SolucionB");
    if (!fila.Fields("SolucionC").IsNull()) asignaciones += ",SolucionC = " + columna("SolucionC");
    if (!fila.Fields("SolucionD").IsNull()) asignaciones += ",SolucionD = " + columna("SolucionD");
    asignaciones += ",Explicacion = " + columna("Explicacion");
    CierraRecordset(fila);
    Actualiza(conexion, "PreguntasIdioma", asignaciones, "IdCuestion = " + clave);
    conexion.Execute(std::string("INSERT INTO ") + kConvertidas + " (IdCuestion) VALUES (" + clave +
                     ")");
  }
  transaccion.Confirma();
  CierraRecordset(lista);
  platform::ui::MsgBox("Terminado", platform::ui::vbInformation);
}

}  // namespace classroom_library
