-- The users of the school, their block assignments and their installs, alike in the school-side
-- copy and the cloud (which keeps every school's rows, told apart by id_autoescuela).
CREATE TABLE usuarios (
  id INT NOT NULL,
  dni VARCHAR(20) NULL,
  email VARCHAR(100) NULL,
  password VARCHAR(100) NULL,
  nombre VARCHAR(255) NULL,
  id_autoescuela INT NOT NULL,
  instalado INT NULL,
  envio_email INT NULL,
  pin_inicio VARCHAR(20) NULL,
  vt_practicos VARCHAR(255) NULL,
  actu_usuario DATETIME NULL,
  modificado INT NULL DEFAULT 0,
  subir_test INT NOT NULL DEFAULT 0,
  subir_temario INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id, id_autoescuela)
) ENGINE=InnoDB;
CREATE TABLE usuarios_bloques_test (
  id INT NOT NULL,
  id_usuario INT NULL,
  id_autoescuela INT NOT NULL,
  id_bloque_test INT NULL,
  id_autoescuela_test INT NULL,
  porcentaje DECIMAL(5,2) NULL,
  aula INT NULL,
  web INT NULL,
  movil INT NULL,
  PRIMARY KEY (id, id_autoescuela)
) ENGINE=InnoDB;
CREATE TABLE usuarios_bloques_temario (
  id INT NOT NULL,
  id_usuario INT NULL,
  id_autoescuela INT NOT NULL,
  id_bloque_temario INT NULL,
  aula INT NULL,
  web INT NULL,
  movil INT NULL,
  PRIMARY KEY (id, id_autoescuela)
) ENGINE=InnoDB;
CREATE TABLE usuarios_instalado (
  id INT NOT NULL PRIMARY KEY,
  id_usuario INT NULL,
  id_autoescuela INT NULL,
  fecha DATETIME NULL
) ENGINE=InnoDB;
