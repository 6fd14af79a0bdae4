// Photos: a teacher's, a vehicle's and a vehicle's practice photos, rebuilt from their chunk rows
// in the school-side cloud database into a work file in the program folder and put on the photo FTP
// server in the school's folder; and the practice-photo rows of a vehicle re-sent to the cloud
// once all its photos are up.
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/ArchivoTrozos.h"
#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "common/cFTP.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/clsCloud.h"

using platform::db::Connection;
using platform::db::Recordset;

namespace {

constexpr int kIntentosConexion = 9;
constexpr int kIntentosCarpeta = 9;
// The server may not know the new file's size at once: it is asked at most this many times, a
// second apart (messages running), before the upload counts as unconfirmed.
constexpr int kConsultasTamano = 10;
constexpr int kIntentosPractico = 3;  // attempts per practice photo

// What tells one kind of photo from another.
struct TipoFoto {
  const char* tabla;     // the chunk table
  const char* archivo;   // the work file in the program folder
  const char* carpeta;   // the remote folder after the school id
  const char* prefijo;   // of the remote file name
  bool bombeaAntes;      // messages run before each connection and folder attempt
  bool cierraTrasFallo;  // a failed connection attempt is closed
  bool esperaTrasFallo;  // and followed by a one-second wait
};

constexpr TipoFoto kProfesor{
    "profesores_ficha_foto", "foto_profesor.jpg", "", "pro_", true, true, true};
constexpr TipoFoto kVehiculo{
    "vehiculos_ficha_foto", "foto_vehiculo.jpg", "/vehiculos", "vf_", false, true, false};
constexpr TipoFoto kPractico{"vehiculos_ficha_fotopracticos_foto",
                             "foto_vehiculo_practico.jpg",
                             "/vehiculos/practicos",
                             "vfp_",
                             false,
                             false,
                             false};

bool SoloDigitos(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Rebuilds the photo `id` into `archivo`; false when the photo has no chunk rows (the reader puts
// the file in place only once complete).
bool Reconstruye(const TipoFoto& tipo, const std::string& id, const std::string& archivo) {
  std::error_code ec;
  std::filesystem::remove(archivo, ec);  // an older photo never passes for this one
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  TablaTrozos tabla;
  tabla.tabla = tipo.tabla;
  tabla.orden = "id";
  tabla.condicion = "id_foto = " + id;
  const long trozos = LeeTrozosDeUnaConsulta(nubalink, tabla, archivo);
  descriptor.CierraConexion(nubalink);
  return trozos > 0;
}

// The folder the server reports, without a closing "/" (the root stays "/").
std::string SinBarraFinal(std::string carpeta) {
  while (carpeta.size() > 1 && carpeta.back() == '/') carpeta.pop_back();
  return carpeta;
}

// The server's own reply to the client's last failed command, or "" when the failure was the
// line's (no connection, a time-out): the client keeps a reply alone as its last error text.
std::string RespuestaDelServidor(const cFTP& ftp) {
  const std::string& texto = ftp.GetLastErrorMessage();
  const bool respuesta = texto.size() >= 3 && std::isdigit(static_cast<unsigned char>(texto[0])) &&
                         std::isdigit(static_cast<unsigned char>(texto[1])) &&
                         std::isdigit(static_cast<unsigned char>(texto[2]));
  return respuesta ? texto : "";
}

// A line of cloud_log about the photo server, which it names; none outside the cycles.
void AnotaServidorFtp(const std::string& texto) {
  if (RegistroCiclo.Abierto())
    RegistroCiclo.Escribe("Servidor FTP " + Imprimible(AjustesPrograma().Valor("ServidorFTP")) +
                          ": " + texto);
}

enum class Sesion { Abierta, Fallida, Rechazada };

// Logs in, trying again after a failure of the line or a transient refusal (4xx, a server not
// ready). A login the server refused for good (530: the account or its password) is not tried
// again: each try would meet the same answer, and servers hold every refusal for seconds.
Sesion Conecta(cFTP& ftp, const TipoFoto& tipo) {
  const Ajustes& a = AjustesPrograma();
  for (int intento = 0; intento < kIntentosConexion; ++intento) {
    if (tipo.bombeaAntes) {
      platform::ui::DoEvents();
      ftp.CloseConnection();
    }
    if (ftp.OpenConnection(a.Valor("ServidorFTP"), a.Valor("UsuarioFTP"),
                           a.Valor(platform::os::Ansi("ContraseñaFTP"))))
      return Sesion::Abierta;
    if (RespuestaDelServidor(ftp).compare(0, 3, "530") == 0) {
      ftp.CloseConnection();
      return Sesion::Rechazada;
    }
    if (tipo.cierraTrasFallo) ftp.CloseConnection();
    if (tipo.esperaTrasFallo) Espera(1);
  }
  return Sesion::Fallida;
}

// Changes into `carpeta` (relative to the login folder) and checks that the server is now there:
// the folder it reports must be that very folder, not merely contain its name.
bool CambiaCarpeta(cFTP& ftp, const TipoFoto& tipo, const std::string& carpeta) {
  std::string destino;
  for (int intento = 0; intento < kIntentosCarpeta; ++intento) {
    if (tipo.bombeaAntes) platform::ui::DoEvents();
    if (destino.empty()) {
      // The login folder, read once; the target is absolute, so a retry after a change that
      // went through does not descend a second time.
      const std::string inicio = SinBarraFinal(ftp.GetFTPDirectory());
      if (inicio.empty()) continue;
      destino = (inicio == "/" ? "" : inicio) + "/" + carpeta;
    }
    ftp.SetFTPDirectory(destino);
    if (SinBarraFinal(ftp.GetFTPDirectory()) == destino) return true;
  }
  return false;
}

// The size of the file on the server once the upload is over: asked again, a second apart,
// while the server cannot tell; -2 when it never could.
int32_t TamanoRemoto(cFTP& ftp, const std::string& nombre) {
  platform::ui::DoEvents();
  int32_t tamano = ftp.GetFTPFileSize(nombre);
  for (int consulta = 1; tamano == -2 && consulta < kConsultasTamano; ++consulta) {
    Espera(1);
    tamano = ftp.GetFTPFileSize(nombre);
  }
  return tamano;
}

// Puts the work file in place of the photo `nombre` of the current folder: it goes up under a
// temporary name beside it and replaces the photo only once the server holds all of it, in one
// rename, so the name always holds either the photo the server had or the whole new one. A
// failure removes the temporary file. The photo the server holds is never deleted to make room:
// on a server that will not rename over a file it stays, and the upload fails, with the server's
// reply in `rechazo`.
bool SubeEnSuSitio(cFTP& ftp, const std::string& archivo, int32_t longitud,
                   const std::string& nombre, std::string& rechazo) {
  const std::string temporal = nombre + ".subiendo";
  bool subida = ftp.FTPUploadFile(archivo, temporal) && TamanoRemoto(ftp, temporal) == longitud;
  if (subida && !ftp.RenameFTPFile(temporal, nombre)) {
    rechazo = RespuestaDelServidor(ftp);
    subida = false;
  }
  if (!subida) ftp.DeleteFTPFile(temporal);
  return subida;
}

bool SubeFoto(const TipoFoto& tipo, const std::string& id, int tiempo_espera_ms,
              FtpDelTick& del_tick) {
  try {
    // The server refused the login earlier in this tick: the photo waits, with its card's mark.
    if (del_tick.login_rechazado) return false;
    if (!SoloDigitos(id)) return false;  // a photo id is a number; nothing else enters the query
    const std::string escuela = std::to_string(Programa.IdAutoescuela);
    const std::string archivo = platform::os::ProgramFolder() + "/" + tipo.archivo;
    // A photo without pieces, or whose pieces are all empty, is not sent: an empty upload would
    // replace the photo the server holds. The card stays marked for a later cycle.
    if (!Reconstruye(tipo, id, archivo)) return false;
    const auto longitud = static_cast<int32_t>(std::filesystem::file_size(archivo));
    if (longitud == 0) return false;

    cFTP ftp;  // its session is closed on every way out, also by its destructor
    ftp.tiempo_espera_ms = tiempo_espera_ms;
    ftp.SetTransferBinary();
    const std::string nombre = tipo.prefijo + escuela + "_" + id + ".jpg";
    const Sesion sesion = Conecta(ftp, tipo);
    if (sesion == Sesion::Rechazada) {
      del_tick.login_rechazado = true;
      AnotaServidorFtp("inicio de sesi" + platform::os::Ansi("ó") + "n de " +
                       Imprimible(AjustesPrograma().Valor("UsuarioFTP")) + " rechazado (" +
                       Imprimible(RespuestaDelServidor(ftp), 120) +
                       "); las fotos esperan al siguiente ciclo");
      return false;
    }
    std::string rechazo;
    const bool subida = sesion == Sesion::Abierta &&
                        CambiaCarpeta(ftp, tipo, escuela + tipo.carpeta) &&
                        SubeEnSuSitio(ftp, archivo, longitud, nombre, rechazo);
    ftp.CloseConnection();
    if (!rechazo.empty() && !del_tick.renombre_avisado) {
      del_tick.renombre_avisado = true;
      AnotaServidorFtp("la foto " + nombre + " no se pone en su sitio (" +
                       Imprimible(rechazo, 120) + "); se conserva la anterior");
    }
    return subida;
  } catch (const std::exception&) {
    return false;  // the database, the work file: the photo waits for a later cycle
  }
}

// A number column as it enters a statement: NULL when it holds none.
std::string Numero(const platform::db::Value& valor) {
  if (valor.IsNull() || valor.IsEmpty()) return "NULL";
  return std::to_string(valor.ToInt32());
}

}  // namespace

bool clsCloud::subir_foto_profesor(const std::string& id) {
  return SubeFoto(kProfesor, id, tiempo_espera_ms, ftp_del_tick_);
}

bool clsCloud::subir_foto_vehiculo(const std::string& id) {
  return SubeFoto(kVehiculo, id, tiempo_espera_ms, ftp_del_tick_);
}

bool clsCloud::subir_foto_practico(const std::string& id) {
  return SubeFoto(kPractico, id, tiempo_espera_ms, ftp_del_tick_);
}

bool clsCloud::subir_fotos_practicos(int32_t id_vehiculo, motor::ParteReemplazo* filas) {
  OlvidaUltima();  // a failure below is read through SinRespuesta and DemasiadoGrande
  const std::string escuela = std::to_string(Programa.IdAutoescuela);
  const std::string tabla = "vehiculos_ficha_fotopracticos";
  const std::string donde =
      " WHERE id_vehiculo = " + std::to_string(id_vehiculo) + " AND id_autoescuela = " + escuela;
  clsConexion descriptor;
  Connection nubalink;
  motor::AbreNubalink(descriptor, nubalink);
  Recordset rs;
  rs.Open("SELECT * FROM " + tabla + donde, nubalink, platform::db::adOpenStatic);
  std::vector<int32_t> fotos;  // the photo of each row; 0 for none
  std::vector<std::string> inserciones;
  for (; !rs.EOF(); rs.MoveNext()) {
    const auto& foto = rs.Fields("id_foto");
    fotos.push_back(foto.IsNull() || foto.IsEmpty() ? 0 : foto.ToInt32());
    inserciones.push_back(
        "INSERT INTO vehiculos_ficha_fotopracticos(id_vehiculo, id_orden, id_foto, tipo, bytes, "
        "id_autoescuela) VALUES(" +
        std::to_string(id_vehiculo) + ", " + Numero(rs.Fields("id_orden")) + ", " + Numero(foto) +
        ", " + motor::Texto(rs.Fields("tipo")) + ", " + motor::Texto(rs.Fields("bytes")) + ", " +
        Numero(rs.Fields("id_autoescuela")) + ")");
  }
  CierraRecordset(rs);
  descriptor.CierraConexion(nubalink);
  if (inserciones.empty()) return true;
  // Rows that can never go up send no photo up either.
  const std::string id = std::to_string(id_vehiculo);
  if (motor::NoCabe(*this, inserciones, tabla, id)) return false;

  // Every photo goes up before the cloud's rows are replaced: a photo that fails leaves the
  // cloud's rows of the vehicle as they were.
  for (int32_t foto : fotos) {
    Programa.EntreRegistros();  // no cloud row of the vehicle has changed yet
    if (foto == 0) continue;
    bool subida = false;
    for (int intento = 0; intento < kIntentosPractico && !subida; ++intento)
      subida = subir_foto_practico(std::to_string(foto));
    if (!subida) return false;
  }

  if (filas) {
    *filas = {tabla, donde, inserciones};
    return true;
  }
  // The vehicle counts as sent only when the cloud took the DELETE and every row.
  return motor::ReemplazoRemoto(*this, {{tabla, donde, inserciones}}, tabla, id);
}
