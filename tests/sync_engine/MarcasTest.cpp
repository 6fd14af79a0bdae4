// A mark (a changed flag, a block flag, an outbox row, the cloud's own changed flag) is cleared
// only for what was sent: every operation that clears one, against the test server and the cloud
// sandbox, with the record changed while its statements are on the way. A trigger of the side that
// receives the record writes the change into the side that sends it, while the record's statement
// runs there; the mark must stay, and the next run must carry the change.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/os/Encoding.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

// Where a mark lives, the query that reads it, and what it reads after the run during which the
// record changed (pending) and after the next run (cleared).
struct Marca {
  const char* db;
  std::string consulta;
  Filas pendiente;
  Filas limpia;
};

struct Caso {
  const char* nombre;
  std::vector<std::pair<const char*, std::string>> datos;  // (database, SQL) before the run
  // The trigger that changes the record in flight: its database and its text after
  // "CREATE TRIGGER en_vuelo ", with {nb} and {cloud} standing for the two databases' names.
  const char* db_disparo;
  std::string disparo;
  void (clsCloud::*operacion)();
  Marca marca;
  const char* db_copia;  // the receiving side, which holds the changed version in the end
  std::string copia;
  Filas nueva;
};

const std::string kFicha =
    "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, modelo, matricula, descripcion, foto, "
    "foto_bytes, modificado) VALUES (7, 7, 'O''Brien', 'Ibiza', '1234ABC', 'gris', 0, 0, 1)";
const std::string kEncuesta =
    "INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, visible, eliminado, modificado) "
    "VALUES (1, 7, 'Qu''opinas?', '2024-01-01 00:00:00', 1, 0, 1)";
const std::string kPregunta = "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'primera')";

const Marca kMarcaVehiculo{"nubalink", "SELECT modificado FROM vehiculos_ficha", {{"1"}}, {{"0"}}};
const Marca kMarcaEncuesta{"nubalink", "SELECT modificado FROM encuesta", {{"1"}}, {{"0"}}};

const std::vector<Caso>& Casos() {
  static const std::vector<Caso> casos = {
      {"VehicleCard",
       {{"nubalink", kFicha}},
       "Cloud",
       "AFTER INSERT ON vehiculos_ficha FOR EACH ROW UPDATE {nb}.vehiculos_ficha SET marca = "
       "'cambiada' WHERE id = NEW.id",
       &clsCloud::sincronizar_vehiculos,
       kMarcaVehiculo,
       "Cloud",
       "SELECT marca FROM vehiculos_ficha",
       {{"cambiada"}}},
      {"VehiclePracticePhotoRow",
       {{"nubalink", kFicha},
        {"nubalink",
         "INSERT INTO vehiculos_ficha_fotopracticos VALUES (7, 1, 0, 'frontal', '4', 7)"}},
       "Cloud",
       "AFTER INSERT ON vehiculos_ficha_fotopracticos FOR EACH ROW UPDATE "
       "{nb}.vehiculos_ficha_fotopracticos SET tipo = 'trasera' WHERE id_vehiculo = "
       "NEW.id_vehiculo",
       &clsCloud::sincronizar_vehiculos,
       kMarcaVehiculo,
       "Cloud",
       "SELECT tipo FROM vehiculos_ficha_fotopracticos",
       {{"trasera"}}},
      {"UserTestBlockChanged",
       {{"nubalink",
         "INSERT INTO usuarios (id, id_autoescuela, nombre, subir_test) VALUES "
         "(5, 7, 'Ana', 1)"},
        {"nubalink",
         "INSERT INTO usuarios_bloques_test (id, id_usuario, id_autoescuela, id_bloque_test, "
         "id_autoescuela_test, porcentaje, aula, web, movil) VALUES (1, 5, 7, 3, 7, 50.5, 1, 1, "
         "0)"}},
       "Cloud",
       "AFTER INSERT ON usuarios_bloques_test FOR EACH ROW UPDATE {nb}.usuarios_bloques_test SET "
       "porcentaje = 80.25 WHERE id_usuario = NEW.id_usuario",
       &clsCloud::sincro_usuarios_bloques_test,
       {"nubalink", "SELECT subir_test FROM usuarios", {{"1"}}, {{"0"}}},
       "Cloud",
       "SELECT porcentaje FROM usuarios_bloques_test",
       {{"80.25"}}},
      {"UserSyllabusBlockAdded",
       {{"nubalink",
         "INSERT INTO usuarios (id, id_autoescuela, nombre, subir_temario) VALUES "
         "(5, 7, 'Ana', 1)"},
        {"nubalink",
         "INSERT INTO usuarios_bloques_temario (id, id_usuario, id_autoescuela, "
         "id_bloque_temario, aula, web, movil) VALUES (1, 5, 7, 3, 1, 1, 0)"}},
       "Cloud",
       "AFTER INSERT ON usuarios_bloques_temario FOR EACH ROW INSERT INTO "
       "{nb}.usuarios_bloques_temario (id, id_usuario, id_autoescuela, id_bloque_temario, aula, "
       "web, movil) VALUES (2, NEW.id_usuario, 7, 9, 1, 1, 1)",
       &clsCloud::sincronizar_usuarios,
       {"nubalink", "SELECT subir_temario FROM usuarios", {{"1"}}, {{"0"}}},
       "Cloud",
       "SELECT id, id_bloque_temario FROM usuarios_bloques_temario ORDER BY id",
       {{"1", "3"}, {"2", "9"}}},
      // Only the case of the text changes: the columns' collation would call it the same.
      {"SurveyText",
       {{"nubalink", kEncuesta}, {"nubalink", kPregunta}},
       "Cloud",
       "AFTER INSERT ON encuesta FOR EACH ROW UPDATE {nb}.encuesta SET encuesta = 'QU''OPINAS?' "
       "WHERE id = NEW.id",
       &clsCloud::sincronizar_encuestas,
       kMarcaEncuesta,
       "Cloud",
       "SELECT encuesta FROM encuesta",
       {{"QU'OPINAS?"}}},
      {"SurveyQuestion",
       {{"nubalink", kEncuesta}, {"nubalink", kPregunta}},
       "Cloud",
       "AFTER INSERT ON encuesta_preguntas FOR EACH ROW UPDATE {nb}.encuesta_preguntas SET "
       "pregunta = 'cambiada' WHERE id_encuesta = NEW.id_encuesta",
       &clsCloud::sincronizar_encuestas,
       kMarcaEncuesta,
       "Cloud",
       "SELECT pregunta FROM encuesta_preguntas",
       {{"cambiada"}}},
      // The outbox row is its message's mark: one rewritten while it was sent is sent again.
      {"ChatOutboxMessage",
       {{"nubalink",
         "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) "
         "VALUES ('uno', 'r', 'e', '2024-01-01 10:00:00')"}},
       "Cloud",
       "AFTER INSERT ON chat_app FOR EACH ROW UPDATE {nb}.chat_app_temporal SET Mensaje = 'uno, "
       "corregido'",
       &clsCloud::sincronizar_chats,
       {"nubalink", "SELECT Mensaje FROM chat_app_temporal", {{"uno, corregido"}}, {}},
       "Cloud",
       "SELECT mensaje FROM chat_app ORDER BY id",
       {{"uno"}, {"uno, corregido"}}},
      {"SchoolRecordName",
       {{"nubalink",
         "INSERT INTO autoescuelas (id, nombre, actu_autoescuela, sincronizado) "
         "VALUES (7, 'Ana', '2024-01-01 00:00:00', 0)"},
        {"Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'vieja')"}},
       "Cloud",
       "AFTER UPDATE ON autoescuelas FOR EACH ROW UPDATE {nb}.autoescuelas SET nombre = 'ANA' "
       "WHERE id = NEW.id",
       &clsCloud::subir_autoescuelas,
       {"nubalink", "SELECT sincronizado FROM autoescuelas", {{"0"}}, {{"1"}}},
       "Cloud",
       "SELECT nombre FROM autoescuelas",
       {{"ANA"}}},
      // The cloud's own mark of a card whose password came down: the cloud's card changed again
      // while its password was being written at the school.
      {"TeacherCloudMark",
       {{"nubalink",
         "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, password, "
         "fecha_modificado, modificado) VALUES (6, 7, 'Luis', 'vieja', "
         "'2023-01-01 00:00:00', 0)"},
        {"Cloud",
         "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, password, "
         "fecha_modificado, modificado) VALUES (6, 7, 'Luis', 'nueva', "
         "'2024-02-02 11:00:00', 1)"}},
       "nubalink",
       "AFTER UPDATE ON profesores_ficha FOR EACH ROW UPDATE {cloud}.profesores_ficha SET "
       "password = 'otra', fecha_modificado = '2024-02-02 12:00:00' WHERE id = NEW.id",
       &clsCloud::subir_profesores,
       {"Cloud", "SELECT modificado FROM profesores_ficha", {{"1"}}, {{"0"}}},
       "nubalink",
       "SELECT password FROM profesores_ficha",
       {{"otra"}}},
      {"UserCloudMark",
       {{"Cloud",
         "INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) "
         "VALUES (6, 7, 'Luis', '2024-02-02 11:00:00', 1)"}},
       "nubalink",
       "AFTER INSERT ON usuarios FOR EACH ROW UPDATE {cloud}.usuarios SET nombre = 'Luis M', "
       "actu_usuario = '2024-02-02 12:00:00' WHERE id = NEW.id",
       &clsCloud::sincronizar_usuarios,
       {"Cloud", "SELECT modificado FROM usuarios", {{"1"}}, {{"0"}}},
       "nubalink",
       "SELECT nombre FROM usuarios",
       {{"Luis M"}}},
  };
  return casos;
}

class Marcas : public EngineTest, public ::testing::WithParamInterface<size_t> {};

std::string Sustituye(std::string texto, const std::string& marca, const std::string& valor) {
  for (size_t p; (p = texto.find(marca)) != std::string::npos;)
    texto.replace(p, marca.size(), valor);
  return texto;
}

}  // namespace

TEST_P(Marcas, AChangeMadeWhileTheRecordWasSentKeepsItsMarkAndGoesNext) {
  const Caso& c = Casos()[GetParam()];
  for (const auto& [db, sql] : c.datos) Run(db, sql);
  std::string disparo = Sustituye(c.disparo, "{nb}", school().Db("nubalink"));
  disparo = Sustituye(disparo, "{cloud}", school().Db("Cloud"));
  Run(c.db_disparo, "CREATE TRIGGER en_vuelo " + disparo);

  ASSERT_TRUE(Corre(c.operacion)) << Log();
  EXPECT_EQ(Query(c.marca.db, c.marca.consulta), c.marca.pendiente) << Log();

  Run(c.db_disparo, "DROP TRIGGER en_vuelo");
  ASSERT_TRUE(Corre(c.operacion)) << Log();
  EXPECT_EQ(Query(c.marca.db, c.marca.consulta), c.marca.limpia) << Log();
  EXPECT_EQ(Query(c.db_copia, c.copia), c.nueva);
}

INSTANTIATE_TEST_SUITE_P(Operaciones, Marcas, ::testing::Range(size_t{0}, Casos().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(Casos()[info.param].nombre);
                         });

namespace {

class MarcasTexto : public EngineTest {};

}  // namespace

// An unchanged record is unmarked whatever character set its column has: the clearing compares
// the column as the session reads it. A message with letters beyond ASCII, in a utf8mb4 column of
// the outbox, leaves the outbox once, and the cloud holds it once.
TEST_F(MarcasTexto, AnUnchangedTextBeyondAsciiInAnotherCharacterSetClearsItsMark) {
  const std::string mensaje = Ansi("Peña, ñandú y 5 €");
  Run("nubalink", "ALTER TABLE chat_app_temporal MODIFY Mensaje TEXT CHARACTER SET utf8mb4");
  Run("nubalink",
      "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES "
      "(_latin1 " +
          HexLiteral(mensaje) + ", 'r', 'e', '2024-01-01 10:00:00')");
  ASSERT_TRUE(Corre(&clsCloud::sincronizar_chats)) << Log();
  EXPECT_TRUE(Query("nubalink", "SELECT Mensaje FROM chat_app_temporal").empty());
  ASSERT_TRUE(Corre(&clsCloud::sincronizar_chats)) << Log();
  EXPECT_EQ(Query("Cloud", "SELECT mensaje FROM chat_app"), (Filas{{mensaje}}));
}
