// The engine's test fixture: program-wide state reset and set for one school.
#include "tests/support/EngineFixture.h"

#include <cstdlib>
#include <filesystem>

#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "platform/os/Files.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "sync_engine/jsonBD.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

std::string FilaCompleta(const std::string& fila, const std::vector<std::string>& columnas) {
  std::string completa = fila.substr(0, fila.rfind('}'));
  for (const std::string& columna : columnas)
    if (fila.find("\"" + columna + "\":") == std::string::npos)
      completa += ",\"" + columna + "\":null";
  return completa + "}";
}

void ResetProgramState() {
  unsetenv("NUBALINK_SETTINGS");
  platform::os::SetProgramFolder("");
  AjustesPrograma() = Ajustes(EsquemaSincronizador());
  Programa = clsPrograma();
  ConfiguracionBD = clsConfiguracionBD();
  Cifrado = clsEncripta();
  if (ConexionAula.Conexion.State() == platform::db::adStateOpen) ConexionAula.Conexion.Close();
  ConexionAula.Descriptor = clsConexion();
  ContadorIntentosConexion = 0;
  clsConexion::FijaPolitica(nullptr);
  RegistroInicio.Cierra();
  RegistroCiclo.Cierra();
  // The whole engine object: its request settings and what it noted in this tick.
  Cloud = clsCloud();
  ClienteApi = jsonBD();
}

void SetProgramStateFor(School& school, const CloudSandbox& cloud) {
  ResetProgramState();
  platform::os::SetProgramFolder(school.Folder());
  AjustesPrograma().Carga(school.File("Nubalink.ini"));

  Programa.IdAutoescuela = kIdAutoescuela;
  Programa.IPConexion = School::ServerAddress();
  ConfiguracionBD.BaseDatos = school.Db("Aula");
  ConfiguracionBD.BaseDatosAlumnos = school.Db("Alumnos");
  ConfiguracionBD.BaseDatosNubalink = school.Db("nubalink");
  ConfiguracionBD.usuario = school.Account().User();
  ConfiguracionBD.Contraseña = school.Account().Password();
  Cifrado.Clave(AjustesPrograma().Valor("ClaveEncripta"));

  ConexionAula.Descriptor.BaseDatos = school.Db("Aula");
  ConexionAula.Descriptor.DireccionIP = School::ServerAddress();
  ConexionAula.Descriptor.usuario = school.Account().User();
  ConexionAula.Descriptor.Contraseña = school.Account().Password();
  ConexionAula.Descriptor.Tipo = "MYSQL";

  std::filesystem::create_directories(school.File("LOGS"));
  RegistroCiclo.Abre(school.File("LOGS/cloud_log"));
  Cloud.base_url = cloud.Address();
  Cloud.accion = AjustesPrograma().Valor("AccionWeb");
}

void EngineTest::SetUp() {
  NUBA_REQUIRE_SERVER();
  school_ = std::make_unique<School>();
  sandbox_ = CloudFor(*school_);
  SetProgramStateFor(*school_, *sandbox_);
}

void EngineTest::TearDown() {
  ResetProgramState();
  ftp_.reset();
}

FtpServer& EngineTest::ftp() { return ftp_ ? *ftp_ : StartFtp(); }

FtpServer& EngineTest::StartFtp(std::vector<std::string> switches) {
  ftp_.reset();
  ftp_ = std::make_unique<FtpServer>(std::move(switches));
  school_->settings["ServidorFTP"] = ftp_->Address();
  school_->settings["UsuarioFTP"] = FtpServer::kUser;
  school_->settings["ContraseñaFTP"] = FtpServer::kPassword;
  ReloadSettings();
  return *ftp_;
}

const std::string& EngineTest::StartTestBank() {
  test_bank_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Banco"});
  const std::string& name = test_bank_->Name("Banco");
  LoadSchema(SchemaPath("test"), name);
  test_bank_account_ = std::make_unique<TestAccount>(UniqueUser("banco"), "clave banco",
                                                     std::vector<std::string>{name});
  school_->settings["UsuarioCloudOnline"] = test_bank_account_->User();
  school_->settings["ContraseñaCloudOnline"] = test_bank_account_->Password();
  ReloadSettings();
  ConfiguracionBD.BaseDatosTest = name;
  return name;
}

void EngineTest::ReloadSettings() {
  school_->WriteSettings();
  AjustesPrograma().Carga(school_->File("Nubalink.ini"));
}

void EngineTest::Run(const std::string& db, const std::string& sql) {
  AdminExecute(sql, school_->Db(db));
}

Filas EngineTest::Query(const std::string& db, const std::string& sql) {
  return AdminQuery(sql, school_->Db(db));
}

std::string EngineTest::Log() const { return ReadFile(school_->File("LOGS/cloud_log")); }

bool EngineTest::Corre(void (clsCloud::*operacion)()) {
  try {
    (Cloud.*operacion)();
    return true;
  } catch (const platform::Error&) {
    return false;
  }
}

}  // namespace nuba_test
