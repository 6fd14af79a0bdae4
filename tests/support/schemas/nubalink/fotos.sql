-- Photos: the three chunk tables (one photo per id_foto, its pieces in the order of id) and the
-- practice-photo rows of the vehicles.
CREATE TABLE profesores_ficha_foto (
  id INT NOT NULL PRIMARY KEY,
  id_foto INT NOT NULL,
  Cadena LONGBLOB NULL,
  KEY (id_foto)
);
CREATE TABLE vehiculos_ficha_foto (
  id INT NOT NULL PRIMARY KEY,
  id_foto INT NOT NULL,
  Cadena LONGBLOB NULL,
  KEY (id_foto)
);
CREATE TABLE vehiculos_ficha_fotopracticos_foto (
  id INT NOT NULL PRIMARY KEY,
  id_foto INT NOT NULL,
  Cadena LONGBLOB NULL,
  KEY (id_foto)
);
CREATE TABLE vehiculos_ficha_fotopracticos (
  id_vehiculo INT NOT NULL,
  id_orden INT NOT NULL,
  id_foto INT NULL,
  tipo VARCHAR(100) NULL,
  bytes VARCHAR(100) NULL,
  id_autoescuela INT NOT NULL
);
