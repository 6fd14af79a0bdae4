-- The classroom database as other software of the school keeps it: the school's configuration,
-- the seed row of the tokens and the clock offsets. The token tables are the synchroniser's own.
CREATE TABLE ConfiguraParametros (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  idioma VARCHAR(20) NULL
);
CREATE TABLE token (
  state INT(6) NOT NULL,
  state_down VARCHAR(255) NOT NULL,
  time_token BIGINT(20) NULL
);
CREATE TABLE FechaReferencia (
  fechaoffset INT NOT NULL DEFAULT 0,
  horaoffset INT NOT NULL DEFAULT 0
);
