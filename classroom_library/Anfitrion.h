// The host program's services: the windows and objects of the classroom program that the library
// uses. The host implements Anfitrion and hands it to the library with EstableceAnfitrion; each
// object is a member that the host may leave absent (nullptr, or no text), and a call that needs
// an absent object fails with the object-required error (424).
//
// Only the members listed here are used; a class that needs another member of a host object adds
// it to that object's interface below, with a default where an existing host can do without it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/db/Value.h"
#include "platform/ui/Form.h"

namespace classroom_library {

class clsEncripta;

// A picture as the host holds it: the file it was loaded from, "" for none. The library only
// copies pictures from one control to another.
using Imagen = std::string;

// An image control of the host. Positions and sizes are in the host's units; a control without
// stretching takes the natural size of its picture when the picture is set.
class ControlImagen {
 public:
  virtual ~ControlImagen() = default;
  virtual Imagen Picture() const = 0;
  virtual void SetPicture(const Imagen& imagen) = 0;
  virtual float Left() const = 0;
  virtual void SetLeft(float left) = 0;
  virtual float Top() const = 0;
  virtual void SetTop(float top) = 0;
  virtual float Width() const = 0;
  virtual void SetWidth(float width) = 0;
  virtual float Height() const = 0;
  virtual void SetHeight(float height) = 0;
  // Visibility and the host's Tag text, for a control that works as a button; a control without
  // them keeps neither.
  virtual bool Visible() const { return true; }
  virtual void SetVisible(bool /*visible*/) {}
  virtual std::string Tag() const { return ""; }
  virtual void SetTag(const std::string& /*tag*/) {}
};

// A window of the host: Show shows it without blocking, ZOrder(0) brings it to the front, Unload
// closes and frees it.
class Ventana {
 public:
  virtual ~Ventana() = default;
  virtual void Show() = 0;
  virtual void ZOrder(int posicion = 0) = 0;
  virtual void Unload() = 0;
};

// The current student (the host's clsAlumno).
class Alumno {
 public:
  virtual ~Alumno() = default;
  virtual std::string DNI() const = 0;
  virtual void SetTemario(const platform::db::Value& idTemario) = 0;  // IdTemario of an assignment
};

// The syllabus object the host holds (a clsTemario of the library).
class Temarios {
 public:
  virtual ~Temarios() = default;
  virtual int32_t ContadorArchivo() const = 0;
  virtual void SetContadorArchivo(int32_t contador) = 0;
  // Shows the audio explanation of an item; `Fotografia` (may be null) is passed on as it is.
  virtual bool MP3_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion,
                       bool SoloTema, const std::string& Pregunta, const std::string& Respuesta,
                       ControlImagen* Fotografia) = 0;
};

// The downloads object the host holds (a clsDescargas of the library): each brings a media file
// to the local disk and returns its path, or "".
class Descargas {
 public:
  virtual ~Descargas() = default;
  virtual std::string DescargaVideoTemarios(std::string& referencia) = 0;
  virtual std::string DescargaVideoExplicacion(std::string& referencia) = 0;
  virtual std::string DescargaAudioExplicacion(std::string& referencia) = 0;
};

// The player window.
class VentanaReproductor : public Ventana {
 public:
  virtual void SetFormato(const std::string& formato) = 0;  // "MP3"
};

// The media window. DeLamina must read back the last value set ("SI" or "NO").
class VentanaMedios : public Ventana {
 public:
  virtual std::string DeLamina() const = 0;
  virtual void SetDeLamina(const std::string& valor) = 0;
  virtual void SetVideoExplicacion(bool valor) = 0;
  virtual ControlImagen& Foto() = 0;
  virtual platform::ui::Label& lblPregunta() = 0;
  virtual platform::ui::Label& lblSolucion() = 0;
};

// A panel of a window: only its visibility is used.
struct Marco {
  bool Visible = false;
};

// The loading window: a panel, a progress bar and the label of the remaining time.
class VentanaProgreso : public Ventana {
 public:
  virtual Marco& frmCargando() = 0;
  virtual platform::ui::ProgressBar& Barra() = 0;
  virtual platform::ui::Label& lblTiempo() = 0;  // caption set, then Refresh
};

// The window with the two hidden reference images that show a picture at its natural size.
class VentanaReferencias {
 public:
  virtual ~VentanaReferencias() = default;
  virtual ControlImagen& imgCentrar() = 0;
  virtual ControlImagen& imgLogotipo() = 0;
};

// What the host offers. Every member defaults to absent, so a host implements only what it has.
class Anfitrion {
 public:
  virtual ~Anfitrion() = default;
  virtual Alumno* AlumnoActual() { return nullptr; }
  virtual Temarios* GestorTemarios() { return nullptr; }
  virtual Descargas* Descargador() { return nullptr; }
  virtual clsEncripta* Encriptador() { return nullptr; }  // holds the installation's key
  virtual VentanaReproductor* Reproductor() { return nullptr; }
  virtual VentanaMedios* VentanaVideo() { return nullptr; }
  virtual Ventana* VisorLaminas() { return nullptr; }
  virtual VentanaProgreso* VentanaCarga() { return nullptr; }
  virtual VentanaReferencias* VentanaImagenes() { return nullptr; }
  // The display mode to restore, "width x height"; nothing when the host keeps none.
  virtual std::optional<std::string> TextoResolucion() { return std::nullopt; }
};

// Hands the host to the library (nullptr: no host, every object absent). The host stays owned by
// the caller and must outlive the library's use of it.
void EstableceAnfitrion(Anfitrion* anfitrion);

// The host's objects as the library's classes reach them: each raises the object-required error
// (424, naming the object) when the host is missing or does not offer it.
Alumno& AlumnoActual();
Temarios& GestorTemarios();
Descargas& Descargador();
clsEncripta& Encriptador();
VentanaReproductor& Reproductor();
VentanaMedios& VentanaVideo();
Ventana& VisorLaminas();
VentanaProgreso& VentanaCarga();
VentanaReferencias& VentanaImagenes();
std::string TextoResolucion();

}  // namespace classroom_library
