// The window Sincronizador: start-up in its load event, the first activation, the unload.
#include "synchroniser/Sincronizador.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/SingleInstance.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/FrontEnd.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "program_state/Parada.h"
#include "sync_engine/clsCloud.h"
#include "sync_engine/jsonBD.h"

using platform::db::Connection;
using platform::db::Recordset;
using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

constexpr int16_t kEsperaServidor = 60;  // seconds between attempts to reach a server at start-up
constexpr int kSalidaFalloConfiguracion = 1;

// The lock that makes this the only running synchroniser of its folder; held until the end.
std::unique_ptr<platform::os::SingleInstance> instancia_unica;

std::string Carpeta() { return platform::os::ProgramFolder(); }

// A configuration fault that makes the work impossible: the critical message, and the end.
[[noreturn]] void FalloConfiguracion(const std::string& texto) {
  ui::MsgBox(texto, ui::vbCritical | ui::vbOKOnly);
  platform::os::EndProgram(kSalidaFalloConfiguracion);
}

std::string Ajuste(const std::string& clave_utf8) {
  return AjustesPrograma().Valor(Ansi(clave_utf8));
}

// The settings that start-up and the cycles cannot do without, checked before any work starts
// so that a missing one stops the program at once and not in the middle of a cycle.
void CompruebaAjustes(bool modo_quizbloc) {
  std::vector<std::string> necesarios = {Ansi("usuario"),
                                         Ansi("Contraseña"),
                                         Ansi("ServidorCentral"),
                                         Ansi("ContraseñaCentral"),
                                         Ansi("ContraseñaActualizaciones"),
                                         Ansi("ServidorCloudOnline"),
                                         Ansi("ContraseñaCloudOnline"),
                                         Ansi("ServidorWeb"),
                                         Ansi("ServidorFTP"),
                                         Ansi("ContraseñaFTP"),
                                         Ansi("ClaveEncripta")};
  if (modo_quizbloc) necesarios.push_back(Ansi("IPConexionQuizbloc"));
  const auto faltan = AjustesPrograma().Faltan(necesarios);
  if (!faltan.empty()) {
    try {
      AjustesPrograma().Valor(faltan.front());
    } catch (const platform::Error& e) {
      FalloConfiguracion(e.Description());
    }
  }
}

// The longest part of a server's reason for a refused connection that standard error shows: room
// for "Access denied for user '…'@'…' (using password: YES)" with long names.
constexpr size_t kLargoMotivoServidor = 200;

// Why a server at start-up was not reached, said on standard error and in the system log. The
// start-up log's line is the same for a wrong password, a server that is down and a CA file that
// does not verify the server; the server's own reason tells them apart. A reason is said once,
// and again only when it changes, so a minute's retries do not fill the journal.
class MotivoSinConexion {
 public:
  explicit MotivoSinConexion(std::string linea) : linea_(std::move(linea)) {}
  void Dice(const std::string& motivo) {
    if (dicho_ && motivo == ultimo_) return;
    dicho_ = true;
    ultimo_ = motivo;
    ui::ReportFault(linea_ + ": " + Imprimible(motivo, kLargoMotivoServidor));
  }

 private:
  std::string linea_;
  std::string ultimo_;
  bool dicho_ = false;
};

// Start-up steps that have no error handling of their own: an error is written with its number
// and text to `registro` (the start-up log, or the cycle log once that is closed) and start-up
// goes on; the next start tries again.
template <typename Paso>
void PasoInicio(Registro& registro, const char* referencia, Paso&& paso) {
  std::string texto;
  try {
    paso();
    return;
  } catch (const platform::Error& e) {
    texto = std::to_string(e.Number()) + " " + e.Description();
  } catch (const std::exception& e) {
    texto = e.what();
  }
  // A server's message may quote a row's values: shown printable, so it writes no line of its own.
  registro.Escribe(std::string(referencia) + ": Error " + Imprimible(texto, kLargoMensaje));
}

// Opens the two logs emptied, in the folder LOGS created when missing. A folder that cannot be
// written stops the program: it could not say why anything else fails. So does a LOGS that is a
// link: whoever made it would choose where the program writes, and removing it could undo an
// operator's choice, so it is said rather than followed or replaced.
void AbreRegistros() {
  const std::string carpeta = Carpeta() + "/LOGS";
  try {
    platform::os::MakeFolder(carpeta);
    RegistroCiclo.Abre(carpeta + "/cloud_log");
    RegistroInicio.Abre(carpeta + "/Inicio_Log");
  } catch (const std::exception& e) {
    // The platform's descriptions are Windows-1252 already; the library's own reasons are not.
    const std::string causa = dynamic_cast<const platform::Error*>(&e)
                                  ? static_cast<const platform::Error&>(e).Description()
                                  : Ansi(e.what());
    FalloConfiguracion("No se puede escribir en la carpeta de registros " + Ansi(carpeta) + ": " +
                       causa);
  }
}

// Ends a tick at once when a tick of the same kind is already running further up the stack:
// a slow service would otherwise nest one kind's ticks in its own message pumps without end.
class TickUnico {
 public:
  explicit TickUnico(bool& en_curso) : en_curso_(en_curso), propio_(!en_curso) { en_curso_ = true; }
  ~TickUnico() {
    if (propio_) en_curso_ = false;
  }
  TickUnico(const TickUnico&) = delete;
  TickUnico& operator=(const TickUnico&) = delete;
  bool Propio() const { return propio_; }

 private:
  bool& en_curso_;
  bool propio_;
};

}  // namespace

Sincronizador::Sincronizador()
    : timeCloud("timeCloud", 5000, [this] { timeCloud_Timer(); }),
      timeChat("timeChat", 2000, [this] { timeChat_Timer(); }),
      timeUsuarios("timeUsuarios", 5000, [this] { timeUsuarios_Timer(); }),
      TiempoTokenCloud("TiempoTokenCloud", 3000,
                       [this] { Latido(&clsPrograma::TokenMarcarTiempoCloud); }),
      TiempoTokenChat("TiempoTokenChat", 3000,
                      [this] { Latido(&clsPrograma::TokenMarcarTiempoChat); }),
      TiempoTokenUsuario("TiempoTokenUsuario", 3000,
                         [this] { Latido(&clsPrograma::TokenMarcarTiempoUsuario); }),
      BarraProgreso(this) {
  Caption = "Sincronizador";
  BarraProgreso.Visible = false;
  Programa.AsignaTemporizadores(&TiempoTokenCloud, &TiempoTokenChat, &TiempoTokenUsuario);
}

Sincronizador& frmSincronizador() {
  static Sincronizador formulario;
  return formulario;
}

void Sincronizador::Form_Load() {
  // 1. A second instance ends at once, before it touches the logs. It says so in one line on
  // standard error, naming the lock the running one holds, so that an operator who started it
  // by hand (or a supervisor's log) sees why nothing happened.
  // 0. A program folder that others could change is refused before anything is read from it
  // or written to it (escuela.mdb names the classroom server; Nubapatch starts from it).
  try {
    platform::os::CheckProgramFolder();
  } catch (const platform::Error& e) {
    FalloConfiguracion(e.Description());
  }
  instancia_unica.reset();
  instancia_unica = std::make_unique<platform::os::SingleInstance>(Carpeta(), "Nubalink");
  if (!instancia_unica->Acquired()) {
    std::cerr << "Nubalink ya está en marcha en esta carpeta (bloqueo " << instancia_unica->Path()
              << "); esta instancia termina\n";
    platform::os::EndProgram(0);
  }

  // 2. The two logs, emptied.
  AbreRegistros();

  // 3, 4. Version, caption and title.
  Programa.VersionSincronizador = kVersion;
  RegistroInicio.Escribe("Ref 0: Version " + Programa.VersionSincronizador);
  Caption += ", V: " + Programa.VersionSincronizador;
  ui::SetAppTitle(Programa.VersionSincronizador + " Nubalink");

  // The settings, read once before anything uses them.
  try {
    AjustesPrograma().Carga(AjustesPrograma().RutaFichero());
  } catch (const platform::Error& e) {
    FalloConfiguracion(Ansi("No se pueden leer los ajustes: ") + e.Description());
  }
  // A settings file that others can read is said once, here and on standard error; start-up
  // goes on.
  if (const std::string aviso = AjustesPrograma().AvisaSiLegible(); !aviso.empty())
    RegistroInicio.Escribe("Ref 10: " + aviso);
  // So is a key the program does not know: a misspelt one leaves its default in force.
  if (const std::string aviso = AjustesPrograma().AvisaClavesDesconocidas(); !aviso.empty())
    RegistroInicio.Escribe("Ref 11: " + aviso);
  const bool quizbloc = std::filesystem::exists(Carpeta() + "/onlybloc");
  CompruebaAjustes(quizbloc);
  try {
    ProgramaSupervisado();  // a value other than 0 or 1 stops the program here, not at a hand-over
  } catch (const platform::Error& e) {
    FalloConfiguracion(e.Description());
  }

  if (quizbloc) {
    // 5. Quiz-device mode: the classroom server and its account come from the settings.
    Programa.VersionSoloQuizbloc = true;
    Programa.IPConexion = Ajuste("IPConexionQuizbloc");
    ConfiguracionBD.BaseDatos = Ajuste("BaseDatos");
    ConfiguracionBD.BaseDatosAlumnos = Ajuste("BaseDatosAlumnos");
    ConfiguracionBD.BaseDatosNubalink = Ajuste("BaseDatosNubalink");
    ConfiguracionBD.usuario = Ajuste("usuario");
    ConfiguracionBD.Contraseña = Ajuste("Contraseña");
    ConfiguracionBD.BaseDatosTest = "V7_KVT_TEST";
  } else {
    // 6. Normal mode: the local Access database configures the installation.
    Connection access;
    ConectaAccessDSN(access, Carpeta() + "/escuela.mdb", "Escuel", "");
    for (const char* columna : {"password", "token"}) {
      try {
        access.Execute(std::string("ALTER TABLE TipoServidor ADD COLUMN ") + columna +
                       " TEXT(100)");
      } catch (const platform::Error&) {
        // The column exists already.
      }
    }
    Cifrado.Clave(Ajuste("ClaveEncripta"));
    Recordset rs;
    const bool fila = Consulta(rs, access, "TipoServidor");
    const auto& tipo = fila ? rs.Fields("Tipo") : platform::db::Value();
    if (!fila || !tipo.IsNumeric() || tipo.ToDouble() <= 0)
      FalloConfiguracion(Ansi("Ejecute primero el archivo de configuración"));
    Programa.IPConexion = rs.Fields("Ruta").ToTextOrEmpty();
    if (!rs.Fields("token").IsNull()) Programa.token_api = rs.Fields("token").ToText();
    if (!rs.Fields("password").IsNull()) Programa.password_api = rs.Fields("password").ToText();
    CierraRecordset(rs);

    // 7.
    ConfiguracionBD.BaseDatos = Ajuste("BaseDatos");
    ConfiguracionBD.BaseDatosAlumnos = Ajuste("BaseDatosAlumnos");
    ConfiguracionBD.BaseDatosNubalink = Ajuste("BaseDatosNubalink");
    ConfiguracionBD.Contraseña = Ajuste("Contraseña");
    ConfiguracionBD.usuario = Ajuste("usuario");
    ConfiguracionBD.BaseDatosTest = Ajuste("BaseDatosTest");
  }

  // 8. The classroom connection pair.
  ConexionAula.Descriptor.BaseDatos = ConfiguracionBD.BaseDatos;
  ConexionAula.Descriptor.DireccionIP = Programa.IPConexion;
  ConexionAula.Descriptor.usuario = ConfiguracionBD.usuario;
  ConexionAula.Descriptor.Contraseña = ConfiguracionBD.Contraseña;
  ConexionAula.Descriptor.Tipo = "MYSQL";

  // 9. Wait for the classroom server.
  {
    Connection sonda;
    const std::string linea = "Ref 2: NO he conectado a aula " + Imprimible(Programa.IPConexion);
    MotivoSinConexion motivo(Imprimible(linea, kLargoMotivoServidor));
    std::string causa;
    while (!ConectaMySQL(sonda, ConfiguracionBD.BaseDatos, Programa.IPConexion,
                         ConfiguracionBD.usuario, ConfiguracionBD.Contraseña, "", &causa)) {
      RegistroInicio.Escribe(linea);
      motivo.Dice(causa);
      Espera(kEsperaServidor);
    }
    RegistroInicio.Escribe("Ref 1: He conectado a aula " + Imprimible(Programa.IPConexion));

    // 10. The token tables.
    PasoInicio(RegistroInicio, "Ref 5", [&] {
      for (const char* tabla : {"token_cloud", "token_chat", "token_usuario"})
        sonda.Execute(std::string("CREATE TABLE IF NOT EXISTS `") + tabla + "` (" +
                      "`state` int(6) NOT NULL," + "`state_down` varchar(255) NOT NULL," +
                      "`time_token` bigint(20)" + ")");
    });
    if (sonda.State() == platform::db::adStateOpen) sonda.Close();
  }

  // 11. The school.
  PasoInicio(RegistroInicio, "Ref 6", [&] { CargaDatosAutoescuela(); });

  // 12. Wait for the central server.
  Connection central;
  const std::string id = std::to_string(Programa.IdAutoescuela);
  {
    // The central server is a setting, so the standard error line names it.
    MotivoSinConexion motivo("Ref 4: NO tengo internet " + id + " (" +
                             Imprimible(Ajuste("ServidorCentral"), kLargoMotivoServidor) + ")");
    std::string causa;
    for (;;) {
      if (central.State() == platform::db::adStateOpen) central.Close();
      if (ConectaMySQL(central, Ajuste("BaseDatosCentral"), Ajuste("ServidorCentral"),
                       Ajuste("UsuarioCentral"), Ajuste("ContraseñaCentral"),
                       AjustesPrograma().BuscaRuta("CertificadosCAMySQL").value_or(""), &causa))
        break;
      RegistroInicio.Escribe("Ref 4: NO tengo internet " + id);
      motivo.Dice(causa);
      Espera(kEsperaServidor);
    }
  }

  // 13. The school's central row, its web server and province, and the statistics.
  PasoInicio(RegistroInicio, "Ref 7", [&] {
    Recordset rs;
    if (Consulta(rs, central, "DatosAutoescuela", "IdAutoescuela = " + id)) {
      Programa.ServidorAsignadoWEB =
          ValorCampo(central, "servidores", "ip",
                     "id = " + rs.Fields("servidor_asociado_web").ToTextOrEmpty());
      Programa.IdProvinciaMapa = rs.Fields("IdProvinciaMapa").ToInt16();
      SubeEstadisticas();
    }
    CierraRecordset(rs);
  });

  // 14, 15.
  // The web server's name is the central database's: shown as outside text is.
  RegistroInicio.Escribe("Ref 3: Tengo internet " + id + ", " +
                         Imprimible(Programa.ServidorAsignadoWEB) + ", " +
                         std::to_string(Programa.IdProvinciaMapa));
  RegistroInicio.Cierra();
  if (central.State() == platform::db::adStateOpen) central.Close();

  // 16. A different published version hands over to the updater, which ends this program.
  // The start-up log is closed by now: errors of the last two steps go to the cycle log.
  PasoInicio(RegistroCiclo, "Ref 8", [] { Programa.CompruebaActualizacion(); });

  // 17. Release the tokens left stale by an instance that ended without releasing them.
  PasoInicio(RegistroCiclo, "Ref 9", [] {
    Programa.ConsultaTokenCloud();
    Programa.ConsultaTokenChat();
    Programa.ConsultaTokenUsuario();
  });
}

void Sincronizador::Form_Activate() {
  if (Cargado) return;
  ClienteApi.base_url = AjustesPrograma().Busca("ServidorApi").value_or("");
  Cloud.base_url = Ajuste("ServidorWeb");
  Cloud.accion = Ajuste("AccionWeb");
  timeCloud.SetEnabled(true);
  timeChat.SetEnabled(true);
  timeUsuarios.SetEnabled(true);
  Cargado = true;
  Hide();
}

void Sincronizador::Form_Unload() {
  // A closing window starts no cycle: each release pumps messages, and a cycle timer that fell
  // due then would take its token again right after the release and leave it held.
  for (platform::ui::Timer* ciclo : {&timeCloud, &timeChat, &timeUsuarios})
    ciclo->SetEnabled(false);
  Programa.token_cloud(0);
  Programa.token_chat(0);
  Programa.token_usuario(0);
}

void Sincronizador::CargaDatosAutoescuela() {
  Cifrado.Clave(Ajuste("ClaveEncripta"));
  ConexionAula.Descriptor.AbreConexion(ConexionAula.Conexion);
  Recordset rs;
  if (Consulta(rs, ConexionAula.Conexion, "ConfiguraParametros")) {
    // A school id that is Null or no number leaves 0, as no row does: no school of the cloud has
    // it, so the cycles find no school and move nothing.
    const auto& idioma = rs.Fields("idioma");
    if (idioma.IsNumeric()) Programa.IdAutoescuela = idioma.ToInt32();
  }
  CierraRecordset(rs);
  ConexionAula.Descriptor.CierraConexion(ConexionAula.Conexion);
}

void Sincronizador::SubeEstadisticas() {
  clsConexion descriptor;
  descriptor.BaseDatos = ConfiguracionBD.BaseDatosAlumnos;
  descriptor.DireccionIP = Programa.IPConexion;
  descriptor.Contraseña = ConfiguracionBD.Contraseña;
  descriptor.usuario = ConfiguracionBD.usuario;
  descriptor.Tipo = "MYSQL";
  Connection alumnos;
  descriptor.AbreConexion(alumnos);
  AnadeColumna(alumnos, "AlumnosQV", "e", "int(3) NOT NULL default '0'");

  Recordset rs;
  rs.Open(
      "SELECT A.DNI, A.Permiso, T.Fecha FROM AlumnosQV A, TESTAlumno T WHERE A.e = 0 AND "
      "A.DNI = T.DNI ORDER BY T.DNI, T.Fecha",
      alumnos, platform::db::adOpenStatic);
  std::string tuplas, reportados, anterior;
  for (; !rs.EOF(); rs.MoveNext()) {
    const std::string dni = rs.Fields("DNI").ToTextOrEmpty();
    if (dni == anterior) continue;
    anterior = dni;
    tuplas += std::string(tuplas.empty() ? "" : ",") + "(" +
              std::to_string(Programa.IdAutoescuela) + ", " + rs.Fields("Fecha").ToText() +
              ", 30600, " + TextoSQL(rs.Fields("Permiso").ToTextOrEmpty()) + ", 0, " +
              std::to_string(Programa.IdProvinciaMapa) + ", 0, '')";
    reportados += std::string(reportados.empty() ? "" : ", ") + TextoSQL(dni);
  }
  if (!tuplas.empty()) {
    Connection central;
    if (ConectaMySQL(central, Ajuste("BaseDatosCentral"), Ajuste("ServidorCentral"),
                     Ajuste("UsuarioCentral"), Ajuste("ContraseñaCentral"),
                     AjustesPrograma().BuscaRuta("CertificadosCAMySQL").value_or(""))) {
      central.Execute(
          "INSERT INTO Estadistica1 (IdAutoescuela, Fecha, Hora, Permiso, Edad, IdProvinciaMapa, "
          "sexo, email) VALUES " +
          tuplas);
      // Only the students reported now are marked: one without a test keeps waiting for it.
      Actualiza(alumnos, "AlumnosQV", "e = 1", "e = 0 AND DNI IN (" + reportados + ")");
    }
    if (central.State() == platform::db::adStateOpen) central.Close();
  }
  CierraRecordset(rs);
  descriptor.CierraConexion(alumnos);
}

bool Sincronizador::CompruebaConexionCloud() {
  bool abierta = false;
  {
    Connection conexion;
    try {
      conexion.ConnectionString =
          CadenaMySQL(Programa.IPConexion, ConfiguracionBD.BaseDatosNubalink,
                      ConfiguracionBD.usuario, ConfiguracionBD.Contraseña);
      conexion.Open("", "");
    } catch (const platform::Error&) {
    }
    abierta = conexion.State() == platform::db::adStateOpen;
    if (abierta) conexion.Close();
  }
  if (!abierta) return false;
  try {
    return Cloud.comprobarBaseDatos();
  } catch (const platform::Error&) {
    return true;  // an error inside the school check does not stop the tick
  }
}

void Sincronizador::Ciclo(const DefinicionCiclo& ciclo) {
  const TickUnico unico(ciclo_en_curso_[ciclo.indice]);
  if (!unico.Propio()) return;
  // After a stop no cycle starts: the program ends once the ticks in progress have ended.
  if (platform::os::StopRequested()) return;
  try {
    if (!CompruebaConexionCloud()) return;
    if ((Programa.*ciclo.consulta)() == 1) return;
  } catch (const std::exception&) {
    return;  // before the token is taken an error ends the tick and touches nothing
  }
  frmSincronizandoQuizbloc.Left = 0;
  frmSincronizandoQuizbloc.Top = 0;
  frmSincronizandoQuizbloc.Visible = true;
  frmSincronizandoQuizbloc.ZOrder();
  bool tomado = false;
  try {
    ui::DoEvents();
    if (ciclo.linea_antes) RegistroCiclo.Escribe(ciclo.linea_antes);
    const int16_t uno = 1;
    for (size_t i = 0; i < ciclo.operaciones.size(); ++i) {
      // Each operation is a record of the cycle: a stop ends the cycle before the next one.
      Programa.EntreRegistros();
      if (i == 0) {
        // Taking the token is the cycle's first token write; a computer that lost the race for
        // it leaves the cycle to the winner.
        tomado = (Programa.*ciclo.toma)();
        if (!tomado) break;
      } else {
        (Programa.*ciclo.escribe)(uno);
      }
      (Cloud.*ciclo.operaciones[i])();
      (Programa.*ciclo.escribe)(uno);
    }
    if (tomado && ciclo.linea_despues) RegistroCiclo.Escribe(ciclo.linea_despues);
  } catch (const Parada& parada) {
    EscribeSinFallo(parada.Description());
  } catch (const std::exception& e) {
    AnotaError(e);
  }
  frmSincronizandoQuizbloc.Visible = false;
  if (!tomado) return;
  try {
    const int16_t cero = 0;
    (Programa.*ciclo.escribe)(cero);
  } catch (const std::exception& e) {
    // The classroom server is gone: the token is freed once its heartbeat is 300 seconds old.
    AnotaError(e);
  }
}

void Sincronizador::Latido(void (clsPrograma::*latido)()) {
  // A heartbeat that cannot reach the classroom server is only recorded: the next one, or the
  // cycle's next token write, tries again. Left to propagate it would end the cycle it runs
  // nested in, or, outside a cycle (after a release that failed), the whole program.
  try {
    (Programa.*latido)();
  } catch (const std::exception& e) {
    AnotaError(e);
  }
}

void Sincronizador::AnotaError(const std::exception& e) {
  std::string texto = e.what();
  if (const auto* error = dynamic_cast<const platform::Error*>(&e))
    texto = std::to_string(error->Number()) + " " + error->Description();
  EscribeSinFallo("Error: " + Imprimible(texto, kLargoMensaje));
}

void Sincronizador::EscribeSinFallo(const std::string& linea) {
  try {
    RegistroCiclo.Escribe(linea);
  } catch (const std::exception&) {
  }
}

void Sincronizador::timeCloud_Timer() {
  static const DefinicionCiclo ciclo{
      0,
      &clsPrograma::ConsultaTokenCloud,
      &clsPrograma::TomaTokenCloud,
      &clsPrograma::token_cloud,
      "Iniciando ciclo",
      "Cerrando ciclo",
      {&clsCloud::subir_autoescuelas, &clsCloud::subir_profesores, &clsCloud::bajar_practicas,
       &clsCloud::sincronizar_vehiculos, &clsCloud::sincronizar_encuestas,
       &clsCloud::sincronizar_test}};
  Ciclo(ciclo);
}

void Sincronizador::timeChat_Timer() {
  static const DefinicionCiclo ciclo{1,
                                     &clsPrograma::ConsultaTokenChat,
                                     &clsPrograma::TomaTokenChat,
                                     &clsPrograma::token_chat,
                                     nullptr,
                                     nullptr,
                                     {&clsCloud::sincronizar_chats}};
  Ciclo(ciclo);
}

void Sincronizador::timeUsuarios_Timer() {
  static const DefinicionCiclo ciclo{2,
                                     &clsPrograma::ConsultaTokenUsuario,
                                     &clsPrograma::TomaTokenUsuario,
                                     &clsPrograma::token_usuario,
                                     "Iniciando ciclo usuario",
                                     "Cerrando ciclo usuario",
                                     {&clsCloud::sincronizar_usuarios}};
  Ciclo(ciclo);
}
