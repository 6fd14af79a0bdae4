// The current student as the host keeps it, and the download of a new teacher-program package:
// "VersionProfesor.zip" rebuilt from the chunk table ProfesorArchivo of the school database, then
// extracted into the program folder.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/Form.h"

namespace classroom_library {

class clsAlumno {
 public:
  std::string NombreProfesor;
  int16_t VecesTest = 0;
  int16_t Temario = 0;
  bool PreguntaRespuesta = false;
  std::string DNI;
  std::string Idioma;
  int16_t Intensivo = 0;
  int32_t HoraActual = 0;
  int32_t HoraLimite = 0;
  bool TiempoAgotado = false;
  int16_t Letra = 0;
  bool TestSMS = false;
  std::string IdiomaAntesDeBloques;

  // Rebuilds the package from ProfesorArchivo (over ConexionAutoescuela, left open), showing the
  // percentage and the remaining time on Indicador and the pieces on Barra, and extracts it into
  // the program folder, folder names dropped. The zip is written under a temporary name and put
  // in place only when complete. An empty table extracts nothing (no older package) and says so.
  // Failures before the extraction are raised (a Null piece 94, the database's errors); the
  // extraction reports its own.
  void DescargaActualizacionProfesor(platform::ui::Label& Indicador,
                                     platform::ui::ProgressBar& Barra);
};

}  // namespace classroom_library
