// A school's databases, account and program folder for one test.
#include "tests/support/School.h"

#include <filesystem>
#include <fstream>

#include "platform/db/Connection.h"

namespace nuba_test {

School::School(std::string clock_offset) {
  databases_ = std::make_unique<TestDatabases>(std::vector<std::string>{
      "Aula", "Alumnos", "nubalink", "Central", "Online", "Cloud", "Actualizaciones"});
  LoadSchema(SchemaPath("aula"), Db("Aula"));
  LoadSchema(SchemaPath("alumnos"), Db("Alumnos"));
  LoadSchema(SchemaPath("nubalink"), Db("nubalink"));
  LoadSchema(SchemaPath("nubalink"), Db("Online"));
  LoadSchema(SchemaPath("nubalink"), Db("Cloud"));
  LoadSchema(SchemaPath("central"), Db("Central"));
  LoadSchema(SchemaPath("actualizaciones"), Db("Actualizaciones"));
  account_ = std::make_unique<TestAccount>(
      UniqueUser("aula"), "clave aula",
      std::vector<std::string>{Db("Aula"), Db("Alumnos"), Db("nubalink"), Db("Central"),
                               Db("Online"), Db("Actualizaciones")},
      std::move(clock_offset));
  settings = {
      {"BaseDatos", Db("Aula")},
      {"BaseDatosAlumnos", Db("Alumnos")},
      {"BaseDatosNubalink", Db("nubalink")},
      {"usuario", account_->User()},
      {"Contraseña", account_->Password()},
      {"IPConexionQuizbloc", ServerAddress()},
      {"ServidorCentral", ServerAddress()},
      {"BaseDatosCentral", Db("Central")},
      {"UsuarioCentral", account_->User()},
      {"ContraseñaCentral", account_->Password()},
      {"BaseDatosActualizaciones", Db("Actualizaciones")},
      {"UsuarioActualizaciones", account_->User()},
      {"ContraseñaActualizaciones", account_->Password()},
      {"ServidorCloudOnline", ServerAddress()},
      {"BaseDatosCloudOnline", Db("Online")},
      {"UsuarioCloudOnline", account_->User()},
      {"ContraseñaCloudOnline", account_->Password()},
      {"ServidorWeb", "127.0.0.1:1"},
      {"ServidorApi", "127.0.0.1:1"},
      {"ServidorFTP", "127.0.0.1:1"},
      {"ContraseñaFTP", "ftp"},
      {"ClaveEncripta", "clave-de-prueba"},
  };
  WriteSettings();
}

void School::WriteSettings() const {
  {
    std::ofstream out(File("Nubalink.ini"), std::ios::trunc);
    for (const auto& [key, value] : settings) out << key << " = " << value << "\n";
  }
  // Readable by its owner only, as the program asks of a file that holds passwords.
  std::filesystem::permissions(File("Nubalink.ini"), std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
}

void School::WriteAccessDatabase(int tipo, const std::string& ruta) const {
  const std::string path = File("escuela.mdb");
  WriteFile(path, "");
  platform::db::Connection c;
  c.ConnectionString =
      "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";User Id=admin;Password=;";
  c.Open();
  c.Execute("CREATE TABLE TipoServidor (Tipo INTEGER, Ruta TEXT(255))");
  if (tipo >= 0)
    c.Execute("INSERT INTO TipoServidor (Tipo, Ruta) VALUES (" + std::to_string(tipo) + ", '" +
              ruta + "')");
  c.Close();
}

void School::SeedSynchroniser() const {
  AdminExecute("INSERT INTO ConfiguraParametros (idioma) VALUES ('7')", Db("Aula"));
  AdminExecute("INSERT INTO token VALUES (0, 'x', 0)", Db("Aula"));
  WriteAccessDatabase(1, ServerAddress());
}

}  // namespace nuba_test
