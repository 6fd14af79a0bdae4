-- The test bank: the right answer and the subtopic of each question.
CREATE TABLE IF NOT EXISTS PreguntasComun (
  IdCuestion INT NOT NULL PRIMARY KEY,
  solucion VARCHAR(5) NULL
);
CREATE TABLE IF NOT EXISTS PreguntasSubtemas (
  IdCuestion INT NOT NULL,
  IdSubtema INT NOT NULL
);
