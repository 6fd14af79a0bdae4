// Benchmark of the idle cost of the real Nubalink: the CPU time its process uses over a fixed
// number of chat ticks with nothing to move, once with empty local tables and once with N rows in
// each table that is downloaded above a high-water mark (chat messages, installs, lessons, track
// points), so that a cost that grows with the school's tables shows as a difference. Runs against
// the test MariaDB (source scripts/mariadb-sandbox; nuba_mariadb_start) and the cloud sandbox on
// loopback; the three cycles run on their own timers, as on a school's server.
// A chat tick is counted when the sandbox receives its download ("SELECT * FROM chat_app WHERE id
// > ..."); the count starts at the first one, once start-up is over.
// Usage: idle_bench [ticks [rows]] (30 ticks, 100 000 rows unless told).
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/CloudSandbox.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

// User and system CPU seconds of process `pid` so far.
double CpuSeconds(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  if (fields.size() < 13) return -1;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;  // utime, stime
}

// The peak resident memory of process `pid`, in MB.
double PeakMB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

struct Medida {
  double cpu_s = 0, wall_s = 0, peak_mb = 0;
};

// One idle run of `ticks` chat ticks over `rows` rows in each high-water table.
Medida Mide(int ticks, long rows) {
  School school;
  const auto sandbox = CloudFor(school);
  const auto run = [&](const std::string& db, const std::string& sql) {
    AdminExecute(sql, school.Db(db));
  };
  run("Aula", "INSERT INTO ConfiguraParametros (idioma) VALUES ('7')");
  run("Aula", "INSERT INTO token VALUES (0, 'x', 0)");
  school.WriteAccessDatabase(1, School::ServerAddress());
  for (const char* db : {"Cloud", "Online"})
    run(db, "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'Escuela', 1)");
  run("nubalink", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'Escuela', 1)");
  if (rows > 0) {
    const std::string seq = " FROM seq_1_to_" + std::to_string(rows);
    run("nubalink",
        "INSERT INTO chat_app (id, id_autoescuela, mensaje, id_emisor, id_receptor, fecha_hora, "
        "estado, leido, notificado) SELECT seq, 7, CONCAT('Mensaje de prueba ', seq), "
        "'profesor1', 'alumno1', '2024-01-02 03:04:05', 'enviado', '1', '1'" +
            seq);
    run("nubalink",
        "INSERT INTO usuarios_instalado (id, id_usuario, id_autoescuela, fecha) SELECT seq, seq, "
        "7, '2024-01-02 03:04:05'" +
            seq);
    run("nubalink",
        "INSERT INTO clases_practicas (id, id_usuario, id_profesor, id_autoescuela) SELECT seq, "
        "seq, 1, 7" +
            seq);
    run("nubalink",
        "INSERT INTO clases_practicas_gps (id, latitud, longitud, id_clase) SELECT seq, "
        "'40.4168', '-3.7038', 1 + seq DIV 100" +
            seq);
  }
  const std::string program = InstallProgram(NUBA_NUBALINK, school.Folder(), "Nubalink");
  RunningProgram nubalink(program);

  int seen = 0;
  const auto count_ticks = [&] {
    for (const std::string& s : sandbox->Statements(true))
      if (s.rfind("SELECT * FROM chat_app WHERE id > ", 0) == 0) ++seen;
    return seen;
  };
  Medida m;
  if (!WaitFor([&] { return count_ticks() >= 1; }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "Nubalink ran no chat tick:\n%s\n", nubalink.Output().c_str());
    std::exit(1);
  }
  const int first = seen;
  const double cpu = CpuSeconds(nubalink.Pid());
  const auto start = std::chrono::steady_clock::now();
  // A chat tick every 2 s: the wait allows for a slow machine.
  if (!WaitFor([&] { return count_ticks() >= first + ticks; },
               std::chrono::seconds(10 + 4 * ticks))) {
    std::fprintf(stderr, "Nubalink ran %d of %d chat ticks\n", seen - first, ticks);
    std::exit(1);
  }
  m.cpu_s = CpuSeconds(nubalink.Pid()) - cpu;
  m.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_mb = PeakMB(nubalink.Pid());
  nubalink.Signal(SIGTERM);
  nubalink.Wait();
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (!ServerAvailable()) {
    std::fprintf(stderr, "no test MariaDB (NUBA_TEST_MYSQL_*)\n");
    return 1;
  }
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 30;
  const long rows = argc > 2 ? std::atol(argv[2]) : 100000;
  std::printf("idle Nubalink over %d chat ticks\n", ticks);
  for (const long n : {0L, rows}) {
    const Medida m = Mide(ticks, n);
    std::printf(
        "  %7ld rows per table: CPU %.3f s over %.1f s (%.2f %% of a core), %.1f ms per "
        "chat tick, peak resident memory %.1f MB\n",
        n, m.cpu_s, m.wall_s, 100 * m.cpu_s / m.wall_s, 1000 * m.cpu_s / ticks, m.peak_mb);
  }
  return 0;
}
