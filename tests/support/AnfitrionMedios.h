// A recording host for the classroom library's syllabus and media tests: the current student, the
// syllabus object (a clsTemario behind the host's interface), a downloads object that hands out
// given paths, and the player, media, slide and loading windows, each recording what was done to
// it in one shared list of events. Every object can be made absent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "classroom_library/clsTemario.h"
#include "tests/support/AnfitrionGrabador.h"

namespace nuba_test {

using Eventos = std::vector<std::string>;

// An image control that also keeps its visibility and Tag (a button of the slide window).
class BotonGrabado : public ImagenGrabada {
 public:
  bool Visible() const override { return visible; }
  void SetVisible(bool v) override { visible = v; }
  std::string Tag() const override { return tag; }
  void SetTag(const std::string& t) override { tag = t; }
  bool visible = true;
  std::string tag;
};

// A window that records "name.Show", "name.ZOrder" and "name.Unload".
template <typename Base>
class Grabada : public Base {
 public:
  Grabada(std::string nombre, Eventos* eventos) : nombre_(std::move(nombre)), eventos_(eventos) {}
  void Show() override {
    visible = true;
    eventos_->push_back(nombre_ + ".Show");
  }
  void ZOrder(int) override { eventos_->push_back(nombre_ + ".ZOrder"); }
  void Unload() override {
    visible = false;
    eventos_->push_back(nombre_ + ".Unload");
  }
  bool visible = false;

 protected:
  std::string nombre_;
  Eventos* eventos_;
};

class ReproductorGrabado : public Grabada<classroom_library::VentanaReproductor> {
 public:
  using Grabada::Grabada;
  void SetFormato(const std::string& f) override { formato = f; }
  std::string formato;
};

class VentanaVideoGrabada : public Grabada<classroom_library::VentanaMedios> {
 public:
  using Grabada::Grabada;
  std::string DeLamina() const override { return deLamina; }
  void SetDeLamina(const std::string& v) override { deLamina = v; }
  void SetVideoExplicacion(bool v) override { videoExplicacion = v; }
  classroom_library::ControlImagen& Foto() override { return foto; }
  platform::ui::Label& lblPregunta() override { return pregunta; }
  platform::ui::Label& lblSolucion() override { return solucion; }
  std::string deLamina;
  bool videoExplicacion = false;
  ImagenGrabada foto;
  platform::ui::Label pregunta, solucion;
};

class VentanaCargaGrabada : public Grabada<classroom_library::VentanaProgreso> {
 public:
  using Grabada::Grabada;
  classroom_library::Marco& frmCargando() override { return panel; }
  platform::ui::ProgressBar& Barra() override { return barra; }
  platform::ui::Label& lblTiempo() override { return tiempo; }
  classroom_library::Marco panel;
  platform::ui::ProgressBar barra;
  platform::ui::Label tiempo;
};

class AlumnoGrabado : public classroom_library::Alumno {
 public:
  std::string DNI() const override { return dni; }
  void SetTemario(const platform::db::Value& id) override { temario = id; }
  std::string dni;
  platform::db::Value temario;
};

// The host's syllabus object: a clsTemario, with the MP3_Ver calls it received recorded.
class GestorGrabado : public classroom_library::Temarios {
 public:
  explicit GestorGrabado(Eventos* eventos) : eventos_(eventos) {}
  int32_t ContadorArchivo() const override { return temario.ContadorArchivo; }
  void SetContadorArchivo(int32_t c) override { temario.ContadorArchivo = static_cast<int16_t>(c); }
  bool MP3_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion, bool SoloTema,
               const std::string& Pregunta, const std::string& Respuesta,
               classroom_library::ControlImagen* Fotografia) override {
    eventos_->push_back("GestorTemarios.MP3_Ver " + IndiceVideo);
    return temario.MP3_Ver(IndiceVideo, Idioma, Explicacion, SoloTema, Pregunta, Respuesta,
                           Fotografia);
  }
  classroom_library::clsTemario temario;

 private:
  Eventos* eventos_;
};

// The host's downloads object: hands out the path given for each reference ("" when none) and
// records "DescargaVideoTemarios ref" and the like.
class DescargasGrabadas : public classroom_library::Descargas {
 public:
  explicit DescargasGrabadas(Eventos* eventos) : eventos_(eventos) {}
  std::string DescargaVideoTemarios(std::string& r) override {
    return Da("DescargaVideoTemarios", r);
  }
  std::string DescargaVideoExplicacion(std::string& r) override {
    return Da("DescargaVideoExplicacion", r);
  }
  std::string DescargaAudioExplicacion(std::string& r) override {
    return Da("DescargaAudioExplicacion", r);
  }
  std::map<std::string, std::string> rutas;  // reference -> path handed out

 private:
  std::string Da(const char* metodo, const std::string& r) {
    eventos_->push_back(std::string(metodo) + " " + r);
    auto it = rutas.find(r);
    return it == rutas.end() ? "" : it->second;
  }
  Eventos* eventos_;
};

class AnfitrionMedios : public AnfitrionGrabador {
 public:
  Eventos eventos;
  AlumnoGrabado alumno;
  GestorGrabado gestor{&eventos};
  DescargasGrabadas descargas{&eventos};
  ReproductorGrabado reproductor{"Reproductor", &eventos};
  VentanaVideoGrabada video{"VentanaVideo", &eventos};
  Grabada<classroom_library::Ventana> visor{"VisorLaminas", &eventos};
  VentanaCargaGrabada carga{"VentanaCarga", &eventos};
  // What the host offers; a test sets one to null to make the object absent.
  classroom_library::Alumno* conAlumno = &alumno;
  classroom_library::Descargas* conDescargador = &descargas;
  classroom_library::VentanaProgreso* conCarga = &carga;

  classroom_library::Alumno* AlumnoActual() override { return conAlumno; }
  classroom_library::Temarios* GestorTemarios() override { return &gestor; }
  classroom_library::Descargas* Descargador() override { return conDescargador; }
  classroom_library::VentanaReproductor* Reproductor() override { return &reproductor; }
  classroom_library::VentanaMedios* VentanaVideo() override { return &video; }
  classroom_library::Ventana* VisorLaminas() override { return &visor; }
  classroom_library::VentanaProgreso* VentanaCarga() override { return conCarga; }
};

// Hands a recording media host to the library for the length of one test.
using ScopedAnfitrionMedios = ScopedHost<AnfitrionMedios>;

}  // namespace nuba_test
