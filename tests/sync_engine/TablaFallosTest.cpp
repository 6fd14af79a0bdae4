// The engine's fault table: every operation of the three cycles, with one chosen statement of
// its run answered in each way a real service answers (a page where the reply should be, a PHP
// notice before it, an answer after the time-out, a refusal for the row's data or its size, a
// 503, no connection at all, a stop while it is in flight). Then the faults end and two more
// ticks run, and every record must be in the cloud once, whole, as the school's newer copy (or
// the cloud's former copy, where it can never go through), stored once at the school, and marked
// sent exactly when the cloud holds what was sent.
//
// Cells that fail on today's engine are listed in kFallosConocidos with the fault they show and
// skipped; NUBA_FAULT_TABLE_ALL=1 runs them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/net/WebRequest.h"
#include "platform/os/StopSignal.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/OperacionesNube.h"

using namespace nuba_test;

namespace {

// How the service answers the chosen statement.
enum class Desenlace {
  kRespuesta,     // 200 with the reply
  kPagina,        // 200 with an HTML page, the statement run
  kAviso,         // 200 with a PHP notice before the Base64, the statement run
  kTarde,         // the answer after the client's time-out, the statement run
  kRechazo,       // 500, refused for the row's data, not run
  kGrande413,     // 413 with the web server's page, not run
  kGrande414,     // 414 with the web server's page, not run
  kNoDisponible,  // 503 with the web server's page, nothing run
  kSinConexion,   // the service goes down before it answers, nothing run
  kParada,        // the program's stop request arrives while the statement is in flight
  kLineaApache,   // a request line over 8190 characters: Apache's 414 page (LimitRequestLine)
  kLineaNginx,    // the same bound with nginx's 414 page (large_client_header_buffers 4 8k)
  kCambio,        // the record is saved again at the school while the statement is in flight
  kSinOnline,     // the online cloud database is away (its server refuses connections)
};

struct InfoDesenlace {
  Desenlace desenlace;
  const char* nombre;
  const char* control;  // the sandbox's switches for it
  // For a statement that carries the record's values: the service answers so on every try, and
  // the record can never go through. A web server refuses a request as too large (413, 414)
  // only for what it carries, so those answers are aimed at such statements alone.
  bool siempre_para_datos;
  // The special records it is meant for (OperacionNube::especial); empty: the ordinary ones.
  const char* para = "";
  // The web server's bound on the request line, for the records made long enough to pass it.
  bool LimiteDeLinea() const { return std::string(para) == "largo"; }
};

constexpr InfoDesenlace kDesenlaces[] = {
    {Desenlace::kRespuesta, "respuesta", "", false},
    {Desenlace::kPagina, "pagina", "status=200&body=html&run=1", false},
    {Desenlace::kAviso, "aviso", "status=200&body=notice&run=1", false},
    {Desenlace::kTarde, "tarde", "delay_ms=3000&run=1", false},
    {Desenlace::kRechazo, "rechazo500", "status=500&body=html&run=0", true},
    {Desenlace::kGrande413, "grande413", "status=413&body=html&run=0", true},
    {Desenlace::kGrande414, "grande414", "status=414&body=html&run=0", true},
    {Desenlace::kNoDisponible, "no_disponible503", "status=503&body=html&run=0", false},
    {Desenlace::kSinConexion, "sin_conexion", "body=drop&run=0", false},
    // Beyond the 1 s a request in flight gets to finish: the stop cuts it, and it runs later.
    {Desenlace::kParada, "parada", "delay_ms=2000&run=1", false},
    {Desenlace::kLineaApache, "linea_apache", "max_request_line=8190&web_server=apache", true,
     "largo"},
    {Desenlace::kLineaNginx, "linea_nginx", "max_request_line=8190&web_server=nginx", true,
     "largo"},
    {Desenlace::kCambio, "cambio", "delay_ms=500&run=1", false},
    {Desenlace::kSinOnline, "online_ausente", "", false, "online"},
};

bool PorTamano(Desenlace d) { return d == Desenlace::kGrande413 || d == Desenlace::kGrande414; }

// Cells that fail on today's engine, with the fault each shows. They are skipped unless
// NUBA_FAULT_TABLE_ALL=1; a cell leaves the list once the engine holds it. None is left.
const std::map<std::string, const char*> kFallosConocidos = {};

// Cells that cannot hold because the protocol leaves no way to tell: the weaker outcome that the
// table asserts instead (README, "Reliability", names each).
struct NoSePuedeSaber {
  const char* porque;
  std::vector<Comprobacion> debil;
};

const std::map<std::string, NoSePuedeSaber>& CeldasDebiles() {
  static const std::map<std::string, NoSePuedeSaber> celdas = {
      // A 500 with the web server's page says nothing of why: the engine cannot tell the row's
      // data refused from a failing service, so the outbox stops at the message on every tick
      // (the messages keep their order) and the one after it waits too.
      {"chat_subida_insert_rechazo500",
       {"a 500 carries no reason: the message cannot be told from a failing service, so the "
        "outbox stops at it and the next message waits with it",
        {{"la nube", "Cloud", "SELECT mensaje FROM chat_app", {}, {}},
         {"la marca",
          "nubalink",
          "SELECT Mensaje FROM chat_app_temporal ORDER BY id",
          {{"nueva"}, {"otra"}},
          {}}}}},
  };
  return celdas;
}

struct Celda {
  const OperacionNube* op;
  const SentenciaElegida* sentencia;
  const InfoDesenlace* desenlace;

  std::string Nombre() const {
    return op->nombre + "_" + sentencia->nombre + "_" + desenlace->nombre;
  }
  // The record can never go through: the service refuses its values on every try.
  bool Nunca() const {
    return desenlace->LimiteDeLinea() || (sentencia->datos && desenlace->siempre_para_datos);
  }
};

void PrintTo(const Celda& c, std::ostream* os) { *os << c.Nombre(); }

// Every operation, statement and answer; the plain reply once per operation, since it is the same
// run whichever statement it names. The records made longer than a web server's request line
// meet that bound and nothing else (the sandbox's HTTP library bounds every request line at 8192
// characters); a refusal for size meets only what carries the record.
std::vector<Celda> Celdas() {
  std::vector<Celda> celdas;
  for (const OperacionNube& op : OperacionesNube())
    for (const SentenciaElegida& s : op.sentencias)
      for (const InfoDesenlace& d : kDesenlaces) {
        const bool respuesta = d.desenlace == Desenlace::kRespuesta;
        if ((respuesta || *d.para) && &s != &op.sentencias.front()) continue;
        if (respuesta ? op.especial == "largo" : op.especial != d.para) continue;
        if (d.desenlace == Desenlace::kCambio && op.cambio.empty()) continue;
        if (PorTamano(d.desenlace) && !s.datos) continue;
        celdas.push_back({&op, &s, &d});
      }
  return celdas;
}

class TablaFallos : public EngineTest, public ::testing::WithParamInterface<Celda> {
 protected:
  void SetUp() override {
    const Celda& c = GetParam();
    const auto conocido = kFallosConocidos.find(c.Nombre());
    const char* todas = std::getenv("NUBA_FAULT_TABLE_ALL");
    if (conocido != kFallosConocidos.end() && !(todas && std::string(todas) == "1"))
      GTEST_SKIP() << "known to fail: " << conocido->second;
    EngineTest::SetUp();
    if (IsSkipped()) return;
    if (c.op->banco) banco_ = StartTestBank();
    if (c.op->ftp) {
      ftp().MakeFolder("7/vehiculos/practicos");
    }
    for (const auto& [db, sql] : SiembraComun()) Run(db, sql);
    for (const auto& [db, sql] : c.op->siembra) {
      if (db == "Banco")
        AdminExecute(sql, banco_);
      else
        Run(db, sql);
    }
  }

  // One tick of the operation's cycle as far as the operation goes: the school check, the
  // operation and those that follow it; an error ends the tick.
  static void Tick(const OperacionNube& op) {
    try {
      Cloud.comprobarBaseDatos();
    } catch (const platform::Error&) {
      return;
    }
    if (!Corre(op.corre)) return;
    for (auto siguiente : op.despues)
      if (!Corre(siguiente)) return;
  }

  // The program that stopped (or was started again) has a fresh engine object: nothing it
  // noted in memory survives.
  static void MotorNuevo() {
    const std::string base_url = Cloud.base_url, accion = Cloud.accion;
    Cloud = clsCloud();
    Cloud.base_url = base_url;
    Cloud.accion = accion;
  }

  // The tick whose chosen statement meets the fault.
  void TickConFallo() {
    const Celda& c = GetParam();
    const Desenlace d = c.desenlace->desenlace;
    if (d == Desenlace::kSinOnline) {
      // Away from now on: its server's address refuses connections.
      school().settings["ServidorCloudOnline"] = "127.0.0.1:1";
      ReloadSettings();
      Tick(*c.op);
      return;
    }
    try {
      Cloud.comprobarBaseDatos();
    } catch (const platform::Error&) {
    }
    sandbox().Statements(true);
    if (c.desenlace->LimiteDeLinea()) {
      sandbox().Control(c.desenlace->control);  // the server's bound holds for every statement
    } else if (d != Desenlace::kRespuesta) {
      std::string control = "fault_for=" + platform::net::EncodeFormValue(c.sentencia->texto) +
                            "&" + c.desenlace->control;
      if (!c.Nunca()) control += "&fault_at=1";
      sandbox().Control(control);
    }
    if (d == Desenlace::kTarde) Cloud.tiempo_espera_ms = 1500;  // the late answer comes after it

    // The stop, or the school's change, comes once the chosen statement reached the service.
    std::atomic<bool> fin{false};
    std::thread parada;
    if (d == Desenlace::kParada || d == Desenlace::kCambio)
      parada = std::thread([&] {
        while (!fin) {
          if (sandbox().Hits() > 0) {
            if (d == Desenlace::kParada) platform::os::SetStopRequested(true);
            for (const std::string& sql : c.op->cambio)
              if (d == Desenlace::kCambio) AdminExecute(sql, school().Db("nubalink"));
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      });
    if (Corre(c.op->corre))
      for (auto siguiente : c.op->despues)
        if (!Corre(siguiente)) break;
    fin = true;
    if (parada.joinable()) parada.join();
    platform::os::SetStopRequested(false);

    if (d == Desenlace::kSinConexion) {
      EXPECT_TRUE(WaitFor([&] { return !sandbox().Up(); }, std::chrono::seconds(10)))
          << "the statement never reached the service";
      sandbox().Stop();
      sandbox().Start();  // back on the same port, its faults over
    } else if (c.desenlace->LimiteDeLinea()) {
      // The statement meets the server's bound before the service sees it.
    } else if (d == Desenlace::kRespuesta) {
      bool enviada = false;
      for (const std::string& s : sandbox().Statements())
        enviada = enviada || s.find(c.sentencia->texto) != std::string::npos;
      EXPECT_TRUE(enviada) << "the run sent no statement holding " << c.sentencia->texto;
    } else {
      EXPECT_GT(sandbox().Hits(), 0) << "the run sent no statement holding " << c.sentencia->texto;
      // A late answer's statement still runs at the service: it lands before the next tick.
      EXPECT_TRUE(sandbox().WaitUntilIdle());
      // A refusal of the record's own values stays: the service refuses them on every try.
      if (!c.Nunca())
        sandbox().Control("fault_for=&fault_at=0&status=200&body=normal&run=1&delay_ms=0");
    }
    Cloud.tiempo_espera_ms = clsCloud().tiempo_espera_ms;
    // A stop ends the program; it comes back with nothing of the last run in memory.
    // (A stop that lets the statement finish within its grace may find no record after it.)
    if (d == Desenlace::kParada) MotorNuevo();
  }

  std::string banco_;
};

TEST_P(TablaFallos, EveryRecordEndsOnceAndWholeAndMarkedOnlyForWhatTheCloudHolds) {
  const Celda& c = GetParam();
  TickConFallo();
  // A tick may end with an error where the service keeps refusing a record: what counts is
  // what each side holds afterwards.
  for (int tick = 0; tick < 2; ++tick) Tick(*c.op);
  const bool cambiado = c.desenlace->desenlace == Desenlace::kCambio;
  const auto debil = CeldasDebiles().find(c.Nombre());
  if (debil != CeldasDebiles().end()) RecordProperty("no_se_puede_saber", debil->second.porque);
  const std::vector<Comprobacion>& comprobaciones = debil != CeldasDebiles().end()
                                                        ? debil->second.debil
                                                    : cambiado ? c.op->tras_cambio
                                                               : c.op->comprobaciones;
  for (const Comprobacion& k : comprobaciones) {
    const Filas esperadas = c.Nunca() && k.queda ? *k.queda : k.pasa;
    const std::string db = k.db == "Banco" ? banco_ : school().Db(k.db);
    EXPECT_EQ(AdminQuery(k.sql, db), esperadas) << k.que << " (" << k.db << ": " << k.sql << ")\n"
                                                << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Celdas, TablaFallos, ::testing::ValuesIn(Celdas()),
                         [](const ::testing::TestParamInfo<Celda>& info) {
                           return info.param.Nombre();
                         });

}  // namespace
