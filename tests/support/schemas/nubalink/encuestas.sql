-- The surveys, their questions, the users' answers and suggestions, and which user has which
-- survey; alike in the school-side copy, the cloud and the online cloud database.
CREATE TABLE encuesta (
  id INT NOT NULL,
  id_autoescuela INT NULL,
  encuesta TEXT NULL,
  fecha DATETIME NULL,
  visible INT NULL,
  eliminado INT NULL,
  modificado INT NOT NULL DEFAULT 0,
  KEY (id)
);
CREATE TABLE encuesta_preguntas (
  id_encuesta INT NULL,
  id_autoescuela INT NULL,
  orden INT NULL,
  pregunta TEXT NULL
);
CREATE TABLE encuesta_respuestas (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_encuesta INT NULL,
  id_autoescuela INT NULL,
  orden INT NULL,
  id_usuario INT NULL,
  valor INT NULL,
  fecha DATETIME NULL,
  id_online INT NOT NULL DEFAULT 0
);
CREATE TABLE encuesta_sugerencias (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_encuesta INT NULL,
  id_autoescuela INT NULL,
  id_usuario INT NULL,
  fecha DATETIME NULL,
  sugerencia TEXT NULL,
  id_online INT NOT NULL DEFAULT 0
);
-- The school side keys its rows by id; a cloud row is known by its id_online, and one that came
-- from the school carries the school-side id.
CREATE TABLE encuesta_usuarios (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_online INT NULL,
  id_autoescuela INT NULL,
  id_usuario INT NULL,
  id_encuesta INT NULL
);
