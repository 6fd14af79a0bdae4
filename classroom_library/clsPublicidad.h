// Adverts: each call shows the next advert picture in an image control of the host, rebuilt from
// the escaped chunk table Publicidad of the question database; after the last advert the rotation
// starts again with the first.
#pragma once

#include <cstdint>
#include <string>

#include "classroom_library/Anfitrion.h"

namespace classroom_library {

class clsPublicidad {
 public:
  // Kept for the host; the class only stores them.
  bool ConcesionarioActivado = false;
  int16_t SegundosFondo = 0;
  bool CerrarPrograma = false;

  // Shows the next advert in CuadroImagen, or clears it when no advert is stored. Failures are
  // raised: a Null piece (94), a missing folder, the database's errors, the counter past 32 bits
  // (6); the control then keeps its picture and no partial file is left under the advert's path.
  void MuestraPublicidad(ControlImagen& CuadroImagen);

 private:
  // Writes advert `numero` to its file and returns the file's path, or "" (and the counter back
  // at 1) when the advert has no rows.
  std::string DescargaPublicidad(int32_t numero);

  int32_t ContadorPublicidad = 0;  // the advert shown last
};

}  // namespace classroom_library
