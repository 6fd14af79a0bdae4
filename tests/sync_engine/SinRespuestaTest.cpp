// Uploads against a web service that is down (its port refuses): the first statement that gets no
// reply at all ends the operation, with one line for it; the records not tried keep their marks,
// and the next run, with the service back, sends them all.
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
