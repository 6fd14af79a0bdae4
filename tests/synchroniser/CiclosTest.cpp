// The three cycle ticks, run in-process on the manual clock against a school on the test server
// and the cloud sandbox: the check before each tick, the token written around every operation and
// released at the end, ticks nested through message pumping (with chat messages each delivered
// once while the outbox fills), the errors that end a tick, and the faults of the cloud that leave
// the school row for a later tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "synchroniser/Sincronizador.h"
#include "tests/support/CloudSandbox.h"
#include "tests/support/School.h"
#include "tests/support/Scoped.h"
#include "tests/synchroniser/ArranquePruebas.h"

using namespace nuba_test;
using namespace std::chrono;
using Filas = std::vector<std::vector<std::string>>;
namespace ui = platform::ui;

namespace {

class Ciclos : public ::testing::Test {
 protected:
  Ciclos() : clock_(ui::LocalTimePoint(2026, 12, 16, 9, 0, 0)) {}

  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    school_ = std::make_unique<School>();
    sandbox_ = CloudFor(*school_);
    PreparaArranque(*school_);
    // Every write of a token, and every update of the cloud's school row, in one sequence.
    Aula("CREATE TABLE escrituras (n INT AUTO_INCREMENT PRIMARY KEY, que VARCHAR(20), state INT)");
    for (const char* t : {"token_cloud", "token_chat", "token_usuario"}) {
      Aula(std::string("CREATE TABLE ") + t +
           " (state int(6) NOT NULL, state_down varchar(255) NOT NULL, time_token bigint(20))");
      Aula(std::string("CREATE TRIGGER ") + t + "_escrito AFTER UPDATE ON " + t +
           " FOR EACH ROW INSERT INTO escrituras (que, state) VALUES ('" + t + "', NEW.state)");
    }
    AdminExecute(
        "CREATE TRIGGER autoescuela_subida AFTER UPDATE ON autoescuelas FOR EACH ROW "
        "INSERT INTO " +
            school_->Db("Aula") + ".escrituras (que, state) VALUES ('autoescuelas', 0)",
        school_->Db("Cloud"));
    const char* fila =
        "(7, 'Uno', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, ";
    for (const char* db : {"Cloud", "Online"})
      AdminExecute(std::string("INSERT INTO autoescuelas VALUES ") + fila + "1)", school_->Db(db));
    AdminExecute(
        "INSERT INTO autoescuelas VALUES (7, 'Dos', 'l1', NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0)",
        school_->Db("nubalink"));
  }
  void TearDown() override { ResetProgramState(); }

  // Start-up and the first activation; then only the cycles named stay on.
  void Start(bool cloud, bool chat, bool usuarios) {
    form_ = std::make_unique<Sincronizador>();
    form_->Show();
    ASSERT_TRUE(form_->Cargado);
    form_->timeCloud.SetEnabled(cloud);
    form_->timeChat.SetEnabled(chat);
    form_->timeUsuarios.SetEnabled(usuarios);
    Aula("DELETE FROM escrituras");
    sandbox_->Statements(true);
  }
  // The clock moves on by `ms` and the due ticks run.
  void Tick(int ms = 5000) {
    clock_.clock.Advance(milliseconds(ms));
    ui::DoEvents();
  }

  void Aula(const std::string& sql) { AdminExecute(sql, school_->Db("Aula")); }
  std::string Log() { return ReadFile(school_->File("LOGS/cloud_log")); }
  // The writes recorded, as "token_cloud 1", "autoescuelas", in order.
  std::vector<std::string> Escrituras(const std::string& que = "") {
    std::vector<std::string> out;
    for (const auto& row :
         AdminQuery("SELECT que, state FROM escrituras ORDER BY n", school_->Db("Aula")))
      if (que.empty() || row[0] == que)
        out.push_back(row[0] == "autoescuelas" ? row[0] : row[0] + " " + row[1]);
    return out;
  }
  static std::vector<std::string> Ciclo(const std::string& token, int operaciones,
                                        const std::vector<std::string>& tras_primera = {}) {
    std::vector<std::string> w{token + " 1"};
    w.insert(w.end(), tras_primera.begin(), tras_primera.end());
    for (int i = 0; i < 2 * operaciones - 1; ++i) w.push_back(token + " 1");
    w.push_back(token + " 0");
    return w;
  }
  std::string Sincronizado() {
    return AdminQuery("SELECT sincronizado FROM autoescuelas", school_->Db("nubalink"))[0][0];
  }
  std::string Estado(const std::string& token) {
    return AdminQuery("SELECT state FROM " + token, school_->Db("Aula"))[0][0];
  }

  ScopedManualClock clock_;
  ScopedScriptedFrontEnd ui_;
  ScopedEndProgramThrows end_;
  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> sandbox_;
  std::unique_ptr<Sincronizador> form_;
};

}  // namespace

TEST_F(Ciclos, ACloudTickWritesTheTokenAroundEachOperationAndReleasesIt) {
  Start(true, false, false);
  Tick();
  // Taken, the school row sent, then 11 more writes around the six operations, then released.
  EXPECT_EQ(Escrituras(), Ciclo("token_cloud", 6, {"autoescuelas"}));
  EXPECT_EQ(
      Log(),
      "Iniciando ciclo\r\nSubiendo autoescuelas\r\nSubiendo profesores\r\nCerrando ciclo\r\n");
  EXPECT_EQ(Sincronizado(), "1");
  EXPECT_EQ(AdminQuery("SELECT nombre, logo1 FROM autoescuelas", school_->Db("Online")),
            (Filas{{"Dos", "l1"}}));
  EXPECT_FALSE(form_->frmSincronizandoQuizbloc.Visible);
  EXPECT_FALSE(form_->TiempoTokenCloud.Enabled());
  // The check ran first; the cloud got the school row after it, then the teacher cards and the
  // lessons were asked for; the surveys' statements follow, and the test cycle asks last.
  const auto sent = sandbox_->Statements();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0], "SELECT * FROM autoescuelas WHERE id = 7");
  EXPECT_EQ(sent[1].rfind("UPDATE autoescuelas SET nombre = 'Dos'", 0), 0u);
  EXPECT_EQ(sent[2], "SELECT * FROM profesores_ficha WHERE modificado = 1 AND id_autoescuela = 7");
  EXPECT_EQ(sent[3].rfind("SELECT * FROM clases_practicas WHERE", 0), 0u);
  EXPECT_EQ(sent[4].rfind("SELECT g.* FROM clases_practicas p", 0), 0u);
  EXPECT_EQ(sent.back().rfind("SELECT t.* FROM test_realizados t", 0), 0u);
}

TEST_F(Ciclos, ChatAndUserTicksWriteTheirTokensTwiceAndLogAsTheirKindDoes) {
  Start(false, true, false);
  Tick(2000);
  EXPECT_EQ(Escrituras(), Ciclo("token_chat", 1));
  EXPECT_EQ(Log(), "");
  Start(false, false, true);
  Tick();
  EXPECT_EQ(Escrituras(), Ciclo("token_usuario", 1));
  EXPECT_EQ(Log(),
            "Iniciando ciclo usuario\r\nSincronizando usuarios\r\nlocalid = 0\r\n"
            "onlineid = 0\r\nCerrando ciclo usuario\r\n");
}

TEST_F(Ciclos, TicksNestInsideALongCloudCycle) {
  Start(true, false, false);
  // Inside the cloud tick's first pump, 6 seconds pass and the other two cycles come on: every
  // later pump of the cloud cycle finds all three cycles due.
  bool banner = false;
  ui::Timer reloj("reloj", 5000, [&] {
    banner = form_->frmSincronizandoQuizbloc.Visible;
    form_->timeChat.SetEnabled(true);
    form_->timeUsuarios.SetEnabled(true);
    clock_.clock.Advance(milliseconds(6000));
    reloj.SetEnabled(false);
  });
  reloj.SetEnabled(true);
  Tick();
  EXPECT_TRUE(banner);
  // The nested cloud ticks returned at once: one take and one release of the cloud token.
  const auto cloud = Escrituras("token_cloud");
  EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "token_cloud 0"), 1);
  EXPECT_EQ(cloud.back(), "token_cloud 0");
  // The chat and user ticks ran whole cycles inside it.
  const auto chat = Escrituras("token_chat");
  EXPECT_GE(chat.size(), 3u);
  EXPECT_EQ(chat.back(), "token_chat 0");
  EXPECT_EQ(Escrituras("token_usuario").back(), "token_usuario 0");
  const std::string log = Log();
  EXPECT_EQ(log.rfind("Iniciando ciclo\r\n", 0), 0u) << log;
  EXPECT_NE(log.find("Iniciando ciclo usuario\r\nSincronizando usuarios\r\nlocalid = 0\r\n"
                     "onlineid = 0\r\nCerrando ciclo usuario\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.substr(log.size() - 16), "Cerrando ciclo\r\n");
  // One school check for each tick that ran: the outer cloud tick and every chat and user tick;
  // a cloud tick nested in the running cloud cycle returns before its check.
  size_t checks = 0;
  for (const auto& s : sandbox_->Statements())
    if (s == "SELECT * FROM autoescuelas WHERE id = 7") ++checks;
  const auto usuario = Escrituras("token_usuario");
  EXPECT_EQ(checks, 1 + std::count(chat.begin(), chat.end(), "token_chat 0") +
                        std::count(usuario.begin(), usuario.end(), "token_usuario 0"));
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"}) EXPECT_EQ(Estado(t), "0");
}

// Chat ticks nested in the pumps of a cloud cycle on a slow service, while the classroom keeps
// writing to the outbox from its own connection: one chat cycle at a time, and every message in
// the cloud and back on the school side exactly once.
TEST_F(Ciclos, ChatTicksInsideALongCloudCycleDeliverEachMessageOnce) {
  // Each message the cloud takes is recorded in the same sequence as the token writes.
  AdminExecute("CREATE TRIGGER chat_subido AFTER INSERT ON chat_app FOR EACH ROW INSERT INTO " +
                   school_->Db("Aula") + ".escrituras (que, state) VALUES ('chat_app', 0)",
               school_->Db("Cloud"));
  Start(true, false, false);
  sandbox_->Control("delay_ms=50");

  constexpr int kMensajes = 30;
  auto escribe = [&](int n) {
    AdminExecute(
        "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES ('m" +
            std::to_string(n) + "', 'r', 'e', NOW())",
        school_->Db("nubalink"));
  };
  // The first message is waiting when the cloud cycle starts. The second is written in a pump
  // well inside the cloud cycle's token, so that at least one chat cycle nested in it has a
  // message to send whatever the machine's load; the others come from the classroom's own
  // connection while cycles run, also in the middle of a chat cycle's sending.
  escribe(1);
  std::atomic<bool> segundo{false}, escritos{false};
  std::thread clase([&] {
    for (int i = 0; i < 2000 && !segundo; ++i) std::this_thread::sleep_for(milliseconds(5));
    for (int n = 3; n <= kMensajes; ++n) {
      std::this_thread::sleep_for(milliseconds(20));
      escribe(n);
    }
    escritos = true;
  });
  // Every pump of the cloud cycle finds the clock 2 seconds on and the chat tick due.
  int pulsos = 0;
  ui::Timer reloj("reloj", 1000, [&] {
    form_->timeChat.SetEnabled(true);
    clock_.clock.Advance(milliseconds(2000));
    if (++pulsos == 5) {
      escribe(2);
      segundo = true;
    }
    if (pulsos == 150) reloj.SetEnabled(false);  // bounds the nesting of a faulty build
  });
  reloj.SetEnabled(true);
  Tick();
  reloj.SetEnabled(false);
  // Then chat ticks alone, until the outbox is empty.
  form_->timeCloud.SetEnabled(false);
  for (int i = 0; i < 100; ++i) {
    if (escritos && AdminQuery("SELECT id FROM chat_app_temporal", school_->Db("nubalink")).empty())
      break;
    std::this_thread::sleep_for(milliseconds(20));
    Tick(2000);
  }
  clase.join();

  // Walk the sequence: chat cycles one at a time, each message sent inside one, and messages
  // sent by chat cycles nested inside the cloud cycle.
  bool en_nube = false, en_chat = false;
  int ciclos_chat = 0, subidos = 0;
  std::set<int> ciclos_dentro;
  for (const auto& w : Escrituras()) {
    if (w == "token_cloud 1") en_nube = true;
    if (w == "token_cloud 0") en_nube = false;
    if (w == "token_chat 1" && !en_chat) {
      en_chat = true;
      ++ciclos_chat;
    }
    if (w == "token_chat 0") en_chat = false;
    if (w.rfind("chat_app", 0) == 0) {
      EXPECT_TRUE(en_chat) << "a message went up outside a chat cycle";
      ++subidos;
      if (en_nube) ciclos_dentro.insert(ciclos_chat);
    }
  }
  EXPECT_FALSE(en_chat);
  EXPECT_GE(ciclos_dentro.size(), 1u);
  EXPECT_EQ(subidos, kMensajes);
  // A chat tick nested in a running chat cycle returned before its school check.
  size_t checks = 0;
  for (const auto& s : sandbox_->Statements())
    if (s == "SELECT * FROM autoescuelas WHERE id = 7") ++checks;
  EXPECT_EQ(checks, 1u + ciclos_chat);

  EXPECT_TRUE(AdminQuery("SELECT * FROM chat_app_temporal", school_->Db("nubalink")).empty());
  Filas esperados;
  for (int i = 1; i <= kMensajes; ++i) esperados.push_back({"m" + std::to_string(i)});
  const std::string mensajes = "SELECT mensaje FROM chat_app ORDER BY id";
  EXPECT_EQ(AdminQuery(mensajes, school_->Db("Cloud")), esperados);
  EXPECT_EQ(AdminQuery(mensajes, school_->Db("nubalink")), esperados);
  const std::string filas = "SELECT id, mensaje, id_emisor, id_receptor, fecha_hora FROM chat_app";
  EXPECT_EQ(AdminQuery(filas, school_->Db("nubalink")), AdminQuery(filas, school_->Db("Cloud")));
  for (const char* t : {"token_cloud", "token_chat"}) EXPECT_EQ(Estado(t), "0");
}

// A web server that refuses a survey as too large answers 414 with an HTML page: the survey is
// skipped with its line, keeps its mark and its cloud copy, and the rest of the cycle runs.
TEST_F(Ciclos, ARecordTooLargeForTheWebServerCostsOnlyItself) {
  AdminExecute(
      "INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
      "(1, 7, 'nueva', '2024-01-01', 1)",
      school_->Db("nubalink"));
  AdminExecute("INSERT INTO encuesta_preguntas VALUES (1, 7, 1, REPEAT('x', 9000))",
               school_->Db("nubalink"));
  AdminExecute("INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'vieja')", school_->Db("Cloud"));
  sandbox_->Control("max_request_line=8192");  // the bound of common web servers
  Start(true, false, false);
  Tick();
  const std::string log = Log();
  EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
  EXPECT_NE(log.find("Registro omitido: encuesta id 1: el servicio web rechaza la sentencia por "
                     "su tama"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Cerrando ciclo\r\n"), std::string::npos) << log;
  EXPECT_EQ(Escrituras(), Ciclo("token_cloud", 6, {"autoescuelas"}));
  EXPECT_EQ(AdminQuery("SELECT modificado FROM encuesta", school_->Db("nubalink")), (Filas{{"1"}}));
  EXPECT_EQ(AdminQuery("SELECT pregunta FROM encuesta_preguntas", school_->Db("Cloud")),
            (Filas{{"vieja"}}));
}

// The online cloud database refuses the login while the school row has a change waiting: only the
// row's copy there waits. The tick runs every operation to its end, and the next tick that reaches
// that database marks the row sent.
TEST_F(Ciclos, AnOnlineDatabaseThatRefusesTheLoginHoldsBackOnlyItsCopy) {
  const std::string clave = school_->settings["ContraseñaCloudOnline"];
  school_->settings["ContraseñaCloudOnline"] = "otra";
  school_->WriteSettings();
  Start(true, false, false);
  Tick();
  EXPECT_EQ(Escrituras(), Ciclo("token_cloud", 6, {"autoescuelas"}));
  const std::string log = Log();
  EXPECT_NE(log.find("Subiendo autoescuelas\r\nBase de datos cloud online no disponible "
                     "(ServidorCloudOnline "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Subiendo profesores\r\nCerrando ciclo\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
  EXPECT_EQ(Sincronizado(), "0");
  EXPECT_EQ(Estado("token_cloud"), "0");

  school_->settings["ContraseñaCloudOnline"] = clave;
  school_->WriteSettings();
  AjustesPrograma().Carga(school_->File("Nubalink.ini"));
  Tick();
  EXPECT_EQ(Sincronizado(), "1");
  EXPECT_EQ(AdminQuery("SELECT nombre FROM autoescuelas", school_->Db("Online")), (Filas{{"Dos"}}));
}

TEST_F(Ciclos, AnErrorEndsTheTickAndReleasesItsToken) {
  Start(true, false, false);
  // The school-side database refuses the row's mark: an error that no operation handles.
  AdminExecute(
      "CREATE TRIGGER sin_marca BEFORE UPDATE ON autoescuelas FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'marca rechazada'",
      school_->Db("nubalink"));
  Tick();
  // The row reached the cloud; its mark did not, and the error ended the tick there.
  EXPECT_EQ(Escrituras(),
            (std::vector<std::string>{"token_cloud 1", "autoescuelas", "token_cloud 0"}));
  const std::string log = Log();
  EXPECT_EQ(log.rfind("Iniciando ciclo\r\nSubiendo autoescuelas\r\nError: ", 0), 0u) << log;
  EXPECT_NE(log.find("marca rechazada"), std::string::npos) << log;
  EXPECT_EQ(log.find("Cerrando ciclo"), std::string::npos);
  EXPECT_FALSE(form_->frmSincronizandoQuizbloc.Visible);
  EXPECT_FALSE(form_->TiempoTokenCloud.Enabled());
  EXPECT_EQ(Sincronizado(), "0");
  // The next tick starts from the first operation.
  AdminExecute("DROP TRIGGER sin_marca", school_->Db("nubalink"));
  Aula("DELETE FROM escrituras");
  Tick();
  EXPECT_EQ(Escrituras(), Ciclo("token_cloud", 6, {"autoescuelas"}));
  EXPECT_EQ(Sincronizado(), "1");
}

TEST_F(Ciclos, AFreshTokenOfAnotherComputerEndsEveryTickAfterTheRead) {
  Start(true, true, true);
  const int ahora = ServerSecondsOfDay(school_->Account());
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Aula(std::string("UPDATE ") + t + " SET state = 1, time_token = " + std::to_string(ahora));
  Aula("DELETE FROM escrituras");
  Tick();
  EXPECT_TRUE(Escrituras().empty());
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Sincronizado(), "0");
}

TEST_F(Ciclos, AStaleTokenIsReleasedByTheReadAndTakenByTheSameTick) {
  Start(true, false, false);
  const int antes = ServerSecondsOfDay(school_->Account()) - 300;
  ASSERT_GT(antes, 0) << "too close to midnight";
  Aula("UPDATE token_cloud SET state = 1, time_token = " + std::to_string(antes));
  Aula("DELETE FROM escrituras");
  Tick();
  auto esperadas = Ciclo("token_cloud", 6, {"autoescuelas"});
  esperadas.insert(esperadas.begin(), "token_cloud 0");
  EXPECT_EQ(Escrituras(), esperadas);
  EXPECT_EQ(Sincronizado(), "1");
}

TEST_F(Ciclos, WithTheSchoolMissingFromTheCloudNoCycleRuns) {
  AdminExecute("DELETE FROM autoescuelas", school_->Db("Cloud"));
  Start(true, true, true);
  Tick();
  Tick();
  EXPECT_TRUE(Escrituras().empty());
  EXPECT_EQ(Log(), "");
  EXPECT_FALSE(sandbox_->Statements().empty());  // the checks did ask
}

TEST_F(Ciclos, CloudFaultsLeaveTheRowForALaterTick) {
  struct Caso {
    const char* nombre;
    const char* control;  // empty: the sandbox is down
    bool ciclo;           // whether the cycle ran (its token taken and released)
  };
  const Caso casos[] = {
      {"down", "", true},
      {"500", "status=500", true},
      {"empty body", "status=500&body=empty&run=0", true},
      {"not Base64", "body=not-base64&run=0", true},
      {"not JSON", "status=500&body=not-json&run=0", true},
      {"time-out", "delay_ms=3500&run=0", true},
  };
  Start(true, false, false);
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; late answers come after it
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    AdminExecute("UPDATE autoescuelas SET sincronizado = 0", school_->Db("nubalink"));
    Aula("DELETE FROM escrituras");
    if (*caso.control)
      sandbox_->Control(caso.control);
    else
      sandbox_->Stop();
    ASSERT_NO_THROW(Tick());
    const auto w = Escrituras("token_cloud");
    ASSERT_FALSE(w.empty());
    EXPECT_EQ(w.back(), "token_cloud 0");
    EXPECT_EQ(Estado("token_cloud"), "0");
    EXPECT_EQ(Sincronizado(), "0");
    // The fault ends; the next tick gets through.
    if (*caso.control)
      sandbox_->Control("status=200&body=normal&run=1&delay_ms=0");
    else
      sandbox_->Start();
    Tick();
    EXPECT_EQ(Sincronizado(), "1");
  }
}

TEST_F(Ciclos, AHeartbeatWithoutTheClassroomServerDoesNotEndTheProgram) {
  Start(false, false, false);
  form_->TiempoTokenCloud.SetEnabled(true);
  AdminExecute("ALTER USER '" + school_->Account().User() + "'@'127.0.0.1' IDENTIFIED BY 'otra'");
  EXPECT_NO_THROW(Tick(3000));
  EXPECT_NE(Log().find("Error: "), std::string::npos);
  AdminExecute("ALTER USER '" + school_->Account().User() + "'@'127.0.0.1' IDENTIFIED BY '" +
               school_->Account().Password() + "'");
}

TEST_F(Ciclos, ASlowServiceRunsItsCyclesOneAtATime) {
  // Every message pump finds the clock moved on by a whole interval, so the cloud timer is due in
  // each pump of its own tick, as it is with a service much slower than the timer.
  struct Caso {
    const char* nombre;
    int demora_ms;      // how long the service takes to answer
    int tiempo_espera;  // the engine's request time-out
    bool enviada;       // whether the school row got through
  };
  const Caso casos[] = {
      {"slow", 300, 3000, true},
      {"slower than the time-out", 3500, 1500, false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    AdminExecute("UPDATE autoescuelas SET sincronizado = 0", school_->Db("nubalink"));
    Start(true, false, false);
    Cloud.tiempo_espera_ms = caso.tiempo_espera;
    sandbox_->Control("delay_ms=" + std::to_string(caso.demora_ms));
    int pulsos = 0;
    ui::Timer reloj("reloj", 1000, [&] {
      clock_.clock.Advance(milliseconds(5000));
      if (++pulsos == 20) reloj.SetEnabled(false);  // bounds the nesting of a faulty build
    });
    reloj.SetEnabled(true);
    Tick();
    reloj.SetEnabled(false);
    // The service records a statement once it answers, also after the request gave up on it.
    EXPECT_TRUE(sandbox_->WaitUntilIdle());
    sandbox_->Control("delay_ms=0");
    // One school check: a cloud tick nested in the running cycle returned before its own.
    size_t checks = 0;
    for (const auto& s : sandbox_->Statements())
      if (s == "SELECT * FROM autoescuelas WHERE id = 7") ++checks;
    EXPECT_EQ(checks, 1u);
    const auto cloud = Escrituras("token_cloud");
    EXPECT_EQ(std::count(cloud.begin(), cloud.end(), "token_cloud 0"), 1);
    EXPECT_EQ(Estado("token_cloud"), "0");
    EXPECT_EQ(Sincronizado(), caso.enviada ? "1" : "0");
    const std::string log = Log();
    if (caso.enviada)
      EXPECT_NE(log.find("Cerrando ciclo\r\n"), std::string::npos) << log;
    else {  // every request failed on its time-out; the cycle still ran, the failure is in the
            // log, and a download without its reply ended the cycle with the error
      EXPECT_NE(log.find("Iniciando ciclo\r\nSubiendo autoescuelas\r\n"), std::string::npos) << log;
      EXPECT_NE(log.find("Sin respuesta del servicio web: "), std::string::npos) << log;
    }
    RegistroCiclo.Cierra();
  }
}
