// The library's project-wide objects, each created on first use and alive until the program ends:
// the four connection pairs, the settings instance ProgramaCliente, and the library's settings.
//
// The host fills the descriptors of the pairs (BaseDatos, DireccionIP, usuario, Contraseña, Tipo)
// before it calls a method that uses them; the library never sets them. File operations of the
// library go through std::filesystem and platform/os (platform/os/Files.h); there is no
// file-system object to create.
#pragma once

#include <optional>
#include <string>

#include "common/Ajustes.h"
#include "common/clsConexion.h"
#include "platform/db/Connection.h"

namespace classroom_library {

class clsPrograma;

// A connection descriptor and the connection it opens.
struct ParConexion {
  clsConexion descriptor;
  platform::db::Connection conexion;

  // Opens the connection with the updaters' interactive opening: a failure asks the user whether
  // to try again, and No ends the program. A Tipo other than "MYSQL" or "ACCESS" does nothing.
  // With `modo_estricto` a MySQL session runs in strict mode (clsConexion::ModoEstricto): a value
  // the server could store only by altering it is refused with an error instead.
  void Abre(bool modo_estricto = false);
  void Cierra() { descriptor.CierraConexion(conexion); }
};

ParConexion& ConexionPreguntas();    // question bank PreguntasIdioma, adverts Publicidad
ParConexion& ConexionAutoescuela();  // ConfiguraParametros, DatosAutoescuela, ActualizadorProfesor,
                                     // Ordenadores, ProfesorArchivo
ParConexion& ConexionAsignaciones();  // syllabus assignments TemariosAsignados
ParConexion& ConexionTemarios();      // syllabus tables and slide chunks
clsPrograma& ProgramaCliente();

// The library's settings are read from the settings file of the program that hosts it. The host
// names that file once, before the first setting is read; it is read on first use.
void EstableceFicheroAjustes(std::string ruta);
// The keys the library reads, with their defaults (a key without default must be in the file).
// A class that needs a new setting adds its key here.
const EsquemaAjustes& EsquemaBiblioteca();
// The value of a library setting, or its default. A setting without default that is missing, or
// a settings file that was not named or cannot be read, raises the configuration fault
// (Ajustes::kErrAjusteFalta, or the reading error) to the caller.
std::string AjusteBiblioteca(const std::string& clave);

}  // namespace classroom_library
