-- The advert pictures behind the classroom library's ConexionPreguntas: escaped pieces of each
-- advert, in the order of IdOrden.
CREATE TABLE Publicidad (
  IdFoto INT NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdFoto, IdOrden)
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
