// The advert rotation.
#include "classroom_library/clsPublicidad.h"

#include <limits>

#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "common/ArchivoTrozos.h"
#include "platform/Error.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"

namespace classroom_library {

void clsPublicidad::MuestraPublicidad(ControlImagen& CuadroImagen) {
  if (ContadorPublicidad == std::numeric_limits<int32_t>::max())
    throw platform::Error(platform::kErrOverflow, "clsPublicidad", "Desbordamiento");
  ++ContadorPublicidad;
  std::string ruta = DescargaPublicidad(ContadorPublicidad);
  if (ruta.empty()) ruta = DescargaPublicidad(ContadorPublicidad);  // the counter is 1 by now
  CuadroImagen.SetPicture(ruta);                                    // "" clears the control
}

std::string clsPublicidad::DescargaPublicidad(int32_t numero) {
  ParConexion& par = ConexionPreguntas();
  par.Abre();
  TablaTrozos tabla;
  tabla.tabla = "Publicidad";
  tabla.condicion = "IdFoto = " + std::to_string(numero);
  tabla.desescapa = DesescapaTrozo;
  AvanceTrozos avance;
  avance.trasTrozo = [] { platform::ui::DoEvents(); };
  const std::string ruta =
      platform::os::ProgramFolder() + "/RecursosQV/Publicidad/" + std::to_string(numero);
  const long trozos = LeeTrozosDeUnaConsulta(par.conexion, tabla, ruta, avance);
  par.Cierra();
  if (trozos > 0) return ruta;
  ContadorPublicidad = 1;
  return "";
}

}  // namespace classroom_library
