// Rebuilding files from the rows of chunk tables.
#include "common/ArchivoTrozos.h"

#include <errno.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"

namespace {

[[noreturn]] void ErrorFichero(const std::string& ruta, const std::string& motivo) {
  throw platform::Error(platform::kErrPathFileAccess, "ArchivoTrozos",
                        platform::os::Utf8ToCp1252(ruta) + ": " + motivo);
}

// A name beside `ruta` that no other rebuild of this process uses, nor likely one of another.
std::string NombreTemporal(const std::string& ruta) {
  static const unsigned sello = std::random_device()();
  static std::atomic<unsigned> contador{0};
  return ruta + "." + std::to_string(sello) + "-" + std::to_string(++contador) + ".parcial";
}

// Runs `lectura` on a new file; a failure removes the partial file when the table asks for it.
template <typename Lectura>
long Reconstruye(const TablaTrozos& tabla, const std::string& ruta, Lectura&& lectura) {
  const std::string destino = tabla.bajoNombreTemporal ? NombreTemporal(ruta) : ruta;
  ArchivoTrozos archivo(destino, tabla.desescapa);
  try {
    long escritos = lectura(archivo);
    archivo.Cierra();
    if (tabla.bajoNombreTemporal) {
      std::error_code ec;
      std::filesystem::rename(destino, ruta, ec);
      if (ec) ErrorFichero(ruta, ec.message());
    }
    return escritos;
  } catch (...) {
    if (tabla.quitaIncompleto || tabla.bajoNombreTemporal) archivo.Descarta();
    throw;
  }
}

}  // namespace

ArchivoTrozos::ArchivoTrozos(std::string ruta,
                             std::function<std::string(const std::string&)> desescapa)
    : ruta_(std::move(ruta)), desescapa_(std::move(desescapa)) {
  std::error_code ec;
  std::filesystem::remove(ruta_, ec);  // removes a link itself, never its target
  if (ec) ErrorFichero(ruta_, ec.message());
  // "x": exclusive creation, so a name that reappeared in between is not followed.
  file_ = std::fopen(ruta_.c_str(), "wbx");
  if (!file_) ErrorFichero(ruta_, std::strerror(errno));
}

ArchivoTrozos::~ArchivoTrozos() {
  if (file_) std::fclose(file_);
}

void ArchivoTrozos::Anade(const platform::db::Value& cadena) {
  std::string trozo = cadena.ToText();
  if (desescapa_) trozo = desescapa_(trozo);
  if (!file_) ErrorFichero(ruta_, "closed");
  if (!trozo.empty() && std::fwrite(trozo.data(), 1, trozo.size(), file_) != trozo.size())
    ErrorFichero(ruta_, std::strerror(errno));
}

void ArchivoTrozos::Cierra() {
  if (!file_) return;
  const bool fallo = std::ferror(file_) != 0;
  const bool cerrado = std::fclose(file_) == 0;
  file_ = nullptr;
  if (fallo || !cerrado) ErrorFichero(ruta_, "write failed");
}

void ArchivoTrozos::Descarta() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  std::filesystem::remove(ruta_, ec);
}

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
          const std::string clave = tabla.orden + " = " + lista.Fields(tabla.orden).ToText();
          Recordset trozo;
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
