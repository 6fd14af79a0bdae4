// Rebuilding files from the rows of chunk tables.
#include "common/ArchivoTrozos.h"

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/db/Value.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"

namespace {

// A file being rebuilt from its pieces: a new file beside its path, put in place by Termina.
class ArchivoTrozos {
 public:
  ArchivoTrozos(const std::string& ruta, const TablaTrozos& tabla)
      : ruta_(ruta), tabla_(tabla), temporal_(ruta) {}

  // Appends the piece held in `cadena` (a Null raises the invalid-use-of-Null error 94). A piece
  // that would take the file past its bound is not written: the file is refused before it can
  // fill the disk.
  void Anade(const platform::db::Value& cadena) {
    const std::string trozo =
        tabla_.desescapa ? tabla_.desescapa(cadena.ToText()) : cadena.ToText();
    if (tabla_.tamanoMaximo != 0 && trozo.size() > tabla_.tamanoMaximo - escritos_)
      throw platform::Error(platform::kErrPathFileAccess, "LeeTrozos",
                            "El archivo " + platform::os::Utf8ToCp1252(ruta_) + " de la tabla " +
                                tabla_.tabla + " pasa de " + std::to_string(tabla_.tamanoMaximo) +
                                " bytes: no se reconstruye");
    temporal_.Write(trozo);
    escritos_ += trozo.size();
  }
  // Moves the complete file over its path.
  void Termina() { temporal_.Commit(); }

 private:
  const std::string& ruta_;
  const TablaTrozos& tabla_;
  platform::os::FileBeside temporal_;
  unsigned long long escritos_ = 0;  // bytes written so far
};

// Runs `lectura` on a new file and puts it in place; a failure leaves nothing beside `ruta`.
template <typename Lectura>
long Reconstruye(const TablaTrozos& tabla, const std::string& ruta, Lectura&& lectura) {
  ArchivoTrozos archivo(ruta, tabla);
  const long escritos = lectura(archivo);
  archivo.Termina();
  return escritos;
}

}  // namespace

long LeeTrozosPorLista(Connection& conexion, const TablaTrozos& tabla, const std::string& ruta,
                       const AvanceTrozos& avance) {
  Recordset lista;
  long escritos = 0;
  try {
    if (Consulta(lista, conexion, tabla.tabla, tabla.condicion, tabla.orden, tabla.orden)) {
      if (avance.alListar) avance.alListar(lista.RecordCount());
      escritos = Reconstruye(tabla, ruta, [&](ArchivoTrozos& archivo) {
        long n = 0;
        for (lista.MoveFirst(); !lista.EOF(); lista.MoveNext()) {
          const std::string valor = lista.Fields(tabla.orden).ToText();
          const std::string clave = tabla.orden + " = " + valor;
          Recordset trozo;
          if (tabla.sentenciaTrozo)
            trozo.Open(tabla.sentenciaTrozo(valor), conexion, platform::db::adOpenStatic);
          else
            Consulta(trozo, conexion, tabla.tabla,
                     tabla.condicion.empty() ? clave : tabla.condicion + " AND " + clave);
          // A piece that vanished since the listing raises 3021: the file would be incomplete.
          archivo.Anade(trozo.Fields("Cadena"));
          CierraRecordset(trozo);
          ++n;
          if (avance.trasTrozo) avance.trasTrozo();
        }
        return n;
      });
    }
  } catch (...) {
    if (lista.State() != platform::db::adStateClosed) lista.Close();
    throw;
  }
  CierraRecordset(lista);
  return escritos;
}

long LeeTrozosDeUnaConsulta(Connection& conexion, const TablaTrozos& tabla, const std::string& ruta,
                            const AvanceTrozos& avance) {
  Recordset rs;
  long escritos = 0;
  try {
    if (Consulta(rs, conexion, tabla.tabla, tabla.condicion, "", tabla.orden)) {
      if (avance.alListar) avance.alListar(rs.RecordCount());
      escritos = Reconstruye(tabla, ruta, [&](ArchivoTrozos& archivo) {
        long n = 0;
        for (; !rs.EOF(); rs.MoveNext(), ++n) {
          archivo.Anade(rs.Fields("Cadena"));
          if (avance.trasTrozo) avance.trasTrozo();
        }
        return n;
      });
    }
  } catch (...) {
    if (rs.State() != platform::db::adStateClosed) rs.Close();
    throw;
  }
  CierraRecordset(rs);
  return escritos;
}
