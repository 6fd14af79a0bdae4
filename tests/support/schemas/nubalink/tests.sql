-- The tests in the cloud: one test_realizados row per test taken, its questions under its id.
CREATE TABLE test_realizados (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_test INT NULL,
  fecha DATETIME NULL,
  tiempo INT NULL,
  modalidad INT NULL,
  categoria INT NULL,
  permiso VARCHAR(20) NULL,
  aciertos INT NULL,
  fallos INT NULL,
  nocontestada INT NULL,
  id_usuario INT NULL,
  resultado INT NULL,
  id_autoescuela_test INT NULL,
  id_autoescuela INT NOT NULL,
  equipo INT NULL,
  sincronizado INT NOT NULL DEFAULT 0
);
CREATE TABLE test_realizados_cuestiones (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_realizado INT NOT NULL,
  id_pregunta INT NOT NULL,
  resultado INT NULL,
  respuesta VARCHAR(5) NULL,
  id_subtema INT NULL
);
