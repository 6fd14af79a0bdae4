-- The teacher cards, alike in the school-side copy and the cloud (which keeps every school's
-- cards, told apart by id_autoescuela). eliminado is the school side's mark of a deleted card.
CREATE TABLE profesores_ficha (
  id INT NOT NULL,
  id_autoescuela INT NOT NULL,
  foto INT NULL DEFAULT 0,
  foto_bytes INT NULL DEFAULT 0,
  nombre VARCHAR(255) NULL,
  movil VARCHAR(50) NULL,
  email VARCHAR(100) NULL,
  facebook VARCHAR(255) NULL,
  twitter VARCHAR(255) NULL,
  cargo VARCHAR(100) NULL,
  password VARCHAR(100) NULL,
  fecha_modificado DATETIME NULL,
  modificado INT NULL DEFAULT 0,
  eliminado INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id, id_autoescuela)
) ENGINE=InnoDB;
