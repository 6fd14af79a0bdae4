-- The students database: students and the tests they took (the day as a count from 2000-01-01).
CREATE TABLE AlumnosQV (
  DNI VARCHAR(20) NOT NULL,
  Nombre VARCHAR(100) NULL,
  Permiso VARCHAR(20) NULL
);
CREATE TABLE TESTAlumno (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  DNI VARCHAR(20) NOT NULL,
  Fecha INT NOT NULL
);
