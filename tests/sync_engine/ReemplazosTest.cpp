// Cloud replaces (a DELETE, then the INSERTs of the record) of every operation that makes them,
// against the cloud sandbox: a record the service refuses as too large never costs the cloud its
// copy, is tried once, and is not started again while the service's bound stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Encoding.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;
using platform::os::Ansi;

namespace {

class Reemplazos : public EngineTest {
 protected:
  // A fresh engine object sending to the same sandbox: nothing learnt of the service's bound.
  static void MotorNuevo() {
    const std::string base_url = Cloud.base_url, accion = Cloud.accion;
    Cloud = clsCloud();
    Cloud.base_url = base_url;
    Cloud.accion = accion;
  }
  // How many of `sentencias` begin with "DELETE".
  static size_t Borrados(const std::vector<std::string>& sentencias) {
    size_t n = 0;
    for (const std::string& s : sentencias) n += s.rfind("DELETE", 0) == 0;
    return n;
  }
};

// The school side holds a changed record one of whose texts makes its INSERT longer than the
// service's bound; the cloud holds the record's older copy.
TEST_F(Reemplazos, ARecordTooLargeForTheServiceKeepsTheCloudsCopyAndIsTriedOnce) {
  const std::string largo = "REPEAT('x', 7000)";
  struct Caso {
    const char* nombre;
    std::vector<std::string> escuela, nube;
    void (clsCloud::*operacion)();
    const char* tabla;     // the skipped record's table in its line
    const char* copia;     // the cloud's copy, as read from it
    Filas vieja;           // what that gives before and after
    const char* marcados;  // the school's marked records
  };
  // The survey's older copy in the cloud, with two questions, and how it reads.
  const std::vector<std::string> kEncuestaVieja = {
      "INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha) VALUES "
      "(1, 7, 'vieja', '2023-01-01')",
      "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'vieja 1'), (1, 7, 2, 'vieja 2')"};
  const char* kCopiaEncuesta =
      "SELECT e.encuesta, p.orden, p.pregunta FROM encuesta e JOIN encuesta_preguntas p "
      "ON p.id_encuesta = e.id ORDER BY p.orden";
  const Filas kEncuestaLeida = {{"vieja", "1", "vieja 1"}, {"vieja", "2", "vieja 2"}};
  const Caso casos[] = {
      {
          "user",
          {"ALTER TABLE usuarios MODIFY nombre TEXT",
           "INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) VALUES "
           "(1, 7, " +
               largo + ", '2024-01-01 00:00:00', 1)"},
          {"INSERT INTO usuarios (id, id_autoescuela, nombre, actu_usuario, modificado) VALUES "
           "(1, 7, 'vieja', '2023-01-01 00:00:00', 0)"},
          &clsCloud::sincronizar_usuarios,
          "usuarios",
          "SELECT id, nombre, actu_usuario FROM usuarios",
          {{"1", "vieja", "2023-01-01 00:00:00"}},
          "SELECT COUNT(*) FROM usuarios WHERE modificado = 1",
      },
      {
          "teacher card",
          {"ALTER TABLE profesores_ficha MODIFY nombre TEXT",
           "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, fecha_modificado, "
           "modificado) "
           "VALUES (1, 7, " +
               largo + ", '2024-01-01 00:00:00', 1)"},
          {"INSERT INTO profesores_ficha (id, id_autoescuela, nombre, fecha_modificado, "
           "modificado) "
           "VALUES (1, 7, 'vieja', '2023-01-01 00:00:00', 0)"},
          &clsCloud::subir_profesores,
          "profesores_ficha",
          "SELECT id, nombre FROM profesores_ficha",
          {{"1", "vieja"}},
          "SELECT COUNT(*) FROM profesores_ficha WHERE modificado = 1",
      },
      {
          "vehicle card",
          {"ALTER TABLE vehiculos_ficha MODIFY descripcion TEXT",
           "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, descripcion, foto, modificado) "
           "VALUES (1, 7, 'nueva', " +
               largo + ", 0, 1)"},
          {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, descripcion, foto) VALUES "
           "(1, 7, 'vieja', 'gris', 0)"},
          &clsCloud::sincronizar_vehiculos,
          "vehiculos_ficha",
          "SELECT id, marca, descripcion FROM vehiculos_ficha",
          {{"1", "vieja", "gris"}},
          "SELECT COUNT(*) FROM vehiculos_ficha WHERE modificado = 1",
      },
      // The second of two practice-photo rows is too large: the first is taken out again.
      {
          "practice photos",
          {"ALTER TABLE vehiculos_ficha_fotopracticos MODIFY tipo TEXT",
           "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto, modificado) VALUES "
           "(1, 7, 'nueva', 0, 1)",
           "INSERT INTO vehiculos_ficha_fotopracticos VALUES (1, 1, 0, 'corto', '4', 7), "
           "(1, 2, 0, " +
               largo + ", '4', 7)"},
          {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto) VALUES (1, 7, 'vieja', "
           "0)",
           "INSERT INTO vehiculos_ficha_fotopracticos VALUES (1, 1, 0, 'viejo 1', '4', 7), "
           "(1, 2, 0, 'viejo 2', '4', 7)"},
          &clsCloud::sincronizar_vehiculos,
          "vehiculos_ficha",  // the rows go up in one replace with their card
          "SELECT f.marca, p.id_orden, p.tipo FROM vehiculos_ficha f JOIN "
          "vehiculos_ficha_fotopracticos p ON p.id_vehiculo = f.id ORDER BY p.id_orden",
          {{"vieja", "1", "viejo 1"}, {"vieja", "2", "viejo 2"}},
          "SELECT COUNT(*) FROM vehiculos_ficha WHERE modificado = 1",
      },
      {
          "survey",
          {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
           "(1, 7, " +
               largo + ", '2024-01-01', 1)",
           "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'nueva')"},
          kEncuestaVieja,
          &clsCloud::sincronizar_encuestas,
          "encuesta",
          kCopiaEncuesta,
          kEncuestaLeida,
          "SELECT COUNT(*) FROM encuesta WHERE modificado = 1",
      },
      // A question too large: the survey's row, already replaced, is put back with the questions.
      {
          "survey question",
          {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
           "(1, 7, 'nueva', '2024-01-01', 1)",
           "INSERT INTO encuesta_preguntas VALUES (1, 7, 1, 'nueva'), (1, 7, 2, " + largo + ")"},
          kEncuestaVieja,
          &clsCloud::sincronizar_encuestas,
          "encuesta",
          kCopiaEncuesta,
          kEncuestaLeida,
          "SELECT COUNT(*) FROM encuesta WHERE modificado = 1",
      },
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    MotorNuevo();  // what the engine learns of the service's bound is the case's own
    sandbox().Control("max_request_line=8192");  // the bound of common web servers
    for (const char* t : {"usuarios", "profesores_ficha", "vehiculos_ficha",
                          "vehiculos_ficha_fotopracticos", "encuesta", "encuesta_preguntas"})
      for (const char* db : {"nubalink", "Cloud"}) Run(db, std::string("DELETE FROM ") + t);
    for (const std::string& sql : c.escuela) Run("nubalink", sql);
    for (const std::string& sql : c.nube) Run("Cloud", sql);
    sandbox().Statements(true);

    EXPECT_TRUE(Corre(c.operacion)) << Log();
    EXPECT_EQ(Query("Cloud", c.copia), c.vieja);
    EXPECT_EQ(Query("nubalink", c.marcados), (Filas{{"1"}}));
    // A selection as long as the longest statement is refused first: the record is not started.
    EXPECT_EQ(Borrados(sandbox().Statements(true)), 0u);
    EXPECT_NE(Log().find(Ansi("Registro omitido: ") + c.tabla +
                         Ansi(" id 1: el servicio web rechaza la sentencia por su tamaño "
                              "(estado 414)\r\n")),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Sin reponer"), std::string::npos) << Log();

    // The next run knows the bound: the record is not started again.
    EXPECT_TRUE(Corre(c.operacion)) << Log();
    EXPECT_EQ(Borrados(sandbox().Statements(true)), 0u);
    EXPECT_EQ(Query("Cloud", c.copia), c.vieja);
    EXPECT_EQ(Query("nubalink", c.marcados), (Filas{{"1"}}));
  }
}

// Every status that says a request is too large (413 content, 414 URI, 431 header fields), met by
// the INSERT after a selection as long was taken (the service's bound changed): the replace is
// sent once, the card's copy is put back from what was read of it, and the card waits with its
// mark. The card's INSERT is longer than any request the service took before it.
TEST_F(Reemplazos, EachTooLargeStatusEndsTheReplaceAndPutsTheCopyBack) {
  Run("nubalink", "ALTER TABLE profesores_ficha MODIFY nombre TEXT");
  Run("Cloud", "ALTER TABLE profesores_ficha MODIFY nombre TEXT");
  for (const int estado : {413, 414, 431}) {
    SCOPED_TRACE(estado);
    MotorNuevo();
    for (const char* db : {"nubalink", "Cloud"}) Run(db, "DELETE FROM profesores_ficha");
    Run("nubalink",
        "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, fecha_modificado, modificado) "
        "VALUES (5, 7, REPEAT('n', 3000), '2024-01-01 00:00:00', 1)");
    Run("Cloud",
        "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, password, fecha_modificado) "
        "VALUES (5, 7, 'vieja', 'clave', '2023-01-01 00:00:00')");
    sandbox().Statements(true);
    // The cloud selection, the reading of the card, the selection as long as its INSERT, its
    // DELETE, then its INSERT.
    sandbox().Control("fault_at=5&run=0&status=" + std::to_string(estado));
    EXPECT_TRUE(Corre(&clsCloud::subir_profesores)) << Log();
    sandbox().Control("fault_at=0&status=200&run=1");
    const std::vector<std::string> enviadas = sandbox().Statements(true);
    ASSERT_EQ(enviadas.size(), 7u);
    const std::string borrado = "DELETE FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7";
    EXPECT_EQ(enviadas[1], "SELECT * FROM profesores_ficha WHERE id = 5 AND id_autoescuela = 7");
    EXPECT_EQ(enviadas[2].rfind("SELECT 1 AS cabe FROM DUAL WHERE 'xxx", 0), 0u);
    EXPECT_EQ(enviadas[3], borrado);
    EXPECT_EQ(enviadas[4].rfind("INSERT INTO profesores_ficha(id, ", 0), 0u);
    EXPECT_EQ(enviadas[5], borrado);
    EXPECT_EQ(enviadas[6].rfind("INSERT INTO profesores_ficha(id,id_autoescuela,", 0), 0u);
    EXPECT_EQ(Query("Cloud", "SELECT id, nombre, password, fecha_modificado FROM profesores_ficha"),
              (Filas{{"5", "vieja", "clave", "2023-01-01 00:00:00"}}));
    EXPECT_EQ(Query("nubalink", "SELECT modificado FROM profesores_ficha"), (Filas{{"1"}}));
    EXPECT_NE(Log().find(Ansi("Registro omitido: profesores_ficha id 5: el servicio web rechaza "
                              "la sentencia por su tamaño (estado ") +
                         std::to_string(estado) + ")"),
              std::string::npos)
        << Log();
    // The next run sends nothing for the card.
    EXPECT_TRUE(Corre(&clsCloud::subir_profesores));
    EXPECT_EQ(sandbox().Statements(true).size(), 1u);
  }
}

}  // namespace
