-- The update database: the published versions and the chunks of the synchroniser's executable.
CREATE TABLE CloudVersion (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Numero VARCHAR(20) NOT NULL,
  Eliminado INT NOT NULL DEFAULT 0
);
CREATE TABLE CloudArchivo (
  IdOrden INT NOT NULL PRIMARY KEY,
  Cadena LONGBLOB NULL
);
