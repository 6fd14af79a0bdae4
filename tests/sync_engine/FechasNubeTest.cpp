// Every date of a cloud reply is read as one, by the reader the users' comparison uses: an ISO
// "T" form or a fraction of a second is a date; a text that is no date (or a missing one) makes
// the cloud row one that can never go through, and a changed local record paired with it waits,
// since no comparison can say which copy is newer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;

namespace {

class FechasNube : public EngineTest {};

struct Sentencia {
  const char* base;
  std::string sql;
};
struct Comprobacion {
  const char* base;
  std::string consulta;
  Filas esperadas;
};

// A teacher card or a user changed on both sides, the school's copy at 09:00 with the old password
// and the cloud's (stored as text, so that any form reaches the reply) in the form of the case.
std::vector<Sentencia> AmbosLados(const char* tabla, const char* fecha, const std::string& nube) {
  const std::string columnas = std::string("INSERT INTO ") + tabla + " (id, id_autoescuela, " +
                               "password, " + fecha + ", modificado) VALUES (5, 7, ";
  return {{"Cloud", std::string("ALTER TABLE ") + tabla + " MODIFY " + fecha + " VARCHAR(30)"},
          {"nubalink", columnas + "'vieja', '2024-05-01 09:00:00', 1)"},
          {"Cloud", columnas + "'nueva', '" + nube + "', 1)"}};
}

// One record changed on both sides, its cloud time in one form.
struct Caso {
  const char* que;  // also the case's name
  void (clsCloud::*operacion)();
  std::vector<Sentencia> preparacion;
  std::vector<Comprobacion> comprobaciones;
  const char* linea;         // the line of the cloud row skipped, "" for none
  std::string antepuesta{};  // a row put first in the reply to the cloud's selection
};
void PrintTo(const Caso& c, std::ostream* os) { *os << c.que; }

class FechaComparada : public FechasNube, public ::testing::WithParamInterface<Caso> {};

std::vector<Caso> Casos() {
  return {
      // The cloud's card is newer in the ISO form: its password comes down, and the older school
      // card does not overwrite it.
      {"teacher card, ISO form",
       &clsCloud::subir_profesores,
       AmbosLados("profesores_ficha", "fecha_modificado", "2024-05-01T11:00:00"),
       {{"nubalink", "SELECT password, modificado FROM profesores_ficha", {{"nueva", "1"}}},
        {"Cloud",
         "SELECT password, fecha_modificado FROM profesores_ficha",
         {{"nueva", "2024-05-01T11:00:00"}}}},
       ""},
      {"teacher card, a fraction of a second",
       &clsCloud::subir_profesores,
       AmbosLados("profesores_ficha", "fecha_modificado", "2024-05-01 09:00:00.250"),
       {{"nubalink", "SELECT password FROM profesores_ficha", {{"nueva"}}},
        {"Cloud", "SELECT password FROM profesores_ficha", {{"nueva"}}}},
       ""},
      // No date at all: neither copy wins; both keep their marks and values.
      {"teacher card, no date",
       &clsCloud::subir_profesores,
       AmbosLados("profesores_ficha", "fecha_modificado", "ayer"),
       {{"nubalink", "SELECT password, modificado FROM profesores_ficha", {{"vieja", "1"}}},
        {"Cloud", "SELECT password, modificado FROM profesores_ficha", {{"nueva", "1"}}}},
       "profesores_ficha id 5: 'ayer' no es una fecha"},
      // A newer cloud card that cannot come down (a photo id that is a list) is compared by its
      // date all the same: the older school card waits rather than overwrite it.
      {"teacher card, newer and malformed",
       &clsCloud::subir_profesores,
       {{"nubalink",
         "INSERT INTO profesores_ficha (id, id_autoescuela, password, fecha_modificado, "
         "modificado) VALUES (5, 7, 'vieja', '2024-05-01 09:00:00', 1)"}},
       {{"nubalink", "SELECT password, modificado FROM profesores_ficha", {{"vieja", "1"}}},
        {"Cloud", "SELECT COUNT(*) FROM profesores_ficha", {{"0"}}}},
       "profesores_ficha id 5: un objeto donde va un valor",
       "{\"id\":5,\"id_autoescuela\":7,\"foto\":{\"a\":1},\"foto_bytes\":0,\"nombre\":null,"
       "\"password\":\"nueva\",\"modificado\":1,\"fecha_modificado\":\"2024-05-01 11:00:00\"}"},
      {"user, no date",
       &clsCloud::sincronizar_usuarios,
       AmbosLados("usuarios", "actu_usuario", "ayer"),
       {{"nubalink", "SELECT password, modificado FROM usuarios", {{"vieja", "1"}}},
        {"Cloud", "SELECT password, modificado FROM usuarios", {{"nueva", "1"}}}},
       "usuarios id 5: 'ayer' no es una fecha"},
      {"user, ISO form",
       &clsCloud::sincronizar_usuarios,
       AmbosLados("usuarios", "actu_usuario", "2024-05-01T11:00:00"),
       {{"nubalink",
         "SELECT password, actu_usuario FROM usuarios",
         {{"nueva", "2024-05-01 11:00:00"}}},
        {"Cloud", "SELECT password FROM usuarios", {{"nueva"}}}},
       ""},
  };
}

}  // namespace

// Every compared date is read as the users' comparison reads it.
TEST_P(FechaComparada, IsReadAsTheUsersRead) {
  const Caso& c = GetParam();
  for (const Sentencia& s : c.preparacion) Run(s.base, s.sql);
  if (!c.antepuesta.empty()) sandbox().PrependRow("FROM profesores_ficha WHERE", c.antepuesta);
  ASSERT_TRUE(Corre(c.operacion));
  for (const Comprobacion& k : c.comprobaciones)
    EXPECT_EQ(Query(k.base, k.consulta), k.esperadas) << k.consulta;
  if (*c.linea)
    EXPECT_NE(Log().find(std::string("Registro omitido: ") + c.linea + "\r\n"), std::string::npos)
        << Log();
  else
    EXPECT_EQ(Log().find("Registro omitido"), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(DatePaths, FechaComparada, ::testing::ValuesIn(Casos()),
                         NombreDeCaso<Caso>);
