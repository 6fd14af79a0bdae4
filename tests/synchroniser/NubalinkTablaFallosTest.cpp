// The kill column of the engine's fault table, on the real Nubalink: the program is killed (-9)
// while a chosen statement of an operation is in flight (the service runs it all the same), and
// started again. After two more ticks of the operation's cycle every record must be in the cloud
// once, whole, as the school's newer copy, stored once at the school, and marked sent exactly
// when the cloud holds what was sent. The records and checks are those of the in-process table.
//
// Cells that fail on today's program are listed in kFallosConocidos and skipped unless
// NUBA_FAULT_TABLE_ALL=1.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "platform/net/WebRequest.h"
#include "tests/support/CloudSandbox.h"
#include "tests/support/OperacionesNube.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

struct CeldaMuerte {
  const char* operacion;
  const char* sentencia;  // the SentenciaElegida's name
  std::string Nombre() const { return std::string(operacion) + "_" + sentencia + "_kill"; }
};

void PrintTo(const CeldaMuerte& c, std::ostream* os) { *os << c.Nombre(); }

// The statements whose outcome a kill leaves unknown where it hurts most: the writes of a record
// that takes one statement, the last of one that takes several, and the marks.
const CeldaMuerte kCeldas[] = {
    {"autoescuela", "update"},           {"usuario_subida", "delete"},
    {"usuario_subida", "insert"},        {"usuario_bajada", "marca"},
    {"bloques_test", "insert_2"},        {"chat_subida", "insert"},
    {"encuesta", "delete_preguntas"},    {"encuesta", "insert_pregunta_2"},
    {"asignaciones", "insert"},          {"test_subida", "insert"},
    {"test_subida", "insert_preguntas"}, {"test_bajada", "marca"},
};

// Cells that fail on today's program, with the fault each shows.
const std::map<std::string, const char*> kFallosConocidos = {};

class NubalinkTablaFallos : public ::testing::TestWithParam<CeldaMuerte> {
 protected:
  void SetUp() override {
    const auto conocido = kFallosConocidos.find(GetParam().Nombre());
    const char* todas = std::getenv("NUBA_FAULT_TABLE_ALL");
    if (conocido != kFallosConocidos.end() && !(todas && std::string(todas) == "1"))
      GTEST_SKIP() << "known to fail: " << conocido->second;
    NUBA_REQUIRE_SERVER();
    op_ = &OperacionNubePorNombre(GetParam().operacion);
    for (const SentenciaElegida& s : op_->sentencias)
      if (s.nombre == GetParam().sentencia) sentencia_ = &s;
    ASSERT_NE(sentencia_, nullptr);
    school_ = std::make_unique<School>();
    sandbox_ = CloudFor(*school_);
    school_->SeedSynchroniser();
    if (op_->banco) {
      // The test bank lies on the online cloud database's server, reached with its account:
      // one account with rights on both.
      banco_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Banco"});
      LoadSchema(SchemaPath("test"), banco_->Name("Banco"));
      cuenta_banco_ = std::make_unique<TestAccount>(
          UniqueUser("banco"), "clave banco",
          std::vector<std::string>{banco_->Name("Banco"), school_->Db("Online")});
      school_->settings["BaseDatosTest"] = banco_->Name("Banco");
      school_->settings["UsuarioCloudOnline"] = cuenta_banco_->User();
      school_->settings["ContraseñaCloudOnline"] = cuenta_banco_->Password();
      school_->WriteSettings();
    }
    for (const auto& [db, sql] : SiembraComun()) Run(db, sql);
    bool online = false;
    for (const auto& [db, sql] : op_->siembra) {
      Run(db, sql);
      online = online || db == "Online";
    }
    // The program's school-record upload also writes the online cloud database.
    if (!online)
      Run("Online", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'escuela', 1)");
    program_ = InstallProgram(NUBA_NUBALINK, school_->Folder(), "Nubalink");
  }

  void Run(const std::string& db, const std::string& sql) {
    AdminExecute(sql, db == "Banco" ? banco_->Name("Banco") : school_->Db(db));
  }
  std::string CycleLog() { return ReadFile(school_->File("LOGS/cloud_log")); }
  size_t Count(const std::string& text) { return Apariciones(CycleLog(), text); }
  // Ticks of the operation's cycle ended since the program started.
  size_t Ticks() {
    if (op_->ciclo == "cloud") return Count("Cerrando ciclo\r\n");
    if (op_->ciclo == "usuarios") return Count("Cerrando ciclo usuario\r\n");
    // The chat cycle writes no lines: each of its ticks ends with the download's selection.
    size_t n = 0;
    for (const std::string& s : sandbox_->Statements())
      n += s.rfind("SELECT * FROM chat_app WHERE id >", 0) == 0;
    return n;
  }

  const OperacionNube* op_ = nullptr;
  const SentenciaElegida* sentencia_ = nullptr;
  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> sandbox_;
  std::unique_ptr<TestDatabases> banco_;
  std::unique_ptr<TestAccount> cuenta_banco_;
  std::string program_;
};

TEST_P(NubalinkTablaFallos, AKillWhileTheStatementIsInFlightLosesAndDoublesNothing) {
  // The chosen statement is answered late, and run: the program is killed while it waits.
  sandbox_->Control("fault_for=" + platform::net::EncodeFormValue(sentencia_->texto) +
                    "&fault_at=1&delay_ms=1500&run=1");
  {
    RunningProgram nubalink(program_);
    ASSERT_TRUE(WaitFor([&] { return sandbox_->Hits() > 0; }, std::chrono::seconds(60)))
        << nubalink.Output() << CycleLog();
    nubalink.Signal(SIGKILL);
    EXPECT_EQ(nubalink.Wait(), 128 + SIGKILL);
  }
  ASSERT_TRUE(sandbox_->WaitUntilIdle());
  sandbox_->Control("fault_for=&fault_at=0&delay_ms=0");
  // The tokens the killed program held are freed only once a reader has watched their
  // heartbeat stand still for 300 s: they are freed here as that reader would free them.
  for (const char* t : {"token_cloud", "token_chat", "token_usuario"})
    Run("Aula", std::string("UPDATE ") + t + " SET state = 0");

  sandbox_->Statements(true);
  RunningProgram nubalink(program_);
  ASSERT_TRUE(WaitFor([&] { return Ticks() >= 2; }, std::chrono::seconds(90)))
      << nubalink.Output() << CycleLog();
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(), 0) << nubalink.Output();

  for (const Comprobacion& k : op_->comprobaciones)
    EXPECT_EQ(AdminQuery(k.sql, k.db == "Banco" ? banco_->Name("Banco") : school_->Db(k.db)),
              k.pasa)
        << k.que << " (" << k.db << ": " << k.sql << ")\n"
        << CycleLog();
}

INSTANTIATE_TEST_SUITE_P(Celdas, NubalinkTablaFallos, ::testing::ValuesIn(kCeldas),
                         [](const ::testing::TestParamInfo<CeldaMuerte>& info) {
                           return info.param.Nombre();
                         });

}  // namespace
