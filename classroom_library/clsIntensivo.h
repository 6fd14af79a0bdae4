// An intensive course as the host keeps it: a plain record.
#pragma once

#include <string>

namespace classroom_library {

class clsIntensivo {
 public:
  std::string TipoDeCurso;
  std::string NombreProfesor;
  std::string NumeroTestRealizar;
  std::string NumeroClase;
  std::string NumeroProfesor;
  std::string NombreExamen;
};

}  // namespace classroom_library
