-- The question bank behind the classroom library's ConexionPreguntas.
CREATE TABLE PreguntasIdioma (
  IdCuestion INT NOT NULL PRIMARY KEY,
  Cuestion TEXT NULL,
  SolucionA TEXT NULL,
  SolucionB TEXT NULL,
  SolucionC TEXT NULL,
  SolucionD TEXT NULL,
  Explicacion TEXT NULL
) ENGINE=InnoDB DEFAULT CHARSET=latin1;
