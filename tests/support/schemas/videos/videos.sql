-- The media database QV_Videos of the classroom library's downloads: syllabus videos, video
-- explanations and audio explanations as chunk tables of escaped pieces, and the photo table
-- Fotos that DescargaFoto reads on the caller's connection.
CREATE TABLE videos_qv (
  IdReferenciaVideo VARCHAR(255) NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdReferenciaVideo, IdOrden)
);
CREATE TABLE explicacion_qv (
  IdReferenciaVideo VARCHAR(255) NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdReferenciaVideo, IdOrden)
);
CREATE TABLE audioexplicacion_qv (
  IdReferenciaVideo VARCHAR(255) NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdReferenciaVideo, IdOrden)
);
CREATE TABLE Fotos (
  IdFoto INT NOT NULL,
  IdOrden INT NOT NULL,
  Cadena LONGTEXT NULL,
  PRIMARY KEY (IdFoto, IdOrden)
);
