// Syllabus queries, media viewing, wrapped media files and slide downloads of clsTemario.
#include "classroom_library/clsTemario.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "classroom_library/ArchivosMedios.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "classroom_library/clsPrograma.h"
#include "common/ArchivoTrozos.h"
#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"

namespace classroom_library {
namespace {

namespace fs = std::filesystem;
namespace ui = platform::ui;
using platform::db::Value;
using platform::os::Ansi;

constexpr long kBloque = 10000;  // the prefix block, and the size of every copied block
// The block count of the copies is a 16-bit number: sources must stay below 32768 blocks.
constexpr uintmax_t kMayorFuente = 32768ull * kBloque;
constexpr long kInicioPrefijo = 19;  // the prefix block starts at the 20th byte of "ulmo"

// The longest item number; a longer IndiceVideo is a slide video's relative path.
constexpr size_t kMaxNumeroItem = 14;

const char kCarpetaLaminas[] = "/RecursosQV/Laminas";

// An item or slide number goes into a statement only as a whole number in plain decimal form.
bool EsNumeroEntero(const std::string& texto) {
  size_t i = (!texto.empty() && texto[0] == '-') ? 1 : 0;
  if (i == texto.size()) return false;
  for (; i < texto.size(); ++i)
    if (texto[i] < '0' || texto[i] > '9') return false;
  return true;
}

int16_t Siguiente(int16_t contador) {
  if (contador == INT16_MAX)
    throw platform::Error(platform::kErrOverflow, "clsTemario", "Desbordamiento");
  return static_cast<int16_t>(contador + 1);
}

// A file opened for the copies, closed on every way out.
struct Fichero {
  std::FILE* f = nullptr;
  ~Fichero() {
    if (f) std::fclose(f);
  }
};

[[noreturn]] void ErrorFichero(const std::string& ruta, const char* motivo, long numero) {
  throw platform::Error(numero, "clsTemario", platform::os::Utf8ToCp1252(ruta) + ": " + motivo);
}

// Opens `ruta` for reading and gives its size, refusing a source of 32768 blocks or more.
void AbreFuente(Fichero& fuente, const std::string& ruta, uintmax_t& tamaño) {
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec))
    ErrorFichero(ruta, "File not found", platform::kErrFileNotFound);
  fuente.f = std::fopen(ruta.c_str(), "rb");
  if (!fuente.f) ErrorFichero(ruta, "cannot be read", platform::kErrPathFileAccess);
  tamaño = fs::file_size(ruta, ec);
  if (ec) ErrorFichero(ruta, "cannot be read", platform::kErrPathFileAccess);
  if (tamaño >= kMayorFuente) ErrorFichero(ruta, "Desbordamiento", platform::kErrOverflow);
}

// The prefix block: 10000 bytes of "ulmo" from its 20th byte, zeros for what it lacks.
std::string BloquePrefijo() {
  std::string prefijo(kBloque, '\0');
  Fichero ulmo;
  ulmo.f = std::fopen(RutaPrograma("/ulmo").c_str(), "rb");
  if (ulmo.f && std::fseek(ulmo.f, kInicioPrefijo, SEEK_SET) == 0)
    std::fread(prefijo.data(), 1, prefijo.size(), ulmo.f);
  return prefijo;
}

// A temporary media file of the program folder: stem "/kasedinev" or "/kasedinep" and number.
std::string Temporal(const char* raiz, int numero) {
  return RutaPrograma(raiz + std::to_string(numero));
}

// The classroom server's share "\\RutaIP\videos", mounted under the share root.
std::string CarpetaCompartida() {
  return platform::os::Cp1252ToUtf8(AjusteBiblioteca("RaizCompartidos")) + "/" +
         NombreSeguro(ProgramaCliente().RutaIP, "RutaIP") + "/videos";
}

// Re-dimensions `matriz` to (0 To filas, 0 To columnas), every cell empty.
void Redimensiona(MatrizValores& matriz, long filas, int columnas) {
  matriz.assign(static_cast<size_t>(filas) + 1,
                std::vector<Value>(static_cast<size_t>(columnas) + 1));
}

}  // namespace

int16_t clsTemario::TemariosAsignados(MatrizValores& MatrizTemariosAsignados) {
  ParConexion& asignaciones = ConexionAsignaciones();
  asignaciones.Abre();
  const std::string dni = AlumnoActual().DNI();
  Recordset rs;
  int16_t resultado = 0;
  if (Consulta(rs, asignaciones.conexion, "TemariosAsignados", "DNI = " + TextoSQL(dni))) {
    rs.MoveFirst();
    const long n = rs.RecordCount();
    if (n > INT16_MAX)
      throw platform::Error(platform::kErrOverflow, "TemariosAsignados", "Desbordamiento");
    if (n == 1) {
      AlumnoActual().SetTemario(rs.Fields("IdTemario"));
    } else {
      Redimensiona(MatrizTemariosAsignados, n, 2);
      ParConexion& temarios = ConexionTemarios();
      temarios.Abre();
      for (long i = 1; !rs.EOF(); rs.MoveNext(), ++i) {
        const Value& id = rs.Fields("IdTemario");
        MatrizTemariosAsignados[i][2] = id;
        MatrizTemariosAsignados[i][1] = Value::Text(
            ValorCampo(temarios.conexion, "temario", "Encabezado", "IdTemario = " + id.ToText()));
      }
      temarios.Cierra();
    }
    resultado = static_cast<int16_t>(n);
  }
  CierraRecordset(rs);
  asignaciones.Cierra();
  return resultado;
}

void clsTemario::TemarioTemas(int32_t IdTemario, MatrizValores& MatrizTemas) {
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  const std::string id = std::to_string(IdTemario);
  Recordset rs;
  rs.Open("SELECT Encabezado FROM temario WHERE IdTemario = " + id, temarios.conexion);
  if (!rs.EOF()) Encabezado = rs.Fields("Encabezado").ToText();  // Null raises 94
  CierraRecordset(rs);
  rs.Open("SELECT IdTema, Tema FROM temario_temas WHERE IdTemario = " + id + " ORDER BY IdOrden",
          temarios.conexion);
  if (!rs.EOF()) {
    Redimensiona(MatrizTemas, rs.RecordCount(), 2);
    for (long i = 1; !rs.EOF(); rs.MoveNext(), ++i) {
      MatrizTemas[i][1] = rs.Fields("Tema");
      MatrizTemas[i][2] = rs.Fields("IdTema");
    }
  }
  CierraRecordset(rs);
  temarios.Cierra();
}

void clsTemario::TemarioSubTemas(int32_t IdTema, MatrizValores& MatrizSubtema) {
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  Recordset rs;
  rs.Open("SELECT IdSubtema, Subtema FROM temario_subtemas WHERE Eliminado = 0 AND IdTema = " +
              std::to_string(IdTema) + " ORDER BY IdOrden",
          temarios.conexion);
  if (!rs.EOF()) {
    Redimensiona(MatrizSubtema, rs.RecordCount(), 3);
    for (long i = 1; !rs.EOF(); rs.MoveNext(), ++i) {
      MatrizSubtema[i][1] = rs.Fields("Subtema");
      MatrizSubtema[i][2] = rs.Fields("IdSubtema");
      MatrizSubtema[i][3] = Value::Integer(IdTema);
    }
  }
  CierraRecordset(rs);
  temarios.Cierra();
}

void clsTemario::Lamina_Carga(ListaValores& MatrizLaminas) {
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  Recordset rs;
  if (Consulta(rs, temarios.conexion, "temario_subtemas_laminas",
               "IdIdioma = " + std::to_string(IdiomaLamina) + " AND IdSubtema = " +
                   std::to_string(IndiceLaminaActual) + " ORDER BY IdOrden")) {
    MatrizLaminas.assign(static_cast<size_t>(rs.RecordCount()) + 1, Value());
    for (size_t i = 1; !rs.EOF(); rs.MoveNext(), ++i) MatrizLaminas[i] = rs.Fields("IdLamina");
  }
  CierraRecordset(rs);
  temarios.Cierra();
}

void clsTemario::VideoLamina_Elimina() {
  for (int i = 1; i <= ContadorArchivo; ++i)
    for (const char* raiz : {"/kasedinev", "/kasedinep"}) try {
        BorraArchivo(Temporal(raiz, i));
      } catch (const platform::Error&) {
        // a file still in use stays; the next clean-up tries again
      }
  ContadorArchivo = 0;
}

bool clsTemario::BuscaMedio(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion,
                            bool SoloTema, bool audio) {
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  if (IndiceVideo.size() > kMaxNumeroItem) {
    // A slide video: "Video_TemariosQV\" or "Video_ExplicacionesQV\" and the reference.
    const bool deTemario = IndiceVideo.compare(0, 14, "Video_Temarios") == 0;
    const size_t prefijo = deTemario ? 17 : 22;
    if (IndiceVideo.size() < prefijo)
      throw platform::Error(platform::kErrInvalidProcedureCall, "clsTemario",
                            "Llamada a procedimiento o argumento no v\341lidos");
    ReferenciaMedio = IndiceVideo.substr(prefijo);
    ExplicacionLamina = !deTemario;
    VentanaVideo().SetDeLamina("SI");
    temarios.Cierra();
    return true;
  }
  VentanaVideo().SetDeLamina("NO");
  std::string tabla, clave, columna;
  if (Explicacion) {
    tabla = audio ? "temario_audioexplicacion" : "temario_videoexplicacion";
    clave = " AND IdCuestion = ";
    columna = "Cadena";
  } else {
    tabla = SoloTema ? "temario_temas_video" : "temario_subtemas_video";
    clave = SoloTema ? " AND IdTema = " : " AND IdSubtema = ";
    columna = "IdReferenciaVideo";
  }
  bool encontrado = false;
  if (EsNumeroEntero(IndiceVideo)) {
    Recordset rs;
    if (Consulta(rs, temarios.conexion, tabla,
                 "IdIdioma = " + std::to_string(Idioma) + clave + IndiceVideo)) {
      ReferenciaMedio = rs.Fields(columna).ToText();
      SegundosVideo = rs.Fields("Segundos").ToInt32();
      encontrado = true;
    }
    CierraRecordset(rs);
  }
  temarios.Cierra();
  return encontrado;
}

bool clsTemario::Video_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion,
                           bool SoloTema, const std::string& Pregunta, const std::string& Respuesta,
                           ControlImagen* Fotografia) {
  const bool encontrado = BuscaMedio(IndiceVideo, Idioma, Explicacion, SoloTema, false);
  if (encontrado) {
    Temarios& gestor = GestorTemarios();
    gestor.SetContadorArchivo(gestor.ContadorArchivo() + 1);
    VentanaMedios& ventana = VentanaVideo();
    const bool deLamina = ventana.DeLamina() == "SI";
    const bool explicacion = deLamina ? ExplicacionLamina : Explicacion;
    VideoVerReferencia = explicacion ? Descargador().DescargaVideoExplicacion(ReferenciaMedio)
                                     : Descargador().DescargaVideoTemarios(ReferenciaMedio);
    ventana.SetVideoExplicacion(deLamina ? false : Explicacion);
    if (!VideoVerReferencia.empty() && ExisteArchivo(VideoVerReferencia)) {
      VentanaReproductor& reproductor = Reproductor();
      reproductor.Show();
      reproductor.ZOrder(0);
      ui::DoEvents();
      Espera(1);
      ventana.Show();
      reproductor.ZOrder(0);
      ui::DoEvents();
      return encontrado;
    }
  }
  GestorTemarios().MP3_Ver(IndiceVideo, Idioma, Explicacion, SoloTema, Pregunta, Respuesta,
                           Fotografia);
  return encontrado;
}

bool clsTemario::MP3_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion,
                         bool SoloTema, const std::string& Pregunta, const std::string& Respuesta,
                         ControlImagen* Fotografia) {
  const bool encontrado = BuscaMedio(IndiceVideo, Idioma, Explicacion, SoloTema, true);
  if (!encontrado) {
    ui::MsgBox("No dispone de video", ui::vbExclamation | ui::vbOKOnly);
    return false;
  }
  Temarios& gestor = GestorTemarios();
  gestor.SetContadorArchivo(gestor.ContadorArchivo() + 1);
  VideoVerReferencia = Descargador().DescargaAudioExplicacion(ReferenciaMedio);
  VentanaMedios& ventana = VentanaVideo();
  ventana.SetVideoExplicacion(ventana.DeLamina() == "SI" ? false : Explicacion);
  if (VideoVerReferencia.empty() || !ExisteArchivo(VideoVerReferencia)) {
    ui::MsgBox("No dispone de video", ui::vbExclamation | ui::vbOKOnly);
    VideoVerReferencia = "";
    return true;
  }
  VentanaReproductor& reproductor = Reproductor();
  reproductor.SetFormato("MP3");
  reproductor.Show();
  reproductor.ZOrder(0);
  ui::DoEvents();
  Espera(1);
  ventana.Show();
  if (Fotografia) ventana.Foto().SetPicture(Fotografia->Picture());
  ventana.lblPregunta().Caption = Pregunta;
  ventana.lblSolucion().Caption = Respuesta;
  reproductor.ZOrder(0);
  ui::DoEvents();
  return true;
}

bool clsTemario::Lamina_Ver(int32_t IndiceLamina, int16_t Idioma) {
  IdiomaLamina = Idioma;
  IndiceLaminaActual = IndiceLamina;
  Ventana& visor = VisorLaminas();
  visor.Show();
  visor.ZOrder(0);
  return true;
}

bool clsTemario::DesencriptaArchivo(const std::string& archivoOrigen, const std::string& Tipo,
                                    const std::string& IndiceArchivo) {
  VideoCargado = false;
  if (Tipo == "Video" && !IndiceArchivo.empty()) {  // without a name there is nothing to bring
    const std::string nombre = NombreSeguro(IndiceArchivo, "DesencriptaArchivo");
    const bool deTemario = archivoOrigen.find("Temario") != std::string::npos;
    const std::string local = RutaPrograma(deTemario ? "/RecursosQV/Video_Temarios/"
                                                     : "/RecursosQV/Video_Explicaciones/") +
                              nombre;
    if (!ExisteArchivo(local)) {
      const std::string compartida =
          CarpetaCompartida() + (deTemario ? "/Video_TemariosQV/" : "/Video_ExplicacionesQV/") +
          nombre;
      if (ExisteArchivo(compartida)) CopiaEnSitio(compartida, local);
      if (deTemario && ExisteArchivo(compartida + ".flv")) {
        VentanaProgreso& carga = VentanaCarga();
        carga.Show();
        carga.ZOrder(0);
        ui::DoEvents();
        CopiaEnSitio(compartida + ".flv", local + ".flv");
        EncriptaArchivo(local + ".flv", local);
        BorraArchivo(local + ".flv");
      }
    }
  }

  Fichero fuente;
  uintmax_t tamaño = 0;
  AbreFuente(fuente, archivoOrigen, tamaño);

  ContadorArchivo = Siguiente(ContadorArchivo);
  for (int i = 1; i < ContadorArchivo; ++i) {
    BorraArchivo(Temporal("/kasedinev", i));
    BorraArchivo(Temporal("/kasedinep", i));
  }
  const char* raiz = Tipo == "Publicidad" ? "/kasedinep" : Tipo == "Video" ? "/kasedinev" : nullptr;
  if (!raiz)
    throw platform::Error(platform::kErrBadFileNumber, "DesencriptaArchivo",
                          "Nombre o n\372mero de archivo incorrecto");
  // A number left by an earlier run is skipped, never overwritten.
  while (ExisteArchivo(Temporal(raiz, ContadorArchivo)))
    ContadorArchivo = Siguiente(ContadorArchivo);
  // Written beside its name and put there once complete: the host never plays part of a file,
  // and a failed write (a full disk) leaves nothing under the number.
  platform::os::FileBeside destino(Temporal(raiz, ContadorArchivo));
  // What follows the prefix block is the media; a source shorter than the block holds none.
  if (tamaño > static_cast<uintmax_t>(kBloque))
    CopiaBloques(fuente.f, kBloque, destino, archivoOrigen, [] { ui::DoEvents(); });
  ui::DoEvents();
  destino.Commit();
  VentanaCarga().Unload();
  return true;
}

void clsTemario::Video_Seleccionado(int32_t /*IdVideo*/) {
  Ventana& visor = VisorLaminas();
  visor.Show();
  visor.ZOrder(0);
  Video_Ver("1", 1, false, false, "", "", nullptr);
}

void clsTemario::BuscaLaminaVideoAsociado(const Value& Lamina, ControlImagen& Boton) {
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  const std::string numero = Lamina.ToTextOrEmpty();
  Recordset rs;
  bool conVideo = false;
  if (EsNumeroEntero(numero)) {
    conVideo = Consulta(rs, temarios.conexion, "temario_laminas_video", "IdLamina = " + numero);
    if (conVideo)
      Boton.SetTag(rs.Fields("Tipo").ToTextOrEmpty() + ",,," +
                   rs.Fields("IdReferencia").ToTextOrEmpty());
    CierraRecordset(rs);
  }
  Boton.SetVisible(conVideo);
  temarios.Cierra();
}

std::string clsTemario::EncriptaArchivo(const std::string& archivoOrigen,
                                        const std::string& archivoDestino) {
  const std::string prefijo = BloquePrefijo();
  Fichero fuente;
  uintmax_t tamaño = 0;
  AbreFuente(fuente, archivoOrigen, tamaño);  // before the destination is touched
  // Written beside the destination and put in place only once complete.
  platform::os::FileBeside temporal(archivoDestino);
  temporal.Write(prefijo);
  CopiaBloques(fuente.f, 0, temporal, archivoOrigen);
  temporal.Commit();
  return archivoDestino;
}

void clsTemario::CargaLamina(int32_t IndiceLamina) {
  const std::string carpeta = RutaPrograma(kCarpetaLaminas);
  std::error_code ec;
  if (!fs::is_directory(carpeta, ec) && !fs::create_directory(carpeta, ec)) {
    // A disk without room for the folder is no missing path: the host must tell them apart.
    const bool lleno = ec == std::errc::no_space_on_device;
    throw platform::Error(
        lleno ? platform::kErrDiskFull : platform::kErrPathNotFound, "CargaLamina",
        platform::os::Utf8ToCp1252(carpeta) + (lleno ? ": Disk full" : ": Path not found"));
  }
  const std::string ruta = carpeta + "/" + std::to_string(IndiceLamina);
  if (ExisteArchivo(ruta)) return;
  ParConexion& temarios = ConexionTemarios();
  temarios.Abre();
  TablaTrozos tabla;
  tabla.tabla = "laminas_qv";
  tabla.condicion = "IdLamina = " + std::to_string(IndiceLamina);
  tabla.desescapa = DesescapaTrozo;
  LeeTrozosDeUnaConsulta(temarios.conexion, tabla, ruta);
  temarios.Cierra();
}

}  // namespace classroom_library
