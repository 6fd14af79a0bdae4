-- The chat tables: the school-side outbox (filled by the classroom programs) and the messages.
CREATE TABLE chat_app_temporal (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  Mensaje TEXT NULL,
  id_receptor VARCHAR(50) NULL,
  id_emisor VARCHAR(50) NULL,
  fecha_hora DATETIME NULL
);
CREATE TABLE chat_app (
  id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  id_autoescuela INT NULL,
  mensaje TEXT NULL,
  id_emisor VARCHAR(50) NULL,
  id_receptor VARCHAR(50) NULL,
  fecha_hora DATETIME NULL,
  estado VARCHAR(20) NULL,
  leido VARCHAR(20) NULL,
  notificado VARCHAR(20) NULL,
  KEY (id_autoescuela)
);
