// Operations against a web service that is down (its port refuses) or does not answer in time:
// the first statement that gets no reply at all ends the operation, with one line for it; the
// records not tried keep their marks, and the next run, with the service back, sends them all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;

namespace {

class SinRespuesta : public EngineTest {
 protected:
  // The cycle-log lines of statements about a record that were not delivered.
  size_t LineasNoEntregadas() {
    const std::string log = Log();
    size_t n = 0;
    for (size_t p = 0; (p = log.find("Sentencia no entregada: ", p)) != std::string::npos; ++p)
      if (log.substr(p, log.find("\r\n", p) - p).find(" id ") != std::string::npos) ++n;
    return n;
  }
};

}  // namespace

TEST_F(SinRespuesta, AnUploadEndsAtTheFirstStatementWithoutReplyAndTheRestGoNextRun) {
  struct Caso {
    const char* nombre;
    std::vector<std::string> escuela;  // the school side: three records waiting
    void (clsCloud::*operacion)();
    const char* pendientes;  // how many of them still wait
  };
  const Caso casos[] = {
      {"test blocks",
       {"INSERT INTO usuarios (id, id_autoescuela, subir_test) VALUES (1, 7, 1), (2, 7, 1), "
        "(3, 7, 1)"},
       &clsCloud::sincro_usuarios_bloques_test,
       "SELECT COUNT(*) FROM usuarios WHERE subir_test = 1"},
      {"changed vehicles",
       {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto, modificado) VALUES "
        "(1, 7, 'a', 0, 1), (2, 7, 'b', 0, 1), (3, 7, 'c', 0, 1)"},
       &clsCloud::sincronizar_vehiculos,
       "SELECT COUNT(*) FROM vehiculos_ficha WHERE modificado = 1"},
      {"changed vehicles with practice photos",
       {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto, modificado) VALUES "
        "(1, 7, 'a', 0, 1), (2, 7, 'b', 0, 1), (3, 7, 'c', 0, 1)",
        "INSERT INTO vehiculos_ficha_fotopracticos (id_vehiculo, id_orden, id_foto, tipo, bytes, "
        "id_autoescuela) VALUES (1, 1, 0, 'a', '0', 7), (2, 1, 0, 'b', '0', 7), "
        "(3, 1, 0, 'c', '0', 7)"},
       &clsCloud::sincronizar_vehiculos,
       "SELECT COUNT(*) FROM vehiculos_ficha WHERE modificado = 1"},
      {"deleted vehicles",
       {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, eliminado) VALUES "
        "(1, 7, 'a', 1), (2, 7, 'b', 1), (3, 7, 'c', 1)"},
       &clsCloud::sincronizar_vehiculos,
       "SELECT COUNT(*) FROM vehiculos_ficha"},
      {"deleted teacher cards",
       {"INSERT INTO profesores_ficha (id, id_autoescuela, nombre, eliminado) VALUES "
        "(1, 7, 'a', 1), (2, 7, 'b', 1), (3, 7, 'c', 1)"},
       &clsCloud::subir_profesores,
       "SELECT COUNT(*) FROM profesores_ficha"},
      {"surveys",
       {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
        "(1, 7, 'a', '2024-01-01', 1), (2, 7, 'b', '2024-01-01', 1), (3, 7, 'c', '2024-01-01', 1)"},
       &clsCloud::sincronizar_encuestas,
       "SELECT COUNT(*) FROM encuesta WHERE modificado = 1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* t : {"usuarios", "vehiculos_ficha", "vehiculos_ficha_fotopracticos",
                          "profesores_ficha", "encuesta"})
      Run("nubalink", std::string("DELETE FROM ") + t);
    for (const std::string& sql : c.escuela) Run("nubalink", sql);
    sandbox().Stop();
    const size_t antes = LineasNoEntregadas();
    Corre(c.operacion);
    EXPECT_EQ(LineasNoEntregadas() - antes, 1u) << Log();
    EXPECT_EQ(Query("nubalink", c.pendientes), (Filas{{"3"}}));

    sandbox().Start();
    ASSERT_TRUE(Corre(c.operacion)) << Log();
    EXPECT_EQ(Query("nubalink", c.pendientes), (Filas{{"0"}}));
  }
}

// A statement that gets no reply (a time-out) is the last one its operation sends, wherever it
// lies: no replace sent again, no later step of the operation, no retry of a step.
TEST_F(SinRespuesta, NoReplyEndsTheWholeOperationAtOnce) {
  Cloud.tiempo_espera_ms = 1500;  // room for a loaded machine; the late answer comes after it
  struct Caso {
    const char* nombre;
    std::vector<std::string> escuela;
    void (clsCloud::*operacion)();
    int sin_respuesta;  // the request, counted from the run's first, that gets no reply
  };
  const Caso casos[] = {
      {"a card's INSERT after its DELETE",
       {"INSERT INTO profesores_ficha (id, id_autoescuela, nombre, fecha_modificado, modificado) "
        "VALUES (5, 7, 'Ana', '2024-01-01 00:00:00', 1)"},
       &clsCloud::subir_profesores,
       3},
      {"the chat outbox",
       {"INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES "
        "('uno', 'r1', 'e1', '2024-05-06 07:08:09'), ('dos', 'r1', 'e1', '2024-05-06 07:08:09')"},
       &clsCloud::sincronizar_chats,
       1},
      {"the lessons download", {}, &clsCloud::bajar_practicas, 1},
      {"a survey",
       {"INSERT INTO encuesta (id, id_autoescuela, encuesta, fecha, modificado) VALUES "
        "(1, 7, 'a', '2024-01-01', 1)"},
       &clsCloud::sincronizar_encuestas,
       1},
      {"a vehicle's practice photos",
       {"INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto, modificado) VALUES "
        "(1, 7, 'a', 0, 1)",
        "INSERT INTO vehiculos_ficha_fotopracticos (id_vehiculo, id_orden, id_foto, tipo, bytes, "
        "id_autoescuela) VALUES (1, 1, 0, 'a', '0', 7)"},
       &clsCloud::sincronizar_vehiculos,
       1},
      {"a user's blocks",
       {"INSERT INTO usuarios (id, id_autoescuela, subir_test) VALUES (1, 7, 1)"},
       &clsCloud::sincronizar_usuarios,
       2},
      // After the cloud's changed users (the first request), one request per deleted user.
      {"the deleted users",
       {"INSERT INTO usuarios (id, id_autoescuela, email, modificado) VALUES "
        "(1, 7, 'eliminado@NULL', 0), (2, 7, 'eliminado@NULL', 0)"},
       &clsCloud::sincronizar_usuarios,
       2},
      {"the school rows",
       {"INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'a', 0), (8, 'b', 0)"},
       &clsCloud::subir_autoescuelas,
       1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    for (const char* t : {"usuarios", "vehiculos_ficha", "vehiculos_ficha_fotopracticos",
                          "profesores_ficha", "encuesta", "chat_app_temporal", "autoescuelas"})
      Run("nubalink", std::string("DELETE FROM ") + t);
    for (const std::string& sql : c.escuela) Run("nubalink", sql);
    sandbox().Statements(true);
    sandbox().Control("fault_at=" + std::to_string(c.sin_respuesta) + "&delay_ms=3000&run=0");
    Corre(c.operacion);
    ASSERT_TRUE(sandbox().WaitUntilIdle());  // the late statement is recorded once answered
    sandbox().Control("fault_at=0&delay_ms=0&run=1");
    EXPECT_EQ(sandbox().Statements(true).size(), static_cast<size_t>(c.sin_respuesta));
  }
}
