// The library's access to the host's objects, with the object-required error for an absent one.
#include "classroom_library/Anfitrion.h"

#include "platform/Error.h"

namespace classroom_library {
namespace {

Anfitrion*& Actual() {
  static Anfitrion* anfitrion = nullptr;
  return anfitrion;
}

[[noreturn]] void FaltaObjeto(const char* nombre) {
  throw platform::Error(platform::kErrObjectRequired, nombre,
                        std::string("Se requiere un objeto: ") + nombre);
}

// The object that `miembro` of the host gives, or the error naming it.
template <typename T>
T& Requiere(T* (Anfitrion::*miembro)(), const char* nombre) {
  if (!Actual()) FaltaObjeto(nombre);
  T* objeto = (Actual()->*miembro)();
  if (!objeto) FaltaObjeto(nombre);
  return *objeto;
}

}  // namespace

void EstableceAnfitrion(Anfitrion* anfitrion) { Actual() = anfitrion; }

Alumno& AlumnoActual() { return Requiere(&Anfitrion::AlumnoActual, "AlumnoActual"); }
Temarios& GestorTemarios() { return Requiere(&Anfitrion::GestorTemarios, "GestorTemarios"); }
Descargas& Descargador() { return Requiere(&Anfitrion::Descargador, "Descargador"); }
clsEncripta& Encriptador() { return Requiere(&Anfitrion::Encriptador, "Encriptador"); }
VentanaReproductor& Reproductor() { return Requiere(&Anfitrion::Reproductor, "Reproductor"); }
VentanaMedios& VentanaVideo() { return Requiere(&Anfitrion::VentanaVideo, "VentanaVideo"); }
Ventana& VisorLaminas() { return Requiere(&Anfitrion::VisorLaminas, "VisorLaminas"); }
VentanaProgreso& VentanaCarga() { return Requiere(&Anfitrion::VentanaCarga, "VentanaCarga"); }
VentanaReferencias& VentanaImagenes() {
  return Requiere(&Anfitrion::VentanaImagenes, "VentanaImagenes");
}

std::string TextoResolucion() {
  std::optional<std::string> texto;
  if (Actual()) texto = Actual()->TextoResolucion();
  if (!texto) FaltaObjeto("TextoResolucion");
  return *texto;
}

}  // namespace classroom_library
