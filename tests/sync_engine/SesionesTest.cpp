// Every kind of session the programs open, on a server that runs NO_BACKSLASH_ESCAPES and on one
// that forces its own character set (gbk, big5): a text escaped by the one rule (TextoSQL) still
// matches only its own row, whichever opener made the session and whatever mode it asks for.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "classroom_library/Biblioteca.h"
#include "common/SQL.h"
#include "common/clsConexion.h"
#include "platform/os/Encoding.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/TlsServer.h"

namespace {

using platform::db::Connection;
using platform::db::Recordset;

// The ids of `alumnos` whose name is `nombre`, as a condition of the programs writes it.
std::string IdsDe(Connection& c, const std::string& nombre) {
  Recordset rs;
  std::string ids;
  if (Consulta(rs, c, "alumnos", "nombre = " + TextoSQL(nombre), "id", "id"))
    for (; !rs.EOF(); rs.MoveNext()) ids += rs.Fields("id").ToText() + ";";
  CierraRecordset(rs);
  return ids;
}

// Opens every kind of session on `server` with the account `usuario` (of the server's password)
// and checks that escaped texts match only their own rows.
void CompruebaCadaSesion(const nuba_test::TlsServer& server, const std::string& usuario) {
  const std::string base = "sesiones";
  {
    Connection admin;
    ASSERT_TRUE(ConectaMySQL(admin, "", server.address, server.user, server.password));
    admin.Execute("CREATE DATABASE IF NOT EXISTS " + base + " CHARACTER SET latin1");
    admin.Execute("CREATE TABLE IF NOT EXISTS " + base +
                  ".alumnos (id INT PRIMARY KEY, nombre VARCHAR(40))");
    admin.Execute("REPLACE INTO " + base + ".alumnos VALUES (1, " +
                  nuba_test::HexLiteral("O'Brien") + "), (2, 'Ana'), (3, " +
                  nuba_test::HexLiteral("C:\\datos") + "), (4, " + nuba_test::HexLiteral("\xbf'x") +
                  ")");
  }
  // The synchroniser's state as start-up leaves it: the classroom server, its account, and the
  // settings of the online cloud database.
  nuba_test::TempFolder folder;
  nuba_test::WriteFile(folder.File("Nubalink.ini"),
                       "ServidorCloudOnline = " + server.address + "\nBaseDatosCloudOnline = " +
                           base + "\nUsuarioCloudOnline = " + usuario +
                           "\nContraseñaCloudOnline = " + server.password + "\n");
  AjustesPrograma() = Ajustes(EsquemaSincronizador());
  AjustesPrograma().Carga(folder.File("Nubalink.ini"));
  Programa.IPConexion = server.address;
  ConfiguracionBD.BaseDatosNubalink = base;
  ConfiguracionBD.usuario = usuario;
  ConfiguracionBD.Contraseña = server.password;
  nuba_test::ScopedScriptedFrontEnd ui;

  Connection propia;
  const struct {
    const char* sesion;
    std::function<Connection&()> abre;  // opens the session and gives its connection
  } casos[] = {
      {"central and update databases (ConectaMySQL)",
       [&]() -> Connection& {
         ConectaMySQL(propia, base, server.address, usuario, server.password);
         return propia;
       }},
      {"online cloud database",
       [&]() -> Connection& {
         clsConexion d;
         motor::AbreCloudOnline(d, propia);
         return propia;
       }},
      {"school-side cloud database (strict mode)",
       [&]() -> Connection& {
         clsConexion d;
         motor::AbreNubalink(d, propia);
         return propia;
       }},
      {"class library",
       [&]() -> Connection& {
         auto& par = classroom_library::ConexionAutoescuela();
         par.descriptor.Tipo = "MYSQL";
         par.descriptor.BaseDatos = base;
         par.descriptor.DireccionIP = server.address;
         par.descriptor.usuario = usuario;
         par.descriptor.Contraseña = server.password;
         par.Abre();
         return par.conexion;
       }},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.sesion);
    Connection& c = caso.abre();
    ASSERT_EQ(c.State(), platform::db::adStateOpen);
    EXPECT_EQ(IdsDe(c, "' OR 1=1 -- "), "");
    EXPECT_EQ(IdsDe(c, "O'Brien"), "1;");
    EXPECT_EQ(IdsDe(c, "C:\\datos"), "3;");
    // Under gbk or big5 BF 5C is one character, and the apostrophe after it would end the text.
    EXPECT_EQ(IdsDe(c, "\xbf' OR 1=1 -- "), "");
    EXPECT_EQ(IdsDe(c, "\xbf'x"), "4;");
    c.Close();
  }
  AjustesPrograma() = Ajustes(EsquemaSincronizador());
}

TEST(Sesiones, AnEscapedTextMatchesOnlyItsRowOnAServerWithoutBackslashEscapes) {
  NUBA_REQUIRE_SERVER();
  const nuba_test::TlsServer& server = nuba_test::StartNoBackslashEscapesServer();
  CompruebaCadaSesion(server, server.user);
}

// The server gives every session gbk whatever the client asks, and init_connect gives an ordinary
// account big5.
TEST(Sesiones, AnEscapedTextMatchesOnlyItsRowOnAServerThatForcesItsCharacterSet) {
  NUBA_REQUIRE_SERVER();
  const nuba_test::TlsServer& server = nuba_test::StartForcedCharacterSetServer();
  for (const std::string& usuario : {server.user, server.plain_user}) {
    SCOPED_TRACE(usuario);
    CompruebaCadaSesion(server, usuario);
  }
}

}  // namespace
