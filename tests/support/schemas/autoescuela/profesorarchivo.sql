-- The teacher-program package behind the classroom library's ConexionAutoescuela: the whole
-- table is one zip archive, its pieces unescaped, in the order of IdOrden.
CREATE TABLE ProfesorArchivo (
  IdOrden INT NOT NULL PRIMARY KEY,
  Cadena LONGBLOB NULL
);
