-- The maker's central database: schools, their web servers, and the statistics rows.
CREATE TABLE DatosAutoescuela (
  IdAutoescuela INT NOT NULL PRIMARY KEY,
  servidor_asociado_web INT NULL,
  IdProvinciaMapa INT NULL
);
CREATE TABLE servidores (
  id INT NOT NULL PRIMARY KEY,
  ip VARCHAR(100) NULL
);
CREATE TABLE Estadistica1 (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  IdAutoescuela INT NOT NULL,
  Fecha INT NOT NULL,
  Hora INT NOT NULL,
  Permiso VARCHAR(20) NULL,
  Edad INT NOT NULL,
  IdProvinciaMapa INT NOT NULL,
  sexo INT NOT NULL,
  email VARCHAR(100) NULL
);
