// A whole school for one test: its classroom, students, school-side cloud, central and update
// databases on the test server (created from tests/support/schemas), a classroom account, and a
// program folder holding the synchroniser's settings file and the local Access database.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

class School {
 public:
  // `clock_offset`: see TestAccount.
  explicit School(std::string clock_offset = "");

  TestDatabases& Databases() { return *databases_; }
  const std::string& Db(const std::string& logical) const { return databases_->Name(logical); }
  TestAccount& Account() { return *account_; }
  const std::string& Folder() const { return folder_.Path(); }
  std::string File(const std::string& name) const { return folder_.File(name); }

  // Settings written to Nubalink.ini; Set before WriteSettings (or call it again).
  std::map<std::string, std::string> settings;  // UTF-8 keys and values
  void WriteSettings() const;
  // escuela.mdb with one TipoServidor row (Tipo, Ruta); a negative tipo writes no row.
  void WriteAccessDatabase(int tipo, const std::string& ruta) const;
  // What a synchroniser's start-up needs besides the settings: school id 7 in ConfiguraParametros,
  // the seed row of the tokens, and escuela.mdb naming the test server.
  void SeedSynchroniser() const;

  // The address of the test server, as the settings and TipoServidor.Ruta name it.
  static std::string ServerAddress() { return Server().Address(); }

 private:
  TempFolder folder_;
  std::unique_ptr<TestDatabases> databases_;
  std::unique_ptr<TestAccount> account_;
};

}  // namespace nuba_test
