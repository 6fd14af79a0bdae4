// Module SQL: building, running and reading simple statements on a caller's connection.
#include "common/SQL.h"

#include <optional>

#include "common/ProgramVariant.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Process.h"
#include "platform/ui/FrontEnd.h"

using platform::Error;
using platform::db::QuoteConnectionValue;
using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

// How often Inserta runs a statement again after the lost-connection message before it gives up.
// Each retry follows the user's closing of the message, so a person decides the pace.
constexpr int kReintentosConexionPerdida = 3;

// Exit status of a program that ends because its local database cannot be opened.
constexpr int kSalidaFalloConfiguracion = 1;

std::string Clausula(const std::string& palabra, const std::string& texto) {
  return EsBlanco(texto) ? "" : palabra + texto;
}

// Reopens a connection from its own connection string, so that a retry after a lost link can
// succeed once the server is back. Errors are left to the retried statement to report.
void Reabre(Connection& conexion) {
  try {
    if (conexion.State() == platform::db::adStateOpen) conexion.Close();
    conexion.Open();
  } catch (const Error&) {
  }
}

}  // namespace

bool EsBlanco(const std::string& texto) {
  return texto.find_first_not_of(' ') == std::string::npos;
}

std::string Recorta(const std::string& texto) {
  const auto first = texto.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return texto.substr(first, texto.find_last_not_of(' ') - first + 1);
}

void ConectaAccessDSN(Connection& conexion, const std::string& rutaMdb, const std::string& dsn,
                      const std::string& contraseña) {
  try {
    platform::db::RegisterDataSource(dsn, "Microsoft Access Driver (*.mdb)",
                                     "DBQ=" + QuoteConnectionValue(rutaMdb));
    conexion.ConnectionString =
        "PWD= " + QuoteConnectionValue(contraseña) + ";DSN=" + QuoteConnectionValue(dsn);
    conexion.Open();
    conexion.CursorLocation = platform::db::adUseClient;
  } catch (const Error&) {
    ui::MsgBox(Ansi("No podrá seguir ejecutando su aplicación, ") + rutaMdb, ui::vbCritical);
    platform::os::EndProgram(kSalidaFalloConfiguracion);
  }
}

std::string CadenaMySQL(const std::string& servidor, const std::string& baseDatos,
                        const std::string& usuario, const std::string& contraseña,
                        const std::string& certificadosCA, bool estricta) {
  // Every value is quoted, so that none (an address read from data, a password with ";") can end
  // its piece and add or change a key. The option word 16427 is the sum of the driver's flags 1,
  // 2, 8, 32 and 16384.
  std::string cadena = "DRIVER={MySQL ODBC 3.51 Driver};SERVER=" + QuoteConnectionValue(servidor) +
                       ";DATABASE=" + QuoteConnectionValue(baseDatos) +
                       ";UID=" + QuoteConnectionValue(usuario) +
                       ";PWD=" + QuoteConnectionValue(contraseña) + ";OPTION=16427";
  if (!certificadosCA.empty()) cadena += ";SSLCA=" + QuoteConnectionValue(certificadosCA);
  if (estricta)
    cadena += ";INITSTMT=" +
              QuoteConnectionValue(std::string("SET SESSION sql_mode = '") + kModoEstricto + "'");
  return cadena;
}

bool ConectaMySQL(Connection& conexion, const std::string& baseDatos, const std::string& servidor,
                  const std::string& usuario, const std::string& contraseña,
                  const std::string& certificadosCA, std::string* motivo) {
  try {
    conexion.ConnectionString =
        CadenaMySQL(servidor, baseDatos, usuario, contraseña, certificadosCA);
    conexion.CursorLocation = platform::db::adUseClient;
    conexion.Open();
    return true;
  } catch (const Error& e) {
    if (motivo) *motivo = e.Description();
    return false;
  }
}

bool Consulta(Recordset& rs, Connection& conexion, const std::string& tabla,
              const std::string& condicion, const std::string& campos, const std::string& orden,
              const std::string& grupo) {
  rs.Source = "SELECT " + (EsBlanco(campos) ? std::string("*") : campos) + " FROM " + tabla +
              Clausula(" WHERE ", condicion) + Clausula(" GROUP BY ", grupo) +
              Clausula(" ORDER BY ", orden);
  rs.Open(rs.Source, conexion, platform::db::adOpenStatic);
  return !(rs.BOF() && rs.EOF());
}

void CierraRecordset(Recordset& rs) {
  if (CurrentProgramVariant() == ProgramVariant::Updater ||
      rs.State() != platform::db::adStateClosed)
    rs.Close();
  rs = Recordset();
}

namespace {

// Inserta's work, for both of its forms: False with the failing attempt's error in `error`. With
// `yaEscrita`, a repeat after a lost link first asks whether the statement ran before the link
// went; an error of that look other than the link still being gone is the insert's failure.
bool InsertaConIntentos(const std::string& tabla, const std::vector<std::string>& campos,
                        const std::vector<std::string>& valores, Connection& conexion,
                        const std::string& dsn, const std::function<bool()>* yaEscrita,
                        std::optional<Error>& error) {
  std::string columnas, lista;
  for (size_t i = 0; i < campos.size(); ++i) {
    if (i >= valores.size()) {  // a column without a value: the list cannot be built
      error.emplace(platform::kErrSubscriptOutOfRange, "Inserta",
                    "La columna " + campos[i] + " no tiene valor");
      return false;
    }
    columnas += (i ? ", " : "") + campos[i];
    lista += (i ? ", " : "") + ValorSentencia(valores[i]);
  }
  const std::string sql = "INSERT INTO " + tabla + " (" + columnas + ") VALUES (" + lista + ")";

  int reintentos = 0;
  bool perdida = false;  // the link was lost: a closed connection now means it could not reopen
  bool reabierta_por_dsn = false;
  for (;;) {
    try {
      conexion.Execute(sql);
      return true;
    } catch (const Error& e) {
      error = e;
      if (e.Number() == platform::kErrObjectClosed && !perdida) {
        if (EsBlanco(dsn)) {
          ui::MsgBox("Error,falta la DSN en la llamada a la funcion");
          return false;
        }
        // The caller named the data source its connection belongs to: open it there once more.
        if (reabierta_por_dsn) return false;
        reabierta_por_dsn = true;
        conexion.ConnectionString = "DSN=" + QuoteConnectionValue(dsn);
        Reabre(conexion);
      } else if (e.Number() == platform::kErrProviderFailure ||
                 e.Number() == platform::kErrObjectClosed) {
        perdida = true;
        ui::MsgBox(Ansi("Rodalvia Campus ha perdido la conexión con el servidor, AVISE A SU "
                        "PROFESOR/A"),
                   ui::vbCritical);
        if (reintentos++ == kReintentosConexionPerdida) return false;
        Reabre(conexion);
        // The server may have run the statement before the link went: then it is not run again.
        // A look that finds the link still gone leaves it to the repeat, which counts as a retry.
        if (yaEscrita) {
          try {
            if ((*yaEscrita)()) return true;
          } catch (const Error& fallo) {
            if (fallo.Number() != platform::kErrProviderFailure &&
                fallo.Number() != platform::kErrObjectClosed) {
              error = fallo;
              return false;
            }
          }
        }
      } else {
        return false;
      }
    }
  }
}

}  // namespace

bool Inserta(const std::string& tabla, const std::vector<std::string>& campos,
             const std::vector<std::string>& valores, Connection& conexion,
             const std::string& aviso, const std::string& dsn) {
  std::optional<Error> error;
  if (!InsertaConIntentos(tabla, campos, valores, conexion, dsn, nullptr, error)) return false;
  if (!EsBlanco(aviso)) ui::MsgBox(aviso, ui::vbOKOnly);
  return true;
}

void InsertaUnaVez(const std::string& tabla, const std::vector<std::string>& campos,
                   const std::vector<std::string>& valores, Connection& conexion,
                   const std::function<bool()>& yaEscrita) {
  std::optional<Error> error;
  if (!InsertaConIntentos(tabla, campos, valores, conexion, "", &yaEscrita, error)) throw *error;
}

std::string ValorSentencia(const std::string& valor) {
  return !valor.empty() && valor[0] == '\'' ? EscapaMySQL(valor) : valor;
}

std::string EscapaMySQL(const std::string& texto) {
  if (texto.size() < 2) return texto;
  std::string r;
  r.reserve(texto.size() + 8);
  r.push_back(texto.front());
  for (size_t i = 1; i + 1 < texto.size(); ++i) {
    const char c = texto[i];
    if (c == '\0')
      r += "\\0";
    else if (c == '\'')
      r += "\\'";
    else if (c == '\\')
      r += "\\\\";
    else
      r.push_back(c);
  }
  r.push_back(texto.back());
  return r;
}

std::string TextoSQL(const std::string& valor) {
  std::string entre;
  entre.reserve(valor.size() + 2);
  entre.push_back('\'');
  entre += valor;
  entre.push_back('\'');
  return EscapaMySQL(entre);
}

bool Actualiza(Connection& conexion, const std::string& tabla, const std::string& asignaciones,
               const std::string& condicion, const std::string& aviso) {
  conexion.Execute("UPDATE " + tabla + " SET " + asignaciones + Clausula(" WHERE ", condicion));
  if (!EsBlanco(aviso)) {
    const bool actualizador = CurrentProgramVariant() == ProgramVariant::Updater;
    ui::MsgBox(aviso, ui::vbOKOnly, actualizador ? "Rodalvia Campus" : "");
  }
  return true;
}

int32_t MaximoCampo(Connection& conexion, const std::string& tabla, const std::string& campo,
                    const std::string& condicion) {
  try {
    Recordset rs;
    rs.Open("SELECT MAX(" + campo + ") AS Maximo FROM " + tabla + Clausula(" WHERE ", condicion),
            conexion, platform::db::adOpenStatic);
    int32_t maximo = 0;
    if (!rs.EOF()) {
      const auto& v = rs.Fields("Maximo");
      if (v.IsNumeric() && v.ToDouble() >= 0) maximo = v.ToInt32();
    }
    rs.Close();
    return maximo;
  } catch (const Error&) {
    return 0;
  }
}

std::string ValorCampo(Connection& conexion, const std::string& tabla, const std::string& campo,
                       const std::string& condicion) {
  Recordset rs;
  std::string valor;
  if (Consulta(rs, conexion, tabla, condicion, campo)) {
    const auto& v = rs.Fields(0);
    if (!v.IsNull() && !EsBlanco(v.ToText())) valor = v.ToText();
  }
  CierraRecordset(rs);
  return valor;
}

void AnadeColumna(Connection& conexion, const std::string& tabla, const std::string& columna,
                  const std::string& tipo) {
  try {
    conexion.Execute("ALTER TABLE " + tabla + " ADD COLUMN " + columna + " " + tipo);
  } catch (const Error&) {
    // The column is usually there already; nothing else is asked of this routine.
  }
}
