// The real Nubalink against the test server and the cloud sandbox settles a school of 2 000 users
// changed on both sides: one-sided changes copied, two-sided ones settled by the newer copy, ids
// beyond 16 bits, and nothing left changed on either side.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/CloudSandbox.h"
#include "tests/support/Program.h"
#include "tests/support/School.h"

using namespace nuba_test;
using Filas = std::vector<std::vector<std::string>>;

namespace {

constexpr int kPrimerId = 40001;  // beyond 16 bits
constexpr int kUsuarios = 2000;

// Users kPrimerId.. : the first 800 changed locally, the next 800 in the cloud, the last 400 on
// both sides, where the even ids are newer locally and the odd ones in the cloud.
std::string Filas2000(bool local) {
  std::string sql =
      "INSERT INTO usuarios (id, dni, email, password, nombre, id_autoescuela, instalado, "
      "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES ";
  for (int i = 0; i < kUsuarios; ++i) {
    const int id = kPrimerId + i;
    const bool ambos = i >= 1600;
    const bool cambiado = ambos || (local ? i < 800 : (i >= 800 && i < 1600));
    const bool mas_nuevo = ambos && ((id % 2 == 0) == local);
    const std::string lado = local ? "local" : "nube";
    if (i) sql += ", ";
    sql += "(" + std::to_string(id) + ", 'd', 'u" + std::to_string(id) + "@x.es', 'p', '" +
           (cambiado ? lado : std::string("igual")) + " O\\'" + std::to_string(id) +
           "', 7, 1, 0, " + "'1', 'v', '" +
           (mas_nuevo ? "2024-06-01 12:00:00" : "2024-05-01 12:00:00") + "', " +
           (cambiado ? "1" : "0") + ")";
  }
  return sql;
}

std::string Ganador(int i) {
  const int id = kPrimerId + i;
  const bool local = i < 800 || (i >= 1600 && id % 2 == 0);
  return std::string(local ? "local" : "nube") + " O'" + std::to_string(id);
}

}  // namespace

TEST(NubalinkUsuarios, SettlesTwoThousandUsersChangedOnBothSides) {
  NUBA_REQUIRE_SERVER();
  School school;
  auto sandbox = CloudFor(school);
  auto run = [&](const std::string& db, const std::string& sql) {
    AdminExecute(sql, school.Db(db));
  };
  school.SeedSynchroniser();
  for (const char* db : {"Cloud", "Online", "nubalink"})
    run(db, "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'Uno', 1)");
  run("nubalink", Filas2000(true));
  run("Cloud", Filas2000(false));
  const std::string program = InstallProgram(NUBA_NUBALINK, school.Folder(), "Nubalink");

  auto pendientes = [&](const char* db) {
    return AdminQuery("SELECT COUNT(*) FROM usuarios WHERE modificado <> 0", school.Db(db))[0][0];
  };
  RunningProgram nubalink(program);
  ASSERT_TRUE(WaitFor([&] { return pendientes("nubalink") == "0" && pendientes("Cloud") == "0"; },
                      std::chrono::seconds(180)))
      << nubalink.Output() << ReadFile(school.File("LOGS/cloud_log"));
  // Let the tick that cleared the last flag end before the program is stopped.
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(school.File("LOGS/cloud_log")).find("onlineid = 0") != std::string::npos;
  }));
  nubalink.Signal(SIGTERM);
  EXPECT_EQ(nubalink.Wait(), 0) << nubalink.Output();

  const std::string columnas =
      "SELECT id, nombre, actu_usuario, modificado FROM usuarios ORDER BY id";
  const Filas local = AdminQuery(columnas, school.Db("nubalink"));
  ASSERT_EQ(local.size(), static_cast<size_t>(kUsuarios));
  EXPECT_EQ(AdminQuery(columnas, school.Db("Cloud")), local);
  for (int i = 0; i < kUsuarios; ++i) EXPECT_EQ(local[i][1], Ganador(i)) << local[i][0];
  EXPECT_EQ(ReadFile(school.File("LOGS/cloud_log")).find("Registro omitido"), std::string::npos);
}
