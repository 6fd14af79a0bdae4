// The library's program settings: values the host fills and values read from the school's
// parameters tables, the version checks, the restoring of the display mode and the fitting of a
// picture into a box. Not the synchroniser's class of the same name.
#pragma once

#include <cstdint>
#include <string>

#include "classroom_library/Anfitrion.h"

namespace classroom_library {

class clsPrograma {
 public:
  std::string Version_QV_Profesor;
  std::string Editorial;
  std::string NombreAutoescuela;
  std::string EncriptacionTEST;
  std::string CiudadAutoescuela;
  std::string ProvinciaAutoescuela;
  std::string RutaLaminas;
  std::string RutaExplicacion;
  std::string RutaVideoTema;
  int32_t Identificador = 0;  // this computer's id in Ordenadores
  std::string RutaIP;         // name or address of the classroom server
  std::string PublicidadFinal;
  std::string ParametroSalir;  // the password that lets a user leave the classroom program
  bool VerAntesAyuda = false;
  int16_t MostrarCampaña = 0;
  int32_t ParametroTiempoCampaña = 0;  // milliseconds, at most 60000
  bool HaciendoTest = false;
  std::string VersionFotos;  // the parameters' language code
  std::string RutaDatos;
  std::string TestPropios;

  void BloqueoTeclado() {}
  std::string Logotipo() { return ""; }
  // Puts the display back to the host's TextoResolucion ("width x height") when that mode exists.
  void RestablecerResolucion();
  // Fit the picture of FotoImagen into the box, keeping its proportions, measured on the host's
  // reference images imgCentrar and imgLogotipo. A picture of width or height 0 is not fitted.
  void CentrarImagen(ControlImagen& FotoImagen, int16_t X_FotoImagen, int16_t Y_FotoImagen,
                     int16_t Ancho_FotoImagen, int16_t Alto_FotoImagen);
  void CopiaLogotipo(ControlImagen& FotoImagen, int16_t X_FotoImagen, int16_t Y_FotoImagen,
                     int16_t Ancho_FotoImagen, int16_t Alto_FotoImagen);
  // Reads ConfiguraParametros into this instance and the school's name into ProgramaCliente.
  void CargaParametros();
  // False when ActualizadorProfesor offers another teacher version than Version_QV_Profesor.
  bool CompruebaVersion();
  // False when Ordenadores asks this computer to be updated by hand.
  bool CompruebaVersionManualTecnicos();
};

}  // namespace classroom_library
