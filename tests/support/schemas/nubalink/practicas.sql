-- The practical lessons and their track points.
CREATE TABLE clases_practicas (
  id INT NOT NULL PRIMARY KEY,
  id_usuario INT NULL,
  id_profesor INT NULL,
  comienzo DATETIME NULL,
  fin DATETIME NULL,
  tiempo_horas INT NULL,
  observaciones TEXT NULL,
  clase_numero INT NULL,
  tiempo_minutos INT NULL,
  id_autoescuela INT NULL,
  KEY (id_autoescuela)
);
CREATE TABLE clases_practicas_gps (
  id INT NOT NULL PRIMARY KEY,
  latitud VARCHAR(30) NULL,
  longitud VARCHAR(30) NULL,
  velocidad VARCHAR(30) NULL,
  estado VARCHAR(30) NULL,
  hora VARCHAR(30) NULL,
  altura VARCHAR(30) NULL,
  id_clase INT NULL,
  KEY (id_clase)
);
