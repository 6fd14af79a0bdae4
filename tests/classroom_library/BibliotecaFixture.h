// The base fixture of the classroom library's tests on MariaDB: a program folder of its own, the
// test's databases with their schemas, the library's connection pairs pointed at them, and the
// library's program-wide objects put back as they were after each test.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classroom_library/Biblioteca.h"
#include "classroom_library/clsPrograma.h"
#include "platform/os/Files.h"
#include "tests/support/Errors.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

// Points the descriptor of `par` at database `base` of the test server.
inline void ApuntaAlServidor(classroom_library::ParConexion& par, const std::string& base) {
  par.descriptor.BaseDatos = base;
  par.descriptor.DireccionIP = Server().Address();
  par.descriptor.usuario = Server().user;
  par.descriptor.Contraseña = Server().password;
  par.descriptor.Tipo = "MYSQL";
}

// Puts the library's program-wide objects back as a program finds them at its start: the four
// connection pairs closed and without descriptor, no settings file, fresh client settings, no
// program folder. What one test leaves there must not reach the next.
inline void RestableceBiblioteca() {
  for (auto* par :
       {&classroom_library::ConexionPreguntas(), &classroom_library::ConexionAutoescuela(),
        &classroom_library::ConexionAsignaciones(), &classroom_library::ConexionTemarios()}) {
    par->Cierra();
    par->descriptor = clsConexion();
  }
  classroom_library::EstableceFicheroAjustes("");
  classroom_library::ProgramaCliente() = classroom_library::clsPrograma();
  platform::os::SetProgramFolder("");
}

class BibliotecaTest : public ::testing::Test {
 protected:
  // One test database, loaded with the schema folder of its lower-case name, and the pairs that
  // the test points at it.
  struct Base {
    std::string nombre;
    std::vector<classroom_library::ParConexion*> pares;
  };

  explicit BibliotecaTest(std::vector<Base> bases) : bases_(std::move(bases)) {}

  // A fixture that adds its own steps calls this first and returns when IsSkipped().
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    platform::os::SetProgramFolder(programa_.Path());
    std::vector<std::string> nombres;
    for (const auto& b : bases_) nombres.push_back(b.nombre);
    dbs_ = std::make_unique<TestDatabases>(nombres);
    for (const auto& b : bases_) {
      std::string esquema = b.nombre;
      for (char& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      LoadSchema(SchemaPath(esquema), dbs_->Name(b.nombre));
      for (auto* par : b.pares) ApuntaAlServidor(*par, dbs_->Name(b.nombre));
    }
  }

  void TearDown() override { RestableceBiblioteca(); }

  // Writes the library's settings file (Docentix.ini in the program folder) and names it.
  void EscribeAjustes(const std::string& texto) {
    const std::string ruta = programa_.File("Docentix.ini");
    std::ofstream(ruta) << texto;
    classroom_library::EstableceFicheroAjustes(ruta);
  }

  // Runs `sql` as the administrator on database `db`; by default the test's first database.
  void Ejecuta(const std::string& sql, const std::string& db = "") {
    AdminExecute(sql, dbs_->Name(db.empty() ? bases_.front().nombre : db));
  }

  TempFolder programa_;
  std::unique_ptr<TestDatabases> dbs_;

 private:
  std::vector<Base> bases_;
};

}  // namespace nuba_test
