-- The cloud tables, alike in the school-side copy, the cloud behind the web service and the
-- online cloud database.
CREATE TABLE autoescuelas (
  id INT NOT NULL PRIMARY KEY,
  nombre VARCHAR(255) NULL,
  logo1 VARCHAR(255) NULL,
  logo2 VARCHAR(255) NULL,
  direccion VARCHAR(255) NULL,
  cp VARCHAR(20) NULL,
  ciudad VARCHAR(100) NULL,
  telefono VARCHAR(50) NULL,
  email VARCHAR(100) NULL,
  facebook VARCHAR(255) NULL,
  twitter VARCHAR(255) NULL,
  actu_encuesta DATETIME NULL,
  actu_autoescuela DATETIME NULL,
  actu_vehiculos DATETIME NULL,
  actu_profesores DATETIME NULL,
  mapa VARCHAR(255) NULL,
  fecha_alta DATETIME NULL,
  sincronizado INT NOT NULL DEFAULT 0
);
