// A program folder for the synchroniser's updater: the update database on the test server with
// an account for it, Nubapatch.ini, the publisher's key pair, and an installed stand-in
// synchroniser marked "ANTERIOR". Releases are published as chunk rows of CloudArchivo.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Releases.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

namespace nuba_test {

class UpdaterFolder {
 public:
  explicit UpdaterFolder(TempFolder& folder) : folder_(folder) {
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Actualizaciones"});
    LoadSchema(SchemaPath("actualizaciones"), Db());
    account_ = std::make_unique<TestAccount>(UniqueUser("act"), "clave act",
                                             std::vector<std::string>{Db()});
    settings = {{"ServidorActualizaciones", Server().Address()},
                {"BaseDatosActualizaciones", Db()},
                {"UsuarioActualizaciones", account_->User()},
                {"ContraseñaActualizaciones", account_->Password()},
                {"ClavePublicaEditor", keys.PublicKey()}};
    WriteSettings();
    WriteExecutable(File("Nubalink"), installed);
  }

  const std::string& Db() const { return dbs_->Name("Actualizaciones"); }
  std::string File(const std::string& name) const { return folder_.File(name); }
  void WriteSettings() const {
    std::string text;
    for (const auto& [k, v] : settings) text += k + " = " + v + "\n";
    WriteFile(File("Nubapatch.ini"), text);
  }

  // Publishes `bytes` as pieces under the ordering values `orders` (any order; not contiguous):
  // the smallest value gets the first piece. The rows are inserted last piece first, so that the
  // table's own row order is not the file's.
  void Publish(const std::string& bytes, std::vector<int> orders = {30, 5, 12}) {
    AdminExecute("DELETE FROM CloudArchivo", Db());
    std::sort(orders.begin(), orders.end());
    const size_t n = orders.size(), size = (bytes.size() + n - 1) / n;
    for (size_t i = n; i-- > 0;) {
      const std::string piece = i * size < bytes.size() ? bytes.substr(i * size, size) : "";
      AdminExecute("INSERT INTO CloudArchivo VALUES (" + std::to_string(orders[i]) + ", " +
                       HexLiteral(piece) + ")",
                   Db());
    }
  }

  ReleaseKeys keys;
  ReleaseKeys other_keys;
  const std::string installed = StandIn("ANTERIOR");
  std::map<std::string, std::string> settings;  // UTF-8

 private:
  TempFolder& folder_;
  std::unique_ptr<TestDatabases> dbs_;
  std::unique_ptr<TestAccount> account_;
};

}  // namespace nuba_test
