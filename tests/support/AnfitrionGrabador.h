// A recording host for the classroom library's tests: image controls with natural sizes, the
// reference images, the cipher and the display-mode text; every object may be left absent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "classroom_library/Anfitrion.h"
#include "classroom_library/clsEncripta.h"

namespace nuba_test {

// An image control; with `natural` sizes it takes the picture's natural size when it is set.
class ImagenGrabada : public classroom_library::ControlImagen {
 public:
  explicit ImagenGrabada(const std::map<std::string, std::pair<float, float>>* natural = nullptr)
      : natural_(natural) {}
  classroom_library::Imagen Picture() const override { return picture_; }
  void SetPicture(const classroom_library::Imagen& imagen) override {
    picture_ = imagen;
    if (natural_)
      if (auto it = natural_->find(imagen); it != natural_->end())
        std::tie(width_, height_) = it->second;
  }
  float Left() const override { return left_; }
  void SetLeft(float v) override { left_ = v; }
  float Top() const override { return top_; }
  void SetTop(float v) override { top_ = v; }
  float Width() const override { return width_; }
  void SetWidth(float v) override { width_ = v; }
  float Height() const override { return height_; }
  void SetHeight(float v) override { height_ = v; }

 private:
  const std::map<std::string, std::pair<float, float>>* natural_;
  classroom_library::Imagen picture_;
  float left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

class AnfitrionGrabador : public classroom_library::Anfitrion {
 public:
  // Natural sizes of the pictures the tests use: name -> (width, height).
  std::map<std::string, std::pair<float, float>> tamaños;
  classroom_library::clsEncripta cifra;
  std::optional<std::string> textoResolucion;
  bool conImagenes = true;
  bool conCifra = true;

  classroom_library::clsEncripta* Encriptador() override { return conCifra ? &cifra : nullptr; }
  classroom_library::VentanaReferencias* VentanaImagenes() override {
    return conImagenes ? &imagenes_ : nullptr;
  }
  std::optional<std::string> TextoResolucion() override { return textoResolucion; }

 private:
  class Referencias : public classroom_library::VentanaReferencias {
   public:
    explicit Referencias(const std::map<std::string, std::pair<float, float>>* n)
        : centrar_(n), logotipo_(n) {}
    classroom_library::ControlImagen& imgCentrar() override { return centrar_; }
    classroom_library::ControlImagen& imgLogotipo() override { return logotipo_; }
    ImagenGrabada centrar_, logotipo_;
  };
  Referencias imagenes_{&tamaños};

 public:
  ImagenGrabada& Logotipo() { return imagenes_.logotipo_; }
};

// Hands a recording host of kind `Host` to the library for the length of one test.
template <class Host>
class ScopedHost {
 public:
  ScopedHost() { classroom_library::EstableceAnfitrion(&host); }
  ~ScopedHost() { classroom_library::EstableceAnfitrion(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
  Host host;
};

using ScopedAnfitrion = ScopedHost<AnfitrionGrabador>;

}  // namespace nuba_test
