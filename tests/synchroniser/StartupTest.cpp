// Start-up of the synchroniser, run in-process on the manual clock against a school on the real
// test server: the load sequence in both modes, its logs, its waits for the servers, the school's
// configuration and the statistics upload, the first activation and the unload.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "synchroniser/Sincronizador.h"
#include "tests/support/School.h"
#include "tests/support/Scoped.h"
#include "tests/synchroniser/ArranquePruebas.h"

using namespace nuba_test;
using namespace std::chrono;
using platform::os::Ansi;
namespace ui = platform::ui;

namespace {

class Startup : public ::testing::Test {
 protected:
  Startup() : clock_(ui::LocalTimePoint(2026, 12, 16, 9, 0, 0)) {}

  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    PreparaArranque(*school_);  // fresh program state for each start
    Central("INSERT INTO DatosAutoescuela VALUES (7, 3, 28)");
    Central("INSERT INTO servidores VALUES (3, 'web3.example')");
  }
  void TearDown() override {
    RegistroInicio.Cierra();
    RegistroCiclo.Cierra();
    platform::os::SetProgramFolder("");
  }

  void Aula(const std::string& sql) { AdminExecute(sql, school_->Db("Aula")); }
  void Alumnos(const std::string& sql) { AdminExecute(sql, school_->Db("Alumnos")); }
  void Central(const std::string& sql) { AdminExecute(sql, school_->Db("Central")); }
  std::string Log(const std::string& name) { return ReadFile(school_->File("LOGS/" + name)); }
  seconds Elapsed() const { return duration_cast<seconds>(clock_.clock.Now() - start_); }

  // Runs the load event; true when it ended the program instead of returning.
  bool Load(Sincronizador& form) {
    try {
      form.Load();
      return false;
    } catch (const ProgramEnded&) {
      return true;
    }
  }

  ScopedManualClock clock_;
  ui::TimePoint start_ = clock_.clock.Now();
  ScopedScriptedFrontEnd ui_;
  ScopedEndProgramThrows end_;
  std::unique_ptr<School> school_;
};

// How often `part` occurs in `text`.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++count;
  return count;
}

}  // namespace

TEST_F(Startup, NormalModeReadsTheInstallationAndReachesBothServers) {
  Sincronizador form;
  ASSERT_FALSE(Load(form));
  const std::string address = School::ServerAddress();
  EXPECT_EQ(Log("Inicio_Log"), "Ref 0: Version 1.0.6\r\nRef 1: He conectado a aula " + address +
                                   "\r\nRef 3: Tengo internet 7, web3.example, 28\r\n");
  EXPECT_EQ(Log("cloud_log"), "");
  EXPECT_EQ(form.Caption, "Sincronizador, V: 1.0.6");
  EXPECT_EQ(ui::AppTitle(), "1.0.6 Nubalink");
  EXPECT_EQ(Programa.IPConexion, address);
  EXPECT_EQ(Programa.IdAutoescuela, 7);
  EXPECT_EQ(Programa.ServidorAsignadoWEB, "web3.example");
  EXPECT_EQ(Programa.IdProvinciaMapa, 28);
  EXPECT_EQ(ConfiguracionBD.BaseDatosTest, "KVT_Test");
  EXPECT_FALSE(Programa.VersionSoloQuizbloc);
  EXPECT_EQ(ConexionAula.Descriptor.DireccionIP, address);
  EXPECT_EQ(ConexionAula.Descriptor.Tipo, "MYSQL");
  // The token tables exist, and no timer runs before the first activation.
  EXPECT_EQ(AdminQuery("SHOW TABLES LIKE 'token\\_%'", school_->Db("Aula")).size(), 3u);
  EXPECT_FALSE(form.timeCloud.Enabled());
  EXPECT_EQ(Elapsed().count(), 1);  // the update check's one-second wait
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(Startup, EachStartEmptiesBothLogsAndLeavesThemToTheProgramsUser) {
  std::filesystem::create_directories(school_->File("LOGS"));
  WriteFile(school_->File("LOGS/cloud_log"), "old cycle line\r\n");
  WriteFile(school_->File("LOGS/Inicio_Log"), "Ref 9: from an earlier run\r\n");
  chmod(school_->File("LOGS/Inicio_Log").c_str(), 0644);
  const mode_t umask_before = umask(022);
  Sincronizador form;
  const bool ended = Load(form);
  umask(umask_before);
  ASSERT_FALSE(ended);
  EXPECT_EQ(Log("cloud_log"), "");
  EXPECT_EQ(Log("Inicio_Log").rfind("Ref 0: Version 1.0.6\r\n", 0), 0u);
  EXPECT_EQ(Log("Inicio_Log").find("Ref 9"), std::string::npos);
  for (const char* log : {"LOGS/cloud_log", "LOGS/Inicio_Log"}) {
    struct stat st;
    ASSERT_EQ(stat(school_->File(log).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << log;
  }
}

TEST_F(Startup, ASettingsFileThatOthersCanReadIsSaidOnceAndStartUpGoesOn) {
  chmod(school_->File("Nubalink.ini").c_str(), 0644);
  Sincronizador form;
  testing::internal::CaptureStderr();
  const bool ended = Load(form);
  const std::string dicho = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(ended);
  const std::string aviso =
      "Aviso: otros usuarios pueden leer el archivo de ajustes " + school_->File("Nubalink.ini");
  const std::string log = Log("Inicio_Log");
  const size_t linea = log.find("\r\nRef 10: " + Ansi(aviso));
  EXPECT_NE(linea, std::string::npos) << log;
  EXPECT_EQ(log.find("Ref 10", linea + 4), std::string::npos) << "said once";
  EXPECT_NE(log.find("Ref 3: Tengo internet"), std::string::npos);
  EXPECT_NE(dicho.find(aviso), std::string::npos) << dicho;
  EXPECT_TRUE(ui_.front.messages.empty());
}

// A misspelt key leaves its default in force: start-up names it once, in the start-up log and on
// standard error, with the key meant, and goes on.
TEST_F(Startup, AKeyTheProgramDoesNotKnowIsNamedOnceAndStartUpGoesOn) {
  school_->settings["UsuarioFtp"] = "otro";
  school_->WriteSettings();
  Sincronizador form;
  testing::internal::CaptureStderr();
  const bool ended = Load(form);
  const std::string dicho = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(ended);
  const std::string aviso = "Aviso: el archivo de ajustes " + school_->File("Nubalink.ini") +
                            " da claves que el programa no conoce y no usa: UsuarioFtp "
                            "(¿UsuarioFTP?)";
  const std::string log = Log("Inicio_Log");
  EXPECT_EQ(Occurrences(log, "\r\nRef 11: " + Ansi(aviso) + "\r\n"), 1u) << log;
  EXPECT_NE(log.find("Ref 3: Tengo internet"), std::string::npos);
  EXPECT_EQ(Occurrences(dicho, aviso + "\n"), 1u) << dicho;
  EXPECT_EQ(AjustesPrograma().Valor("UsuarioFTP"), "upftpuser");  // the default, as before
}

TEST_F(Startup, TheAccessRowGivesTheWebApiCredentials) {
  platform::db::Connection c;
  c.ConnectionString =
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + school_->File("escuela.mdb") +
      ";User Id=admin;Password=;";
  c.Open();
  c.Execute("ALTER TABLE TipoServidor ADD COLUMN token TEXT(100)");
  c.Execute("UPDATE TipoServidor SET token = 'tok\\'en'");
  c.Close();
  Sincronizador form;
  ASSERT_FALSE(Load(form));
  EXPECT_EQ(Programa.token_api, "tok'en");
  EXPECT_EQ(Programa.password_api, "");  // Null leaves it empty
}

TEST_F(Startup, AnInstallationThatIsNotConfiguredStopsWithTheMessage) {
  for (int tipo : {0, -1}) {  // Tipo 0 with a Ruta, and no row at all
    school_->WriteAccessDatabase(tipo, School::ServerAddress());
    ui_.front.messages.clear();
    Sincronizador form;
    EXPECT_TRUE(Load(form)) << tipo;
    ASSERT_EQ(ui_.front.messages.size(), 1u);
    EXPECT_EQ(ui_.front.messages[0].text, Ansi("Ejecute primero el archivo de configuración"));
    EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
    EXPECT_EQ(ui_.front.messages[0].title, "1.0.6 Nubalink");
  }
}

TEST_F(Startup, AMissingAccessDatabaseStopsWithTheMessage) {
  std::filesystem::remove(school_->File("escuela.mdb"));
  Sincronizador form;
  EXPECT_TRUE(Load(form));
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_EQ(ui_.front.messages[0].text,
            Ansi("No podrá seguir ejecutando su aplicación, ") + school_->File("escuela.mdb"));
}

TEST_F(Startup, AMissingSettingStopsTheProgramAndNamesIt) {
  school_->settings.erase("ContraseñaCentral");
  school_->WriteSettings();
  Sincronizador form;
  EXPECT_TRUE(Load(form));
  ASSERT_EQ(ui_.front.messages.size(), 1u);
  EXPECT_NE(ui_.front.messages[0].text.find(Ansi("ContraseñaCentral")), std::string::npos);
  EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
  // The password itself is never shown: only the key is named.
  EXPECT_EQ(ui_.front.messages[0].text.find(school_->Account().Password()), std::string::npos);
}

TEST_F(Startup, QuizDeviceModeNeedsNoAccessDatabase) {
  std::filesystem::remove(school_->File("escuela.mdb"));
  WriteFile(school_->File("onlybloc"), "");
  school_->settings["BaseDatosTest"] = "OtroTest";
  school_->WriteSettings();
  Sincronizador form;
  ASSERT_FALSE(Load(form));
  EXPECT_TRUE(Programa.VersionSoloQuizbloc);
  EXPECT_EQ(Programa.IPConexion, School::ServerAddress());
  EXPECT_EQ(ConfiguracionBD.BaseDatosTest, "V7_KVT_TEST");
  EXPECT_EQ(Programa.token_api, "");
  EXPECT_FALSE(std::filesystem::exists(school_->File("escuela.mdb")));
  EXPECT_EQ(Programa.IdAutoescuela, 7);
}

TEST_F(Startup, AClassroomServerThatAnswersAtTheThirdAttemptLeavesTwoFailures) {
  // The classroom account is refused until it is given its password back, 90 s in.
  AdminExecute("ALTER USER '" + school_->Account().User() + "'@'127.0.0.1' IDENTIFIED BY 'other'");
  ui::Timer heal("heal", 90000, [&] {
    AdminExecute("ALTER USER '" + school_->Account().User() + "'@'127.0.0.1' IDENTIFIED BY '" +
                 school_->Account().Password() + "'");
  });
  heal.SetEnabled(true);
  Sincronizador form;
  testing::internal::CaptureStderr();
  const bool ended = Load(form);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(ended);
  const std::string address = School::ServerAddress();
  EXPECT_EQ(Log("Inicio_Log"), "Ref 0: Version 1.0.6\r\nRef 2: NO he conectado a aula " + address +
                                   "\r\nRef 2: NO he conectado a aula " + address +
                                   "\r\nRef 1: He conectado a aula " + address +
                                   "\r\nRef 3: Tengo internet 7, web3.example, 28\r\n");
  EXPECT_EQ(Elapsed().count(), 2 * 60 + 1);
  // The server's own reason tells the refused password from a server that is down, said once
  // for the two failed attempts.
  EXPECT_EQ(Occurrences(said, "Ref 2: NO he conectado a aula " + address +
                                  ": Access denied for user '" + school_->Account().User() + "'"),
            1u)
      << said;
}

TEST_F(Startup, AnUnreachableCentralServerIsTriedEveryMinute) {
  school_->settings["UsuarioCentral"] = "nadie_central";
  school_->WriteSettings();
  TestAccount* central = nullptr;
  std::unique_ptr<TestAccount> later;
  ui::Timer appear("appear", 3 * 60000 - 1000, [&] {
    if (!later)
      later = std::make_unique<TestAccount>("nadie_central", school_->Account().Password(),
                                            std::vector<std::string>{school_->Db("Central")});
    central = later.get();
  });
  appear.SetEnabled(true);
  Sincronizador form;
  testing::internal::CaptureStderr();
  const bool ended = Load(form);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(ended);
  ASSERT_NE(central, nullptr);
  const std::string log = Log("Inicio_Log");
  EXPECT_EQ(Occurrences(log, "Ref 4: NO tengo internet 7\r\n"), 3u);
  EXPECT_EQ(Elapsed().count(), 3 * 60 + 1);
  EXPECT_NE(log.find("Ref 3: Tengo internet 7, web3.example, 28"), std::string::npos);
  // The line of standard error names the server and its reason, once for the three failures.
  EXPECT_EQ(Occurrences(said, "Ref 4: NO tengo internet 7 (" + School::ServerAddress() +
                                  "): Access denied for user 'nadie_central'"),
            1u)
      << said;
}

TEST_F(Startup, ASchoolIdThatIsNoNumberIsZero) {
  for (const char* idioma : {"NULL", "'abc'"}) {
    Aula(std::string("UPDATE ConfiguraParametros SET idioma = ") + idioma);
    Programa = clsPrograma();
    Sincronizador form;
    ASSERT_FALSE(Load(form));
    EXPECT_EQ(Programa.IdAutoescuela, 0) << idioma;
    EXPECT_NE(Log("Inicio_Log").find("Ref 3: Tengo internet 0, , 0\r\n"), std::string::npos);
  }
}

TEST_F(Startup, FirstActivationStartsTheCyclesOnceAndUnloadReleasesTheTokens) {
  Sincronizador form;
  form.Show();
  EXPECT_TRUE(form.Cargado);
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(form.timeCloud.Enabled());
  EXPECT_TRUE(form.timeChat.Enabled());
  EXPECT_TRUE(form.timeUsuarios.Enabled());
  EXPECT_EQ(form.timeChat.Interval(), 2000);
  form.timeChat.SetEnabled(false);
  form.Activate();  // a second activation changes nothing
  EXPECT_FALSE(form.timeChat.Enabled());

  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Aula(std::string("UPDATE ") + t + " SET state = 1");
  form.Unload();
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    EXPECT_EQ(AdminQuery(std::string("SELECT state FROM ") + t, school_->Db("Aula"))[0][0], "0");
}

// Closing the window starts no cycle: the releases pump messages, and a cycle timer that fell due
// meanwhile would otherwise take a token again right after its release and leave it held.
TEST_F(Startup, AnUnloadStartsNoCycleWhileItReleasesTheTokens) {
  Sincronizador form;
  form.Show();
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Aula(std::string("UPDATE ") + t + " SET state = 0");
  clock_.clock.Advance(std::chrono::minutes(1));  // every cycle timer is due
  form.Unload();
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    EXPECT_EQ(AdminQuery(std::string("SELECT state FROM ") + t, school_->Db("Aula"))[0][0], "0")
        << t;
  EXPECT_EQ(Log("cloud_log").find("Iniciando ciclo"), std::string::npos) << Log("cloud_log");
}

TEST_F(Startup, StatisticsReportEachNewStudentOnceWithTheFirstTest) {
  Alumnos(
      "INSERT INTO AlumnosQV (DNI, Permiso) VALUES ('111A', 'B'), ('222B', 'A''2'), "
      "('333C', 'B'), ('444D', 'C'), ('', 'B')");
  Alumnos(
      "INSERT INTO TESTAlumno (DNI, Fecha) VALUES ('111A', 9000), ('111A', 8990), "
      "('222B', 9100), ('444D', 9200), ('', 9300)");
  Alumnos("ALTER TABLE AlumnosQV ADD COLUMN e int(3) NOT NULL default '0'");
  Alumnos("UPDATE AlumnosQV SET e = 1 WHERE DNI = '444D'");
  Sincronizador form;
  ASSERT_FALSE(Load(form));
  EXPECT_EQ(
      AdminQuery("SELECT IdAutoescuela, Fecha, Hora, Permiso, Edad, IdProvinciaMapa, sexo, "
                 "email FROM Estadistica1 ORDER BY id",
                 school_->Db("Central")),
      (std::vector<std::vector<std::string>>{{"7", "8990", "30600", "B", "0", "28", "0", ""},
                                             {"7", "9100", "30600", "A'2", "0", "28", "0", ""}}));
  // Reported students are marked; one without a test waits for it, and so does the blank one.
  EXPECT_EQ(AdminQuery("SELECT DNI, e FROM AlumnosQV ORDER BY DNI", school_->Db("Alumnos")),
            (std::vector<std::vector<std::string>>{
                {"", "0"}, {"111A", "1"}, {"222B", "1"}, {"333C", "0"}, {"444D", "1"}}));

  // The student without a test is reported at a later start, once there is one.
  Alumnos("INSERT INTO TESTAlumno (DNI, Fecha) VALUES ('333C', 9400)");
  Programa = clsPrograma();
  Sincronizador again;
  ASSERT_FALSE(Load(again));
  EXPECT_EQ(AdminQuery("SELECT Fecha FROM Estadistica1 ORDER BY id", school_->Db("Central")).size(),
            3u);
  EXPECT_EQ(AdminQuery("SELECT e FROM AlumnosQV WHERE DNI = '333C'", school_->Db("Alumnos"))[0][0],
            "1");
}

TEST_F(Startup, NoCentralRowMeansNoStatistics) {
  Central("DELETE FROM DatosAutoescuela");
  Alumnos("INSERT INTO AlumnosQV (DNI, Permiso) VALUES ('111A', 'B')");
  Alumnos("INSERT INTO TESTAlumno (DNI, Fecha) VALUES ('111A', 9000)");
  Sincronizador form;
  ASSERT_FALSE(Load(form));
  EXPECT_NE(Log("Inicio_Log").find("Ref 3: Tengo internet 7, , 0\r\n"), std::string::npos);
  EXPECT_TRUE(AdminQuery("SELECT * FROM Estadistica1", school_->Db("Central")).empty());
}

// Texts read from the central database go into start-up lines printable: a server name with
// CR LF, and a server's message that quotes the row's value, write no line of their own.
TEST_F(Startup, TextsFromTheCentralDatabaseWriteNoLineOfTheirOwn) {
  Central("UPDATE servidores SET ip = '10.1.2.3\\r\\nRef 9: FORGED start line' WHERE id = 3");
  {
    Sincronizador form;
    ASSERT_FALSE(Load(form));
  }
  std::string log = Log("Inicio_Log");
  EXPECT_NE(log.find("\r\nRef 3: Tengo internet 7, 10.1.2.3??Ref 9: FORGED start line, 28\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("\nRef 9"), std::string::npos) << log;

  // The school's web server reference, as text, ends the statement that reads the server: the
  // server's message quotes it.
  TearDown();
  SetUp();
  Central("ALTER TABLE DatosAutoescuela MODIFY servidor_asociado_web VARCHAR(60)");
  Central(
      "UPDATE DatosAutoescuela SET servidor_asociado_web = '3 x\\r\\nRef 9: FORGED start line'");
  {
    Sincronizador form;
    ASSERT_FALSE(Load(form));
  }
  log = Log("Inicio_Log");
  EXPECT_NE(log.find("\r\nRef 7: Error 1064 "), std::string::npos) << log;
  EXPECT_NE(log.find("x??Ref 9: FORGED start line"), std::string::npos) << log;
  EXPECT_EQ(log.find("\nRef 9"), std::string::npos) << log;
}

TEST_F(Startup, ErrorsOfTheLastStepsAreLoggedWithTheirNumberAndStartUpGoesOn) {
  struct Caso {
    const char* nombre;
    std::function<void()> prepara;
    std::vector<std::string> lineas;  // the start of each line expected in the cycle log
  };
  std::unique_ptr<ui::Timer> caida;
  const Caso casos[] = {
      {"no seed table", [&] { Aula("DROP TABLE token"); }, {"Ref 8: Error "}},
      {"classroom server lost during the update check's wait",
       [&] {
         caida = std::make_unique<ui::Timer>("caida", 500, [&] {
           caida->SetEnabled(false);
           AdminExecute("ALTER USER '" + school_->Account().User() +
                        "'@'127.0.0.1' IDENTIFIED BY 'otra'");
         });
         caida->SetEnabled(true);
       },
       {"Ref 8: Error ", "Ref 9: Error "}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    TearDown();
    SetUp();
    caso.prepara();
    Sincronizador form;
    ASSERT_FALSE(Load(form));
    const std::string log = Log("cloud_log");
    for (const std::string& linea : caso.lineas)
      EXPECT_NE(log.find(linea), std::string::npos) << log;
    EXPECT_NE(Log("Inicio_Log").find("Ref 3: "), std::string::npos);
  }
}

TEST_F(Startup, AnUnwritableLogsFolderStopsTheProgramAndNamesIt) {
  const struct {
    const char* nombre;
    std::function<void()> prepara;
  } casos[] = {
      {"LOGS is a file", [&] { WriteFile(school_->File("LOGS"), "x"); }},
      {"a log is a folder",
       [&] { std::filesystem::create_directories(school_->File("LOGS/Inicio_Log")); }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    std::filesystem::remove_all(school_->File("LOGS"));
    caso.prepara();
    ui_.front.messages.clear();
    Sincronizador form;
    int estado = -1;
    try {
      form.Load();
    } catch (const ProgramEnded& e) {
      estado = e.status;
    }
    EXPECT_EQ(estado, 1);
    ASSERT_EQ(ui_.front.messages.size(), 1u);
    EXPECT_EQ(ui_.front.messages[0].Icon(), ui::vbCritical);
    EXPECT_EQ(ui_.front.messages[0].text.rfind(
                  "No se puede escribir en la carpeta de registros " + school_->File("LOGS"), 0),
              0u)
        << ui_.front.messages[0].text;
  }
}
