-- The syllabus database behind the classroom library's ConexionTemarios: syllabuses, topics,
-- sub-topics and slides, the media references of questions, topics, sub-topics and slides, and
-- the slide chunks. The tests point ConexionAsignaciones here too, for TemariosAsignados.
CREATE TABLE TemariosAsignados (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  DNI VARCHAR(20) NULL,
  IdTemario INT NULL
);
CREATE TABLE temario (
  IdTemario INT NOT NULL PRIMARY KEY,
  Encabezado VARCHAR(255) NULL
);
CREATE TABLE temario_temas (
  IdTemario INT NOT NULL,
  IdTema INT NOT NULL,
  Tema VARCHAR(255) NULL,
  IdOrden INT NOT NULL
);
CREATE TABLE temario_subtemas (
  IdTema INT NOT NULL,
  IdSubtema INT NOT NULL,
  Subtema VARCHAR(255) NULL,
  Eliminado INT NOT NULL DEFAULT 0,
  IdOrden INT NOT NULL
);
CREATE TABLE temario_subtemas_laminas (
  IdIdioma INT NOT NULL,
  IdSubtema INT NOT NULL,
  IdLamina INT NOT NULL,
  IdOrden INT NOT NULL
);
CREATE TABLE temario_videoexplicacion (
  IdIdioma INT NOT NULL,
  IdCuestion INT NOT NULL,
  Cadena VARCHAR(255) NULL,
  Segundos INT NULL
);
CREATE TABLE temario_audioexplicacion (
  IdIdioma INT NOT NULL,
  IdCuestion INT NOT NULL,
  Cadena VARCHAR(255) NULL,
  Segundos INT NULL
);
CREATE TABLE temario_temas_video (
  IdIdioma INT NOT NULL,
  IdTema INT NOT NULL,
  IdReferenciaVideo VARCHAR(255) NULL,
  Segundos INT NULL
);
CREATE TABLE temario_subtemas_video (
  IdIdioma INT NOT NULL,
  IdSubtema INT NOT NULL,
  IdReferenciaVideo VARCHAR(255) NULL,
  Segundos INT NULL
);
CREATE TABLE temario_laminas_video (
  IdLamina INT NOT NULL,
  Tipo VARCHAR(20) NULL,
  IdReferencia VARCHAR(255) NULL
);
CREATE TABLE laminas_qv (
  IdLamina INT NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdLamina, IdOrden)
);
