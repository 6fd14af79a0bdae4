// The library's project-wide objects and its settings.
#include "classroom_library/Biblioteca.h"

#include <memory>

#include "classroom_library/clsPrograma.h"
#include "platform/Error.h"
#include "updater/ReintentoInteractivo.h"

namespace classroom_library {
namespace {

struct EstadoAjustes {
  std::string ruta;
  std::unique_ptr<Ajustes> ajustes;  // read on first use
};

EstadoAjustes& Estado() {
  static EstadoAjustes estado;
  return estado;
}

}  // namespace

void ParConexion::Abre(bool modo_estricto) {
  if (descriptor.Tipo != "MYSQL" && descriptor.Tipo != "ACCESS") return;
  descriptor.ModoEstricto = modo_estricto;
  ReintentoInteractivo(descriptor, conexion);
}

ParConexion& ConexionPreguntas() {
  static ParConexion par;
  return par;
}
ParConexion& ConexionAutoescuela() {
  static ParConexion par;
  return par;
}
ParConexion& ConexionAsignaciones() {
  static ParConexion par;
  return par;
}
ParConexion& ConexionTemarios() {
  static ParConexion par;
  return par;
}
clsPrograma& ProgramaCliente() {
  static clsPrograma programa;
  return programa;
}

void EstableceFicheroAjustes(std::string ruta) {
  Estado().ruta = std::move(ruta);
  Estado().ajustes.reset();
}

const EsquemaAjustes& EsquemaBiblioteca() {
  static const EsquemaAjustes esquema{"",
                                      "",
                                      {
                                          // the exit password when ConfiguraParametros holds none
                                          {"ParametroSalirPredeterminado", nullptr},
                                          // the media database of the video and audio downloads
                                          {"BaseDatosVideos", "QV_Videos"},
                                          {"ServidorActualizaciones", nullptr},
                                          {"UsuarioActualizaciones", "root"},
                                          {"ContraseñaActualizaciones", nullptr},
                                          // where the classroom server's shares are mounted
                                          {"RaizCompartidos", "/mnt"},
                                      }};
  return esquema;
}

std::string AjusteBiblioteca(const std::string& clave) {
  EstadoAjustes& estado = Estado();
  if (!estado.ajustes) {
    if (estado.ruta.empty())
      throw platform::Error(
          Ajustes::kErrAjusteFalta, "AjusteBiblioteca",
          "No se ha nombrado el archivo de ajustes de la biblioteca de clases (ajuste " + clave +
              ")");
    auto ajustes = std::make_unique<Ajustes>(EsquemaBiblioteca());
    ajustes->Carga(estado.ruta);
    ajustes->AvisaSiLegible();
    estado.ajustes = std::move(ajustes);
  }
  return estado.ajustes->Valor(clave);
}

}  // namespace classroom_library
