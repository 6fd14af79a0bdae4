// The operations of the three cycles as the fault table reads them: one run's records on both
// sides, the statements a fault is aimed at, and what must hold once the faults are over.
#include "tests/support/OperacionesNube.h"

#include <stdexcept>

#include "sync_engine/clsCloud.h"

namespace nuba_test {

std::vector<std::pair<std::string, std::string>> SiembraComun() {
  return {
      {"Cloud", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'escuela', 1)"},
      {"nubalink", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'escuela', 1)"}};
}

namespace {

// Names whose user INSERT gives a request line just over 8190 characters, and just under.
constexpr int kNombreLargo = 5500;
constexpr int kNombreQueCabe = 5400;

// Each check reads one row per record with its values, so that a second copy, a copy half
// written or none at all each give other rows.
std::vector<OperacionNube> Describe() {
  std::vector<OperacionNube> ops;

  // The school record: its cloud row updated, the online cloud database too.
  ops.push_back(
      {"autoescuela",
       "cloud",
       &clsCloud::subir_autoescuelas,
       false,
       false,
       {{"nubalink", "UPDATE autoescuelas SET nombre = 'nueva', sincronizado = 0"},
        {"Cloud", "UPDATE autoescuelas SET nombre = 'vieja'"},
        {"Online", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'vieja', 1)"}},
       {{"update", "UPDATE autoescuelas SET nombre = 'nueva'", true}},
       {{"la nube",
         "Cloud",
         "SELECT id, nombre FROM autoescuelas",
         {{"7", "nueva"}},
         Filas{{"7", "vieja"}}},
        {"la escuela", "nubalink", "SELECT id, nombre FROM autoescuelas", {{"7", "nueva"}}, {}},
        {"la marca", "nubalink", "SELECT sincronizado FROM autoescuelas", {{"1"}}, Filas{{"0"}}}}});
  ops.back().cambio = {
      "UPDATE autoescuelas SET nombre = 'cambiada', actu_autoescuela = '2024-02-01 00:00:00', "
      "sincronizado = 0"};
  ops.back().tras_cambio = {
      {"la nube", "Cloud", "SELECT id, nombre FROM autoescuelas", {{"7", "cambiada"}}, {}},
      {"la marca", "nubalink", "SELECT sincronizado FROM autoescuelas", {{"1"}}, {}}};

  // The school record with a teacher card waiting behind it in the cycle: the online cloud
  // database away costs only the school record's copy there.
  ops.push_back(
      {"autoescuela_y_ciclo",
       "cloud",
       &clsCloud::subir_autoescuelas,
       false,
       false,
       {{"nubalink", "UPDATE autoescuelas SET nombre = 'nueva', sincronizado = 0"},
        {"Cloud", "UPDATE autoescuelas SET nombre = 'vieja'"},
        {"Online", "INSERT INTO autoescuelas (id, nombre, sincronizado) VALUES (7, 'vieja', 1)"},
        {"nubalink",
         "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, fecha_modificado, modificado) "
         "VALUES (5, 7, 'nueva', '2024-01-01 00:00:00', 1)"}},
       {{"update", "UPDATE autoescuelas SET nombre = 'nueva'", true}},
       {{"la nube", "Cloud", "SELECT id, nombre FROM autoescuelas", {{"7", "nueva"}}, {}},
        {"la nube", "Cloud", "SELECT id, nombre FROM profesores_ficha", {{"5", "nueva"}}, {}},
        {"la marca", "nubalink", "SELECT modificado FROM profesores_ficha", {{"0"}}, {}}}});
  ops.back().especial = "online";
  ops.back().despues = {&clsCloud::subir_profesores};

  // A teacher card with its photo: the photo over FTP, then the card replaced.
  ops.push_back(
      {"profesor",
       "cloud",
       &clsCloud::subir_profesores,
       true,
       false,
       {{"nubalink",
         "INSERT INTO profesores_ficha (id, id_autoescuela, foto, foto_bytes, nombre, "
         "fecha_modificado, modificado) VALUES (5, 7, 51, 4, 'nueva', '2024-01-01 00:00:00', 1)"},
        {"nubalink", "INSERT INTO profesores_ficha_foto VALUES (1, 51, 'foto')"},
        {"Cloud",
         "INSERT INTO profesores_ficha (id, id_autoescuela, nombre, password, fecha_modificado) "
         "VALUES (5, 7, 'vieja', 'clave', '2023-01-01 00:00:00')"}},
       {{"seleccion", "SELECT * FROM profesores_ficha WHERE modificado", false},
        {"delete", "DELETE FROM profesores_ficha WHERE id = 5", false},
        {"insert", "'nueva'", true}},
       {{"la nube",
         "Cloud",
         "SELECT id, nombre, foto FROM profesores_ficha",
         {{"5", "nueva", "51"}},
         Filas{{"5", "vieja", "0"}}},
        {"la escuela", "nubalink", "SELECT id, nombre FROM profesores_ficha", {{"5", "nueva"}}, {}},
        {"la marca",
         "nubalink",
         "SELECT modificado FROM profesores_ficha",
         {{"0"}},
         Filas{{"1"}}}}});
  ops.back().cambio = {
      "UPDATE profesores_ficha SET nombre = 'cambiada', fecha_modificado = '2024-02-01 "
      "00:00:00', modificado = 1"};
  ops.back().tras_cambio = {
      {"la nube",
       "Cloud",
       "SELECT id, nombre, foto FROM profesores_ficha",
       {{"5", "cambiada", "51"}},
       {}},
      {"la marca", "nubalink", "SELECT modificado FROM profesores_ficha", {{"0"}}, {}}};

  // A vehicle card with its photo and a practice photo: both photos over FTP, the practice
  // rows replaced, then the card.
  const std::string kVehiculo =
      "SELECT f.marca, p.id_orden, p.tipo FROM vehiculos_ficha f LEFT JOIN "
      "vehiculos_ficha_fotopracticos p ON p.id_vehiculo = f.id ORDER BY p.id_orden";
  ops.push_back(
      {"vehiculo",
       "cloud",
       &clsCloud::sincronizar_vehiculos,
       true,
       false,
       {{"nubalink",
         "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, modelo, matricula, "
         "descripcion, foto, foto_bytes, modificado) VALUES (2, 7, 'nueva', 'Ibiza', '1234ABC', "
         "'gris', 21, 5, 1)"},
        {"nubalink", "INSERT INTO vehiculos_ficha_foto VALUES (21, 21, 'coche')"},
        {"nubalink",
         "INSERT INTO vehiculos_ficha_fotopracticos VALUES (2, 1, 31, 'frontal', '5', 7)"},
        {"nubalink", "INSERT INTO vehiculos_ficha_fotopracticos_foto VALUES (31, 31, 'rueda')"},
        {"Cloud",
         "INSERT INTO vehiculos_ficha (id, id_autoescuela, marca, foto) VALUES (2, 7, 'vieja', 0)"},
        {"Cloud", "INSERT INTO vehiculos_ficha_fotopracticos VALUES (2, 9, 0, 'antigua', '4', 7)"}},
       {{"delete_practicos", "DELETE FROM vehiculos_ficha_fotopracticos", false},
        {"insert_practicos", "'frontal'", true},
        {"delete", "DELETE FROM vehiculos_ficha WHERE", false},
        {"insert", "'nueva'", true}},
       {{"la nube",
         "Cloud",
         kVehiculo,
         {{"nueva", "1", "frontal"}},
         Filas{{"vieja", "9", "antigua"}}},
        {"la escuela", "nubalink", "SELECT id, marca FROM vehiculos_ficha", {{"2", "nueva"}}, {}},
        {"la marca",
         "nubalink",
         "SELECT modificado FROM vehiculos_ficha",
         {{"0"}},
         Filas{{"1"}}}}});
  ops.back().cambio = {"UPDATE vehiculos_ficha SET marca = 'cambiada', modificado = 1"};
  ops.back().tras_cambio = {
      {"la nube", "Cloud", kVehiculo, {{"cambiada", "1", "frontal"}}, {}},
      {"la marca", "nubalink", "SELECT modificado FROM vehiculos_ficha", {{"0"}}, {}}};

  // A user changed at the school: replaced in the cloud.
  const std::string kUsuario =
      "INSERT INTO usuarios (id, dni, email, password, nombre, id_autoescuela, instalado, "
      "envio_email, pin_inicio, vt_practicos, actu_usuario, modificado) VALUES ";
  ops.push_back(
      {"usuario_subida",
       "usuarios",
       &clsCloud::sincronizar_usuarios,
       false,
       false,
       {{"nubalink", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', 'nueva', 7, 1, 0, '9999', 'vt', "
                                "'2024-01-01 00:00:00', 1)"},
        {"Cloud", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', 'vieja', 7, 1, 0, '9999', 'vt', "
                             "'2023-01-01 00:00:00', 0)"}},
       {{"seleccion", "SELECT * FROM usuarios WHERE modificado", false},
        {"delete", "DELETE FROM usuarios WHERE id = 1", false},
        {"insert", "'nueva'", true}},
       {{"la nube",
         "Cloud",
         "SELECT id, nombre, modificado FROM usuarios",
         {{"1", "nueva", "0"}},
         Filas{{"1", "vieja", "0"}}},
        {"la escuela", "nubalink", "SELECT id, nombre FROM usuarios", {{"1", "nueva"}}, {}},
        {"la marca", "nubalink", "SELECT modificado FROM usuarios", {{"0"}}, Filas{{"1"}}}}});
  ops.back().cambio = {
      "UPDATE usuarios SET nombre = 'cambiada', actu_usuario = '2024-02-01 00:00:00', "
      "modificado = 1"};
  ops.back().tras_cambio = {
      {"la nube",
       "Cloud",
       "SELECT id, nombre, modificado FROM usuarios",
       {{"1", "cambiada", "0"}},
       {}},
      {"la marca", "nubalink", "SELECT modificado FROM usuarios", {{"0"}}, {}}};

  // A user whose name makes the engine's INSERT pass a web server's 8190-character request line,
  // while the cloud's former copy took a little less, and fitted.
  ops.push_back(
      {"usuario_largo",
       "usuarios",
       &clsCloud::sincronizar_usuarios,
       false,
       false,
       {{"nubalink", "ALTER TABLE usuarios MODIFY nombre TEXT"},
        {"Cloud", "ALTER TABLE usuarios MODIFY nombre TEXT"},
        {"nubalink", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', REPEAT('n', " +
                         std::to_string(kNombreLargo) +
                         "), 7, 1, 0, '9999', 'vt', '2024-01-01 00:00:00', 1)"},
        {"Cloud", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', REPEAT('v', " +
                      std::to_string(kNombreQueCabe) +
                      "), 7, 1, 0, '9999', 'vt', '2023-01-01 00:00:00', 0)"}},
       {{"insert", "INSERT INTO usuarios(id", true}},
       {{"la nube",
         "Cloud",
         "SELECT id, LEFT(nombre, 1), LENGTH(nombre) FROM usuarios",
         {{"1", "n", std::to_string(kNombreLargo)}},
         Filas{{"1", "v", std::to_string(kNombreQueCabe)}}},
        {"la escuela",
         "nubalink",
         "SELECT id, LENGTH(nombre) FROM usuarios",
         {{"1", std::to_string(kNombreLargo)}},
         {}},
        {"la marca", "nubalink", "SELECT modificado FROM usuarios", {{"0"}}, Filas{{"1"}}}}});
  ops.back().especial = "largo";

  // A user changed in the cloud: stored at the school, then the cloud's mark cleared.
  ops.push_back(
      {"usuario_bajada",
       "usuarios",
       &clsCloud::sincronizar_usuarios,
       false,
       false,
       {{"nubalink", kUsuario + "(3, '1234Z', 'a@b.es', 'pw', 'vieja', 7, 1, 0, '9999', 'vt', "
                                "'2023-01-01 00:00:00', 0)"},
        {"Cloud", kUsuario + "(3, '1234Z', 'a@b.es', 'pw', 'nueva', 7, 1, 0, '9999', 'vt', "
                             "'2024-01-01 00:00:00', 1)"}},
       {{"seleccion", "SELECT * FROM usuarios WHERE modificado", false},
        {"marca", "UPDATE usuarios SET modificado = 0 WHERE id = 3", false}},
       {{"la nube", "Cloud", "SELECT id, nombre FROM usuarios", {{"3", "nueva"}}, {}},
        {"la escuela",
         "nubalink",
         "SELECT id, nombre, modificado FROM usuarios",
         {{"3", "nueva", "0"}},
         {}},
        {"la marca", "Cloud", "SELECT modificado FROM usuarios", {{"0"}}, {}}}});

  // A user's test blocks and syllabus blocks: each kind replaced in the cloud, the flag cleared.
  for (const auto& [tipo, bandera] :
       {std::pair<std::string, std::string>{"test", "subir_test"}, {"temario", "subir_temario"}}) {
    const std::string tabla = "usuarios_bloques_" + tipo;
    ops.push_back(
        {"bloques_" + tipo,
         "usuarios",
         &clsCloud::sincronizar_usuarios,
         false,
         false,
         {{"nubalink", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', 'Ana', 7, 1, 0, '9999', 'vt', "
                                  "'2023-01-01 00:00:00', 0)"},
          {"Cloud", kUsuario + "(1, '1234Z', 'a@b.es', 'pw', 'Ana', 7, 1, 0, '9999', 'vt', "
                               "'2023-01-01 00:00:00', 0)"},
          {"nubalink", "UPDATE usuarios SET " + bandera + " = 1"},
          {"nubalink", "INSERT INTO " + tabla +
                           " (id, id_usuario, id_autoescuela) VALUES "
                           "(1, 1, 7), (2, 1, 7)"},
          {"Cloud", "INSERT INTO " + tabla + " (id, id_usuario, id_autoescuela) VALUES (9, 1, 7)"}},
         {{"delete", "DELETE FROM " + tabla, false},
          {"insert_1", ") VALUES(1, 1, 7,", true},
          {"insert_2", ") VALUES(2, 1, 7,", true}},
         {{"la nube",
           "Cloud",
           "SELECT id, id_usuario FROM " + tabla + " ORDER BY id",
           {{"1", "1"}, {"2", "1"}},
           Filas{{"9", "1"}}},
          {"la escuela",
           "nubalink",
           "SELECT id FROM " + tabla + " ORDER BY id",
           {{"1"}, {"2"}},
           {}},
          {"la marca",
           "nubalink",
           "SELECT " + bandera + " FROM usuarios",
           {{"0"}},
           Filas{{"1"}}}}});
    ops.back().cambio = {
        "INSERT INTO " + tabla + " (id, id_usuario, id_autoescuela) VALUES (3, 1, 7)",
        "UPDATE usuarios SET " + bandera + " = 1"};
    ops.back().tras_cambio = {
        {"la nube",
         "Cloud",
         "SELECT id, id_usuario FROM " + tabla + " ORDER BY id",
         {{"1", "1"}, {"2", "1"}, {"3", "1"}},
         {}},
        {"la marca", "nubalink", "SELECT " + bandera + " FROM usuarios", {{"0"}}, {}}};
  }

  // Installs above the school's highest id come down.
  ops.push_back(
      {"instalados",
       "usuarios",
       &clsCloud::sincronizar_usuarios,
       false,
       false,
       {{"Cloud",
         "INSERT INTO usuarios_instalado VALUES (1, 1, 7, '2024-01-01 00:00:00'), "
         "(2, 3, 7, '2024-01-02 00:00:00')"}},
       {{"seleccion", "SELECT * FROM usuarios_instalado", false}},
       {{"la nube", "Cloud", "SELECT id FROM usuarios_instalado ORDER BY id", {{"1"}, {"2"}}, {}},
        {"la escuela",
         "nubalink",
         "SELECT id, id_usuario FROM usuarios_instalado ORDER BY id",
         {{"1", "1"}, {"2", "3"}},
         {}}}});

  // Practical lessons and their points come down above the school's highest ids.
  ops.push_back(
      {"practicas",
       "cloud",
       &clsCloud::bajar_practicas,
       false,
       false,
       {{"Cloud",
         "INSERT INTO clases_practicas VALUES (1, 11, 12, '2024-03-04 10:00:00', "
         "'2024-03-04 11:00:00', 1, 'bien', 1, 60, 7)"},
        {"Cloud",
         "INSERT INTO clases_practicas_gps VALUES (20, '40.41', '-3.70', '50', 'ok', "
         "'10:00:00', '650', 1), (21, '40.42', '-3.71', '51', 'ok', '10:00:01', '651', 1)"}},
       {{"clases", "SELECT * FROM clases_practicas", false},
        {"puntos", "SELECT g.* FROM clases_practicas", false}},
       {{"la escuela",
         "nubalink",
         "SELECT id, observaciones FROM clases_practicas",
         {{"1", "bien"}},
         {}},
        {"la escuela",
         "nubalink",
         "SELECT id, id_clase FROM clases_practicas_gps ORDER BY id",
         {{"20", "1"}, {"21", "1"}},
         {}}}});

  // Two messages of the school's outbox go up in their order, leave the outbox, and come back
  // down.
  ops.push_back(
      {"chat_subida",
       "chat",
       &clsCloud::sincronizar_chats,
       false,
       false,
       {{"nubalink",
         "INSERT INTO chat_app_temporal (Mensaje, id_receptor, id_emisor, fecha_hora) VALUES "
         "('nueva', 'r1', 'e1', '2024-05-06 07:08:09'), ('otra', 'r2', 'e1', "
         "'2024-05-06 07:08:10')"}},
       {{"insert", "'nueva', 'r1'", true}, {"bajada", "SELECT * FROM chat_app WHERE id >", false}},
       {{"la nube",
         "Cloud",
         "SELECT mensaje, id_receptor FROM chat_app ORDER BY id",
         {{"nueva", "r1"}, {"otra", "r2"}},
         Filas{{"otra", "r2"}}},
        {"la escuela",
         "nubalink",
         "SELECT mensaje FROM chat_app ORDER BY id",
         {{"nueva"}, {"otra"}},
         Filas{{"otra"}}},
        {"la marca", "nubalink", "SELECT Mensaje FROM chat_app_temporal", {}, Filas{{"nueva"}}}}});

  // A cloud message new for the school comes down.
  ops.push_back({"chat_bajada",
                 "chat",
                 &clsCloud::sincronizar_chats,
                 false,
                 false,
                 {{"Cloud",
                   "INSERT INTO chat_app (id, id_autoescuela, mensaje) VALUES "
                   "(40, 7, 'nueva'), (41, 7, 'otra')"}},
                 {{"seleccion", "SELECT * FROM chat_app WHERE id >", false}},
                 {{"la escuela",
                   "nubalink",
                   "SELECT id, mensaje FROM chat_app ORDER BY id",
                   {{"40", "nueva"}, {"41", "otra"}},
                   {}}}});

  // A survey changed at the school: its row and its questions replaced in the cloud.
  ops.push_back(
      {"encuesta",
       "cloud",
       &clsCloud::sincronizar_encuestas,
       false,
       false,
       {{"nubalink", "INSERT INTO encuesta VALUES (5, 7, 'nueva', '2014-03-05 16:09:40', 1, 0, 1)"},
        {"nubalink",
         "INSERT INTO encuesta_preguntas VALUES (5, 7, 1, 'nueva 1'), (5, 7, 2, 'nueva 2')"},
        {"Cloud", "INSERT INTO encuesta VALUES (5, 7, 'vieja', '2013-01-01 00:00:00', 1, 0, 0)"},
        {"Cloud", "INSERT INTO encuesta_preguntas VALUES (5, 7, 1, 'vieja 1')"}},
       {{"delete", "DELETE FROM encuesta WHERE", false},
        {"insert", "'nueva'", true},
        {"delete_preguntas", "DELETE FROM encuesta_preguntas", false},
        {"insert_pregunta_1", "'nueva 1')", true},
        {"insert_pregunta_2", "'nueva 2')", true}},
       {{"la nube",
         "Cloud",
         "SELECT e.encuesta, p.orden, p.pregunta FROM encuesta e LEFT JOIN encuesta_preguntas p "
         "ON p.id_encuesta = e.id ORDER BY p.orden",
         {{"nueva", "1", "nueva 1"}, {"nueva", "2", "nueva 2"}},
         Filas{{"vieja", "1", "vieja 1"}}},
        {"la escuela", "nubalink", "SELECT id, encuesta FROM encuesta", {{"5", "nueva"}}, {}},
        {"la marca", "nubalink", "SELECT modificado FROM encuesta", {{"0"}}, Filas{{"1"}}}}});
  ops.back().cambio = {
      "UPDATE encuesta SET encuesta = 'cambiada', fecha = '2014-04-01 00:00:00', modificado = 1"};
  ops.back().tras_cambio = {
      {"la nube",
       "Cloud",
       "SELECT e.encuesta, p.orden, p.pregunta FROM encuesta e LEFT JOIN encuesta_preguntas p "
       "ON p.id_encuesta = e.id ORDER BY p.orden",
       {{"cambiada", "1", "nueva 1"}, {"cambiada", "2", "nueva 2"}},
       {}},
      {"la marca", "nubalink", "SELECT modificado FROM encuesta", {{"0"}}, {}}};

  // Survey answers and suggestions come down above the school's highest cloud ids.
  ops.push_back(
      {"respuestas",
       "cloud",
       &clsCloud::sincronizar_encuestas,
       false,
       false,
       {{"Cloud",
         "INSERT INTO encuesta_respuestas (id_encuesta, id_autoescuela, orden, id_usuario, valor, "
         "fecha, id_online) VALUES (5, 7, 1, 9, 4, '2014-03-05 16:09:40', 130)"},
        {"Cloud",
         "INSERT INTO encuesta_sugerencias (id_encuesta, id_autoescuela, id_usuario, fecha, "
         "sugerencia, id_online) VALUES (5, 7, 9, '2014-03-05 16:09:40', 'bien', 140)"}},
       {{"respuestas", "SELECT * FROM encuesta_respuestas", false},
        {"sugerencias", "SELECT * FROM encuesta_sugerencias", false}},
       {{"la escuela",
         "nubalink",
         "SELECT id_online, valor FROM encuesta_respuestas",
         {{"130", "4"}},
         {}},
        {"la escuela",
         "nubalink",
         "SELECT id_online, sugerencia FROM encuesta_sugerencias",
         {{"140", "bien"}},
         {}}}});

  // Survey assignments: each side gets the other's, once.
  ops.push_back(
      {"asignaciones",
       "cloud",
       &clsCloud::sincronizar_encuestas,
       false,
       false,
       {{"nubalink",
         "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, id_encuesta) "
         "VALUES (2, NULL, 7, 7, 5)"},
        {"Cloud",
         "INSERT INTO encuesta_usuarios (id, id_online, id_autoescuela, id_usuario, id_encuesta) "
         "VALUES (91, 501, 7, 7, 4)"}},
       {{"seleccion", "SELECT * FROM encuesta_usuarios", false},
        {"insert", "INSERT INTO encuesta_usuarios(id,", true}},
       {{"la nube",
         "Cloud",
         "SELECT id_usuario, id_encuesta FROM encuesta_usuarios ORDER BY id_encuesta",
         {{"7", "4"}, {"7", "5"}},
         Filas{{"7", "4"}}},
        {"la escuela",
         "nubalink",
         "SELECT id_usuario, id_encuesta FROM encuesta_usuarios ORDER BY id_encuesta",
         {{"7", "4"}, {"7", "5"}},
         {}}}});

  // A classroom test goes up: its row, the read-back of its cloud id, its questions.
  const std::string kPreguntasNube =
      "SELECT t.id_test, t.id_usuario, COUNT(c.id) FROM test_realizados t LEFT JOIN "
      "test_realizados_cuestiones c ON c.id_realizado = t.id GROUP BY t.id ORDER BY t.id";
  ops.push_back(
      {"test_subida",
       "cloud",
       &clsCloud::sincronizar_test,
       false,
       true,
       {{"Cloud",
         "CREATE TABLE IF NOT EXISTS usuarios (id INT NOT NULL PRIMARY KEY, id_autoescuela INT "
         "NOT NULL)"},
        {"Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')"},
        {"Cloud", "INSERT INTO usuarios (id, id_autoescuela) VALUES (21, 7)"},
        {"Banco", "INSERT INTO PreguntasComun VALUES (502, 'A')"},
        {"Alumnos",
         "INSERT INTO TESTAlumno (id, DNI, IdTest, NumeroTest, Fecha, Hora, TiempoInvertido, "
         "Modalidad, Categoria, Permiso, Aciertos, Fallos, NoContestada, Puesto) VALUES (1, "
         "'111A', 40, 900, 8833, '10:20:30', '05:30', 'Examen', 'Docen', 'B', 1, 1, 0, 3306)"},
        {"Alumnos",
         "INSERT INTO TESTAlumnoHistorico (IdTest, DNI, IdCuestion, Resultado, Apartado) VALUES "
         "(40, '111A', 501, '1', 5), (40, '111A', 502, '2', 6)"}},
       {{"usuario", "SELECT id FROM usuarios WHERE id = 21", false},
        {"insert", "INSERT INTO test_realizados(", true},
        {"id", "SELECT id FROM test_realizados WHERE", false},
        {"insert_preguntas", "INSERT INTO test_realizados_cuestiones(", true}},
       {{"la nube", "Cloud", kPreguntasNube, {{"900", "21", "2"}}, Filas{}},
        {"la escuela", "Alumnos", "SELECT id, NumeroTest FROM TESTAlumno", {{"1", "900"}}, {}},
        {"la marca", "Alumnos", "SELECT sincro_android FROM TESTAlumno", {{"1"}}, Filas{{"0"}}}}});

  // A test taken outside the classroom comes down with its questions, then its cloud mark.
  ops.push_back(
      {"test_bajada",
       "cloud",
       &clsCloud::sincronizar_test,
       false,
       true,
       {{"Alumnos", "INSERT INTO AlumnosQV (id, DNI) VALUES (21, '111A')"},
        {"Cloud",
         "INSERT INTO test_realizados (id, id_test, fecha, tiempo, modalidad, aciertos, fallos, "
         "nocontestada, id_usuario, id_autoescuela_test, id_autoescuela, equipo, sincronizado) "
         "VALUES (11, 900, '2024-03-08 10:20:30', 60, 1, 1, 1, 0, 21, 0, 7, 1, 0)"},
        {"Cloud",
         "INSERT INTO test_realizados_cuestiones (id_realizado, id_pregunta, resultado, "
         "respuesta) VALUES (11, 601, 1, 'A'), (11, 602, 0, 'B')"}},
       {{"seleccion", "SELECT t.* FROM test_realizados t", false},
        {"preguntas", "SELECT * FROM test_realizados_cuestiones", false},
        {"marca", "UPDATE test_realizados SET sincronizado = 1", false}},
       {{"la nube", "Cloud", kPreguntasNube, {{"900", "21", "2"}}, {}},
        {"la escuela",
         "Alumnos",
         "SELECT T.NumeroTest, COUNT(H.id) FROM TESTAlumno T LEFT JOIN TESTAlumnoHistorico H "
         "ON H.IdTest = T.IdTest GROUP BY T.IdTest",
         {{"900", "2"}},
         {}},
        {"la marca", "Cloud", "SELECT sincronizado FROM test_realizados", {{"1"}}, {}}}});

  return ops;
}

}  // namespace

const std::vector<OperacionNube>& OperacionesNube() {
  static const std::vector<OperacionNube> ops = Describe();
  return ops;
}

const OperacionNube& OperacionNubePorNombre(const std::string& nombre) {
  for (const OperacionNube& op : OperacionesNube())
    if (op.nombre == nombre) return op;
  throw std::invalid_argument("no operation " + nombre);
}

}  // namespace nuba_test
