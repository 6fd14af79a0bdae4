// The media downloads of the classroom library: photos from the photo chunk table of a connection
// that the caller owns, and syllabus videos, video explanations and audio explanations from the
// media database on the update server, each rebuilt from its chunk rows into a folder under the
// program folder. A file already on the disk is returned at once, so each medium is downloaded
// once per computer. The video and audio downloads report their progress on the host's loading
// window VentanaCarga.
#pragma once

#include <cstdint>
#include <string>

#include "classroom_library/Anfitrion.h"
#include "platform/db/Connection.h"

namespace classroom_library {

// Whether `bytesLibres` free bytes make the 500 MB the large downloads need: the free space in
// MB, rounded to the nearest whole number (halves to the even one), above 499.
bool EspacioSuficiente(uintmax_t bytesLibres);

class clsDescargas : public Descargas {
 public:
  // True when the program folder's file system has at least 500 MB free. A folder that cannot be
  // queried raises the file-system error.
  bool CompruebaEspacioDiscoDuro();
  // The photo `IndiceFoto` of the table Fotos on `Conexion` (open, the caller's; not closed here)
  // under RecursosQV/Fotos; "" when the table holds no piece of it and no file was there before.
  std::string DescargaFoto(int32_t IndiceFoto, platform::db::Connection& Conexion);
  // The video, explanation or audio of `referencia` under RecursosQV, downloaded once the user
  // agrees; "" when the user declines or the media database holds no piece of it. A reference
  // that would leave its folder is refused (error 5) before anything else happens.
  std::string DescargaVideoTemarios(std::string& referencia) override;
  std::string DescargaVideoExplicacion(std::string& referencia) override;
  std::string DescargaAudioExplicacion(std::string& referencia) override;
};

}  // namespace classroom_library
