-- The vehicle cards, alike in the school-side copy and the cloud; modificado and eliminado are the
-- school side's marks and never sent. The practice-photo rows are with the photo tables.
CREATE TABLE vehiculos_ficha (
  id INT NOT NULL,
  id_autoescuela INT NOT NULL,
  marca VARCHAR(100) NULL,
  modelo VARCHAR(100) NULL,
  matricula VARCHAR(20) NULL,
  descripcion VARCHAR(255) NULL,
  foto INT NULL DEFAULT 0,
  foto_bytes INT NULL DEFAULT 0,
  modificado INT NULL DEFAULT 0,
  eliminado INT NOT NULL DEFAULT 0,
  PRIMARY KEY (id, id_autoescuela)
) ENGINE=InnoDB;
