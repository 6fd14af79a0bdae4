// The one fixture of the engine's tests: a school on the test server with its cloud sandbox, and
// the synchroniser's program-wide state set for that school as start-up leaves it, in one call.
//
//   class Profesores : public nuba_test::EngineTest {};
//   TEST_F(Profesores, ...) {
//     Run("nubalink", "INSERT INTO profesores ...");   // the school-side copy
//     Cloud.subir_profesores();                        // the program's engine object
//     EXPECT_EQ(Query("Cloud", "SELECT ..."), (Filas{{"7", "..."}}));
//     EXPECT_EQ(Log(), "Subiendo profesores\r\n");
//   }
//
// Databases are named by their logical names: "Aula", "Alumnos", "nubalink" (the school-side
// cloud copy), "Cloud" (the database the sandbox serves), "Online" (the online cloud database),
// "Central", "Actualizaciones".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/CloudSandbox.h"
#include "tests/support/FtpServer.h"
#include "tests/support/School.h"
#include "tests/support/TestServer.h"

class clsCloud;

namespace nuba_test {

using Filas = std::vector<std::vector<std::string>>;

// Puts every program-wide object back to that of a program that has just started: the settings
// (synchroniser's keys, nothing loaded), Programa, ConfiguracionBD, Cifrado, ConexionAula (closed),
// the count of failed Access openings and the retry policy of a failed opening, both logs
// (closed), the program folder (the executable's), the engine object (no host, no script, the
// default bounds, nothing noted for the tick) and the exam-API client.
// For tests of the engine that need no school; EngineTest calls it before and after each test.
void ResetProgramState();

// Sets the program-wide state as start-up leaves it for `school`, whose web service is `cloud`:
// its folder as the program folder, its settings loaded, school id kIdAutoescuela, the test
// server as the classroom server, its database names and account, the cipher key, the classroom
// descriptor, LOGS/cloud_log open, and Cloud sending to the sandbox.
void SetProgramStateFor(School& school, const CloudSandbox& cloud);

constexpr int32_t kIdAutoescuela = 7;

// A cloud row written by hand (the JSON text of one object) as the service gives a row of a
// SELECT *: every column of `columnas` it does not name is added as null, so that a test's row is
// not taken for one that lacks a member.
std::string FilaCompleta(const std::string& fila, const std::vector<std::string>& columnas);

// The name of a case of a table of TEST_P cases: its description (`que`) with "_" for each
// character a test name cannot hold.
template <class Caso>
std::string NombreDeCaso(const ::testing::TestParamInfo<Caso>& info) {
  std::string nombre = info.param.que;
  for (char& ch : nombre)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return nombre;
}

class EngineTest : public ::testing::Test {
 protected:
  // Skips the test when there is no test server; otherwise a new school, its sandbox and the
  // program-wide state set for them.
  void SetUp() override;
  // Closes the logs and puts the program-wide state back to a fresh program's.
  void TearDown() override;

  School& school() { return *school_; }
  CloudSandbox& sandbox() { return *sandbox_; }

  // The school's photo FTP server, started at the first call (with `switches` for its faults, see
  // FtpServer) and named in the settings (ServidorFTP, UsuarioFTP, ContraseñaFTP), which are
  // loaded again. Until then the settings name a closed port. StartFtp replaces a running one.
  FtpServer& ftp();
  FtpServer& StartFtp(std::vector<std::string> switches = {});

  // The test bank on the cloud database server, as the test download and upload read it: a
  // database of its own (not the maker's name) with the test schema, reached with an account of
  // its own, since the classroom account has no rights on it. The account goes into the settings,
  // which are loaded again, and the bank into ConfiguracionBD. Returns the bank's database name.
  const std::string& StartTestBank();

  // Writes school().settings to the settings file and loads it again.
  void ReloadSettings();

  // SQL on one of the school's databases, by logical name, through the administrator account.
  void Run(const std::string& db, const std::string& sql);
  Filas Query(const std::string& db, const std::string& sql);
  // What the operations wrote to cloud_log so far (Windows-1252, CR LF line ends).
  std::string Log() const;
  // Runs one operation of the program's engine object (`&clsCloud::subir_profesores`): True when
  // it ended normally, False when an error ended it, as an error ends a tick.
  static bool Corre(void (clsCloud::*operacion)());

 private:
  std::unique_ptr<School> school_;
  std::unique_ptr<CloudSandbox> sandbox_;
  std::unique_ptr<FtpServer> ftp_;
  std::unique_ptr<TestDatabases> test_bank_;
  std::unique_ptr<TestAccount> test_bank_account_;
};

}  // namespace nuba_test
