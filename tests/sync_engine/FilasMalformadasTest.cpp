// A cloud row whose members are of the wrong JSON kind (a list, an object or a Boolean where a
// number, a text or a date goes), that lacks a member it needs, or has a Null id, is skipped with
// its line wherever a reply is read: the rows after it are stored and the operations after it in
// the tick still run. The sandbox puts the malformed row first in front of the real rows.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/JSON.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;

namespace {

// One statement of a case's preparation, or one check of what is stored after it.
struct Sentencia {
  const char* base;  // logical name: "Cloud", "nubalink", "Alumnos"
  std::string sql;
};
struct Comprobacion {
  const char* base;
  std::string consulta;
  Filas esperadas;
};

// The number of lines of `texto` that hold `que`.
int Lineas(const std::string& texto, const std::string& que) {
  int n = 0;
  for (size_t p = 0; (p = texto.find(que, p)) != std::string::npos; p += que.size()) ++n;
  return n;
}

// A cloud test row of student 21, taken outside the classroom, as the service gives it; `cambio`
// gives one member another value ("\"tiempo\":true") or, with `quita`, leaves one out.
std::string FilaTest(const std::string& id, const std::string& cambio = "",
                     const std::string& quita = "") {
  std::vector<std::pair<std::string, std::string>> miembros = {{"id", id},
                                                               {"id_test", "900"},
                                                               {"fecha", "\"2024-03-08 10:20:30\""},
                                                               {"tiempo", "60"},
                                                               {"modalidad", "1"},
                                                               {"categoria", "0"},
                                                               {"permiso", "\"B\""},
                                                               {"aciertos", "1"},
                                                               {"fallos", "0"},
                                                               {"nocontestada", "0"},
                                                               {"id_usuario", "21"},
                                                               {"resultado", "1"},
                                                               {"id_autoescuela_test", "0"},
                                                               {"id_autoescuela", "7"},
                                                               {"equipo", "1"},
                                                               {"sincronizado", "0"}};
  std::string json = "{";
  for (const auto& [clave, valor] : miembros) {
    if (clave == quita) continue;
    const std::string prefijo = "\"" + clave + "\":";
    const std::string propio =
        cambio.rfind(prefijo, 0) == 0 ? cambio.substr(prefijo.size()) : valor;
    if (json.size() > 1) json += ",";
    json += prefijo + propio;
  }
  return json + "}";
}

class FilasMalformadas : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    if (IsSkipped()) return;
    StartTestBank();
    // Student 21 is a classroom student and a cloud user of the school.
    Run("Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A'), (22, '222B')");
    Run("Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (21, 7), (22, 7)");
  }

  // A classroom test of `dni`, not sent yet.
  static Sentencia TestDelAula(int id, const std::string& dni, int numero) {
    return {"Alumnos",
            "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
            "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) VALUES (" +
                std::to_string(id) + ", '" + dni + "', " + std::to_string(id + 40) + ", " +
                std::to_string(numero) +
                ", 8833, '10:20:30', '05:30', 'Examen', 'Docen', 'B', 9, 1, 0, 3306)"};
  }

  // The test cycle from scratch: cloud test 12 (test 905) to come down, classroom test 5 (test
  // 906) to go up after it.
  static std::vector<Sentencia> CicloDeTests() {
    return {{"Alumnos", "DELETE FROM TESTAlumno"},
            {"Cloud", "DELETE FROM test_realizados"},
            {"Cloud",
             "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, "
             "fallos, nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, "
             "sincronizado) VALUES (12, 905, '2024-03-08 10:20:30', 60, 1, 1, 0, 0, 21, 0, 7, 1, "
             "0)"},
            TestDelAula(5, "111A", 906)};
  }
  // What the test cycle leaves when the download skipped its bad row: the good test stored and
  // marked received, and the upload run after it.
  static std::vector<Comprobacion> CicloDeTestsCorrido() {
    return {{"Alumnos",
             "SELECT NumeroTest FROM TESTAlumno WHERE sincro_android = 1 ORDER BY 1",
             {{"905"}, {"906"}}},
            {"Cloud",
             "SELECT id_test, sincronizado FROM test_realizados ORDER BY id_test",
             {{"905", "1"}, {"906", "1"}}}};
  }

  // Prepares the case, runs the operation with `mala` first in the reply to the statement that
  // holds `en`, and expects it to end normally, the checks to hold and the log to gain one line
  // for the bad row, that starts with `linea`.
  void Comprueba(const std::string& nombre, void (clsCloud::*operacion)(),
                 const std::vector<Sentencia>& preparacion, const std::string& en,
                 const std::string& mala, const std::vector<Comprobacion>& comprobaciones,
                 const std::string& linea) {
    SCOPED_TRACE(nombre);
    for (const Sentencia& s : preparacion) Run(s.base, s.sql);
    sandbox().PrependRow(en, mala);
    const size_t antes = Log().size();
    EXPECT_TRUE(Corre(operacion));
    for (const Comprobacion& c : comprobaciones)
      EXPECT_EQ(Query(c.base, c.consulta), c.esperadas) << c.consulta;
    const std::string nuevas = Log().substr(antes);
    EXPECT_EQ(Lineas(nuevas, "Registro omitido"), 1) << nuevas;
    EXPECT_EQ(Lineas(nuevas, "Registro omitido: " + linea + ": "), 1) << nuevas;
    sandbox().PrependRow("", "");
  }
};

}  // namespace

TEST(IdLeido, AnyIdRendersAsFarAsItReadsAndNeverRaises) {
  const struct {
    std::string json;
    std::string linea;
  } casos[] = {
      {"12", "12"},
      {"3007.6", "3007.6"},
      {"\"x1\"", "x1"},
      {"null", ""},
      {"true", "true"},
      {"[1,\"a\",null]", "[1,\"a\",null]"},
      {"{\"a\":{\"b\":[]}}", "{\"a\":{\"b\":[]}}"},
      {"\"a\\r\\nRegistro\"", "a??Registro"},  // a line of its own cannot be forged
      {"\"a\\u007fb\\u0000c\"", "a?b?c"},      // DEL and NUL are control characters too
      {"\"0123456789012345678901234567890123456789\"", "0123456789012345678901234567890123456789"},
      {"\"01234567890123456789012345678901234567890\"",
       "0123456789012345678901234567890123456789..."},
      // Nesting deeper than a line takes stops at the bound.
      {std::string(50, '[') + "1" + std::string(50, ']'), std::string(40, '[') + "..."},
  };
  for (const auto& c : casos) {
    const std::optional<ValorJson> fila = AnalizaJson("{\"id\":" + c.json + "}");
    ASSERT_TRUE(fila && fila->EsObjeto()) << c.json;
    EXPECT_EQ(motor::IdLeido(fila->Objeto().Item("id")), c.linea) << c.json;
  }
  EXPECT_EQ(motor::IdLeido(ValorJson()), "");  // a missing member
}

// One malformed row before a good one, in every reply the engine reads rows from; the kinds of
// malformed row are spread over the operations.
TEST_F(FilasMalformadas, EveryOperationSkipsTheBadRowAndGoesOn) {
  // Users: the users' download, with the installs download after it in the tick.
  Comprueba("users", &clsCloud::sincronizar_usuarios,
            {{"Cloud",
              "INSERT INTO usuarios (id, dni, id_autoescuela, actu_usuario, modificado) VALUES "
              "(12, '12A', 7, '2024-01-01 00:00:00', 1)"},
             {"Cloud", "INSERT INTO usuarios_instalado VALUES (40, 12, 7, '2024-01-01 00:00:00')"}},
            "FROM usuarios WHERE modificado = 1",
            "{\"id\":[1],\"dni\":\"1A\",\"id_autoescuela\":7,\"modificado\":1}",
            {{"nubalink", "SELECT id, dni FROM usuarios", {{"12", "12A"}}},
             {"nubalink", "SELECT id FROM usuarios_instalado", {{"40"}}}},
            "usuarios id [1]");
  Comprueba("installs", &clsCloud::sincronizar_usuarios,
            {{"Cloud", "INSERT INTO usuarios_instalado VALUES (41, 12, 7, '2024-01-02')"}},
            "FROM usuarios_instalado WHERE",
            "{\"id\":{\"a\":1},\"id_usuario\":12,\"id_autoescuela\":7}",
            {{"nubalink", "SELECT id FROM usuarios_instalado ORDER BY id", {{"40"}, {"41"}}}},
            "usuarios_instalado id {\"a\":1}");
  Comprueba(
      "chat", &clsCloud::sincronizar_chats,
      {{"Cloud", "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (5, 7, 'cinco')"}},
      "FROM chat_app WHERE", "{\"id\":true,\"mensaje\":\"verdad\",\"id_autoescuela\":7}",
      {{"nubalink", "SELECT id, mensaje FROM chat_app", {{"5", "cinco"}}}}, "chat_app id true");
  // Lessons, with their points after them.
  Comprueba(
      "lessons", &clsCloud::bajar_practicas,
      {{"Cloud",
        "INSERT INTO clases_practicas (id, observaciones, id_autoescuela) VALUES (3, "
        "'buena', 7)"},
       {"Cloud", "INSERT INTO clases_practicas_gps (id, latitud, id_clase) VALUES (8, '1', 3)"}},
      "FROM clases_practicas WHERE", "{\"id\":2,\"tiempo_horas\":true,\"id_autoescuela\":7}",
      {{"nubalink", "SELECT id FROM clases_practicas", {{"3"}}},
       {"nubalink", "SELECT id FROM clases_practicas_gps", {{"8"}}}},
      "clases_practicas id 2");
  Comprueba(
      "points", &clsCloud::bajar_practicas,
      {{"Cloud", "INSERT INTO clases_practicas_gps (id, latitud, id_clase) VALUES (9, '2', 3)"}},
      "clases_practicas_gps g WHERE", "{\"id\":null,\"latitud\":\"0\",\"id_clase\":3}",
      {{"nubalink", "SELECT id FROM clases_practicas_gps ORDER BY id", {{"8"}, {"9"}}}},
      "clases_practicas_gps id ");
  // Survey answers, with the suggestions and the assignments after them.
  Comprueba(
      "answers", &clsCloud::sincronizar_encuestas,
      {{"Cloud",
        "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
        "fecha, id_online) VALUES (1, 7, 1, 12, 4, '2024-01-01 00:00:00', 30)"},
       {"Cloud",
        "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
        "sugerencia, id_online) VALUES (1, 7, 12, '2024-01-01 00:00:00', 'luz', 31)"},
       {"Cloud",
        "INSERT INTO encuesta_usuarios (id_online, id_autoescuela, id_usuario, id_encuesta) "
        "VALUES (50, 7, 12, 1)"}},
      "FROM encuesta_respuestas WHERE",
      "{\"id_online\":{\"a\":1},\"id_encuesta\":1,\"id_autoescuela\":7,\"orden\":1,"
      "\"id_usuario\":13,\"valor\":1}",
      {{"nubalink", "SELECT id_online, valor FROM encuesta_respuestas", {{"30", "4"}}},
       {"nubalink", "SELECT id_online FROM encuesta_sugerencias", {{"31"}}},
       {"nubalink", "SELECT id_online FROM encuesta_usuarios", {{"50"}}}},
      "encuesta_respuestas id {\"a\":1}");
  Comprueba(
      "suggestions", &clsCloud::sincronizar_encuestas,
      {{"Cloud",
        "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
        "sugerencia, id_online) VALUES (1, 7, 12, '2024-01-02 00:00:00', 'sombra', 32)"},
       {"Cloud",
        "INSERT INTO encuesta_usuarios (id_online, id_autoescuela, id_usuario, id_encuesta) "
        "VALUES (51, 7, 13, 1)"}},
      "FROM encuesta_sugerencias WHERE",
      "{\"id_online\":33,\"id_encuesta\":1,\"id_autoescuela\":7,\"id_usuario\":12,"
      "\"fecha\":\"2024-01-01\",\"sugerencia\":{\"texto\":\"x\"}}",
      {{"nubalink", "SELECT id_online FROM encuesta_sugerencias ORDER BY 1", {{"31"}, {"32"}}},
       {"nubalink", "SELECT id_online FROM encuesta_usuarios ORDER BY 1", {{"50"}, {"51"}}}},
      "encuesta_sugerencias id 33");
  Comprueba("assignments", &clsCloud::sincro_encuestas_realizadas,
            {{"Cloud",
              "INSERT INTO encuesta_usuarios (id_online, id_autoescuela, id_usuario, id_encuesta) "
              "VALUES (52, 7, 14, 1)"}},
            "FROM encuesta_usuarios WHERE",
            "{\"id_online\":[5],\"id_autoescuela\":7,\"id_usuario\":15,\"id_encuesta\":1}",
            {{"nubalink",
              "SELECT id_online FROM encuesta_usuarios ORDER BY 1",
              {{"50"}, {"51"}, {"52"}}}},
            "encuesta_usuarios id [5]");
  // Teacher cards: only the password of a card changed in the cloud comes down.
  Comprueba("teacher cards", &clsCloud::subir_profesores,
            {{"nubalink",
              "INSERT INTO profesores_ficha (id, id_autoescuela, password) VALUES (5, 7, 'vieja'), "
              "(6, 7, 'vieja')"},
             {"Cloud",
              "INSERT INTO profesores_ficha (id, id_autoescuela, password, fecha_modificado, "
              "modificado) VALUES (5, 7, 'nueva', '2024-01-01 00:00:00', 1)"}},
            "FROM profesores_ficha WHERE modificado = 1",
            "{\"id\":6,\"id_autoescuela\":7,\"foto\":[1],\"password\":\"mala\",\"modificado\":1,"
            "\"fecha_modificado\":\"2024-01-01 00:00:00\"}",
            {{"nubalink",
              "SELECT id, password FROM profesores_ficha ORDER BY id",
              {{"5", "nueva"}, {"6", "vieja"}}}},
            "profesores_ficha id 6");
  // The test upload's user lookup: a test whose lookup row is malformed waits unsent, and the
  // next test goes.
  Comprueba("user lookup", &clsCloud::subir_test,
            {TestDelAula(1, "111A", 901), TestDelAula(2, "222B", 902)},
            "FROM usuarios WHERE id = 21 ", "{\"id\":true}",
            {{"Cloud", "SELECT id_test, id_usuario FROM test_realizados", {{"902", "22"}}},
             {"Alumnos",
              "SELECT id, sincro_android FROM TESTAlumno ORDER BY id",
              {{"1", "0"}, {"2", "1"}}}},
            "TESTAlumno id 1");
  // A lookup row that the reader had to end early, at a repeated member, is as malformed: its
  // first id is not taken for the user.
  Comprueba("user lookup ended early", &clsCloud::subir_test,
            {{"Alumnos", "DELETE FROM TESTAlumno"},
             TestDelAula(3, "111A", 903),
             TestDelAula(4, "222B", 904)},
            "FROM usuarios WHERE id = 21 ", "{\"id\":21,\"id\":22}",
            {{"Cloud",
              "SELECT id_test, id_usuario FROM test_realizados ORDER BY id_test",
              {{"902", "22"}, {"904", "22"}}},
             {"Alumnos",
              "SELECT id, sincro_android FROM TESTAlumno ORDER BY id",
              {{"3", "0"}, {"4", "1"}}}},
            "TESTAlumno id 3");
  // The test download, with the test upload after it.
  Comprueba("test download", &clsCloud::sincronizar_test, CicloDeTests(),
            "FROM test_realizados t WHERE", FilaTest("11", "\"permiso\":{\"a\":1}"),
            CicloDeTestsCorrido(), "test_realizados id 11");
}

// Every kind of malformed row on the test download: the row is skipped with its line, the good
// test after it comes down and the test upload runs after the download.
TEST_F(FilasMalformadas, EveryKindOfMalformedTestRowIsSkipped) {
  const struct {
    const char* que;
    std::string fila;
    const char* linea;
  } casos[] = {
      {"id a list", FilaTest("[11]"), "test_realizados id [11]"},
      {"id an object", FilaTest("{\"id\":11}"), "test_realizados id {\"id\":11}"},
      {"id Null", FilaTest("null"), "test_realizados id "},
      {"id true", FilaTest("true"), "test_realizados id true"},
      {"a needed member missing", FilaTest("11", "", "id_usuario"), "test_realizados id 11"},
      {"a text member an object", FilaTest("11", "\"permiso\":{}"), "test_realizados id 11"},
      {"a date member a list", FilaTest("11", "\"fecha\":[\"2024-03-08\"]"),
       "test_realizados id 11"},
      {"a number member true", FilaTest("11", "\"tiempo\":true"), "test_realizados id 11"},
  };
  for (const auto& c : casos)
    Comprueba(c.que, &clsCloud::sincronizar_test, CicloDeTests(), "FROM test_realizados t WHERE",
              c.fila, CicloDeTestsCorrido(), c.linea);
}

namespace {

// A download's case of a row whose id is 0 or below: the operation, what the sides hold before, the
// statement whose reply gets the bad row first, the bad row for an id, what the sides hold after,
// and the table its skipped line names.
struct CasoIdCero {
  const char* nombre;  // the test's name
  const char* que;
  void (clsCloud::*operacion)();
  std::vector<Sentencia> preparacion;
  std::string en;
  std::function<std::string(const std::string& id)> mala;
  std::vector<Comprobacion> comprobaciones;
  std::string tabla;
};

void PrintTo(const CasoIdCero& c, std::ostream* os) { *os << c.nombre; }

// One download per test, so that each stays short on a loaded machine.
class FilaConIdCero : public FilasMalformadas, public ::testing::WithParamInterface<CasoIdCero> {
 public:
  static std::vector<CasoIdCero> Casos() {
    const std::string usuario_12 =
        "INSERT INTO usuarios (id, dni, id_autoescuela, actu_usuario, modificado) VALUES "
        "(12, '12A', 7, '2024-01-01 00:00:00', 1)";
    return {
        {"Chat",
         "chat",
         &clsCloud::sincronizar_chats,
         {{"nubalink", "INSERT INTO chat_app (id, mensaje) VALUES (5, 'cinco')"},
          {"Cloud",
           "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES (6, 7, 'seis'), "
           "(7, 7, 'siete')"}},
         "FROM chat_app WHERE",
         [](auto& id) { return "{\"id\":" + id + ",\"mensaje\":\"falso\"}"; },
         {{"nubalink",
           "SELECT id, mensaje FROM chat_app ORDER BY id",
           {{"5", "cinco"}, {"6", "seis"}, {"7", "siete"}}}},
         "chat_app"},
        {"Installs",
         "installs",
         &clsCloud::sincronizar_usuarios,
         {{"Cloud", "INSERT INTO usuarios_instalado VALUES (40, 12, 7, '2024-01-01 00:00:00')"}},
         "FROM usuarios_instalado WHERE",
         [](auto& id) {
           return "{\"id\":" + id +
                  ",\"id_usuario\":12,\"id_autoescuela\":7,\"fecha\":\"2024-01-01\"}";
         },
         {{"nubalink", "SELECT id FROM usuarios_instalado", {{"40"}}}},
         "usuarios_instalado"},
        {"Lessons",
         "lessons",
         &clsCloud::bajar_practicas,
         {{"Cloud",
           "INSERT INTO clases_practicas (id, observaciones, id_autoescuela) VALUES (3, 'buena', "
           "7)"}},
         "FROM clases_practicas WHERE",
         [](auto& id) {
           return "{\"id\":" + id + ",\"observaciones\":\"falsa\",\"id_autoescuela\":7}";
         },
         {{"nubalink", "SELECT id, observaciones FROM clases_practicas", {{"3", "buena"}}}},
         "clases_practicas"},
        {"Points",
         "points",
         &clsCloud::bajar_practicas,
         {{"Cloud", "INSERT INTO clases_practicas (id, id_autoescuela) VALUES (3, 7)"},
          {"Cloud", "INSERT INTO clases_practicas_gps (id, latitud, id_clase) VALUES (8, '1', 3)"}},
         "clases_practicas_gps g WHERE",
         [](auto& id) { return "{\"id\":" + id + ",\"latitud\":\"0\",\"id_clase\":3}"; },
         {{"nubalink", "SELECT id, latitud FROM clases_practicas_gps", {{"8", "1"}}}},
         "clases_practicas_gps"},
        {"SurveyAnswers",
         "survey answers",
         &clsCloud::sincronizar_encuestas,
         {{"Cloud",
           "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, "
           "valor, "
           "fecha, id_online) VALUES (1, 7, 1, 12, 4, '2024-01-01 00:00:00', 30)"}},
         "FROM encuesta_respuestas WHERE",
         [](auto& id) {
           return "{\"id_online\":" + id +
                  ",\"id_encuesta\":1,\"id_autoescuela\":7,\"orden\":2,\"id_usuario\":13,"
                  "\"valor\":1,\"fecha\":\"2024-01-01 00:00:00\"}";
         },
         {{"nubalink", "SELECT id_online, valor FROM encuesta_respuestas", {{"30", "4"}}}},
         "encuesta_respuestas"},
        {"Suggestions",
         "suggestions",
         &clsCloud::sincronizar_encuestas,
         {{"Cloud",
           "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
           "sugerencia, id_online) VALUES (1, 7, 12, '2024-01-01 00:00:00', 'luz', 31)"}},
         "FROM encuesta_sugerencias WHERE",
         [](auto& id) {
           return "{\"id_online\":" + id +
                  ",\"id_encuesta\":1,\"id_autoescuela\":7,\"id_usuario\":13,"
                  "\"fecha\":\"2024-01-01 00:00:00\",\"sugerencia\":\"falsa\"}";
         },
         {{"nubalink", "SELECT id_online, sugerencia FROM encuesta_sugerencias", {{"31", "luz"}}}},
         "encuesta_sugerencias"},
        {"SurveyAssignments",
         "survey assignments",
         &clsCloud::sincronizar_encuestas,
         {{"Cloud",
           "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, id_encuesta) "
           "VALUES (1, 32, 7, 12, 1)"}},
         "FROM encuesta_usuarios WHERE",
         [](auto& id) {
           return "{\"id\":2,\"id_online\":" + id +
                  ",\"id_autoescuela\":7,\"id_usuario\":13,\"id_encuesta\":2}";
         },
         {{"nubalink",
           "SELECT id_online, id_usuario, id_encuesta FROM encuesta_usuarios",
           {{"32", "12", "1"}}}},
         "encuesta_usuarios"},
        {"Users",
         "users",
         &clsCloud::sincronizar_usuarios,
         {{"Cloud", usuario_12}},
         "FROM usuarios WHERE modificado = 1",
         [](auto& id) {
           return "{\"id\":" + id +
                  ",\"dni\":\"falso\",\"id_autoescuela\":7,\"modificado\":1,"
                  "\"actu_usuario\":\"2024-01-01 00:00:00\"}";
         },
         {{"nubalink", "SELECT id, dni FROM usuarios", {{"12", "12A"}}}},
         "usuarios"},
        {"Tests", "tests", &clsCloud::sincronizar_test, CicloDeTests(),
         "FROM test_realizados t WHERE", [](auto& id) { return FilaTest(id); },
         CicloDeTestsCorrido(), "test_realizados"},
    };
  }
};

}  // namespace

// A cloud row is stored under the id it carries or not at all: an id of 0 or below is a malformed
// row in every download that stores rows by their id (0 would have the server choose the next
// free id, so that a false row took a real one's place and the real one never came down).
TEST_P(FilaConIdCero, IsSkippedInTheDownload) {
  const CasoIdCero& c = GetParam();
  for (const std::string id : {"0", "-1"}) {
    if (id != "0") {
      TearDown();
      SetUp();
    }
    Comprueba(std::string(c.que) + ", id " + id, c.operacion, c.preparacion, c.en, c.mala(id),
              c.comprobaciones, c.tabla + " id " + id);
  }
}

INSTANTIATE_TEST_SUITE_P(ARowWithAnIdOfZeroOrBelow, FilaConIdCero,
                         ::testing::ValuesIn(FilaConIdCero::Casos()),
                         [](const auto& info) { return std::string(info.param.nombre); });

// A row that the reader had to end early (a repeated member, a bad literal, a number that does not
// convert) is a malformed row: skipped with its one line, while the rows after it come down and
// nothing says the reply was no JSON. With a user's change pending, the users' run goes on too.
TEST_F(FilasMalformadas, ARowEndedEarlyIsSkippedAndTheRestOfTheReplyComesDown) {
  std::string mensajes;
  for (int id = 6; id < 406; ++id)
    mensajes += std::string(mensajes.empty() ? "" : ", ") + "(" + std::to_string(id) + ", 7, 'm" +
                std::to_string(id) + "')";
  const struct {
    const char* que;
    std::string mala;
  } casos[] = {
      {"a repeated member", "{\"id\":916,\"mensaje\":\"a\",\"id\":917,\"mensaje\":\"b\"}"},
      {"a bad literal", "{\"id\":916,\"mensaje\":\"a\",\"leido\":tru}"},
      {"a number that does not convert", "{\"id\":916,\"estado\":1e400,\"mensaje\":\"a\"}"},
  };
  for (const auto& c : casos) {
    TearDown();
    SetUp();
    Comprueba(
        std::string("chat, ") + c.que, &clsCloud::sincronizar_chats,
        {{"Cloud", "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES " + mensajes}},
        "FROM chat_app WHERE", c.mala,
        {{"nubalink", "SELECT COUNT(*), MIN(id), MAX(id) FROM chat_app", {{"400", "6", "405"}}}},
        "chat_app id 916");
    EXPECT_EQ(Log().find("no es JSON"), std::string::npos) << Log();
  }
  // A user's change pending at the school: the run compares, uploads and downloads as ever.
  TearDown();
  SetUp();
  Comprueba("users, a repeated member", &clsCloud::sincronizar_usuarios,
            {{"nubalink",
              "INSERT INTO usuarios (id, dni, id_autoescuela, actu_usuario, modificado) VALUES "
              "(13, '13B', 7, '2024-01-01 00:00:00', 1)"},
             {"Cloud",
              "INSERT INTO usuarios (id, dni, id_autoescuela, actu_usuario, modificado) VALUES "
              "(12, '12A', 7, '2024-01-01 00:00:00', 1)"}},
            "FROM usuarios WHERE modificado = 1", "{\"id\":916,\"dni\":\"x\",\"id\":917}",
            {{"nubalink",
              "SELECT id, dni, modificado FROM usuarios ORDER BY id",
              {{"12", "12A", "0"}, {"13", "13B", "0"}}},
             {"Cloud",
              "SELECT id, dni, modificado FROM usuarios WHERE id BETWEEN 12 AND 13 ORDER BY id",
              {{"12", "12A", "0"}, {"13", "13B", "0"}}}},
            "usuarios id 916");
  EXPECT_EQ(Log().find("no es JSON"), std::string::npos) << Log();
}
