-- The school database behind the classroom library's ConexionAutoescuela: school data, the
-- offered teacher version and the computers (the tests create ConfiguraParametros, whose column
-- TiempoCampaña must reach the server as Windows-1252).
CREATE TABLE DatosAutoescuela (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  NombreComercial VARCHAR(255) NULL
);
CREATE TABLE ActualizadorProfesor (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Version VARCHAR(20) NULL,
  Disponible INT NOT NULL DEFAULT 0
);
CREATE TABLE Ordenadores (
  Identificador INT NOT NULL PRIMARY KEY,
  ForzarManual INT NULL
);
