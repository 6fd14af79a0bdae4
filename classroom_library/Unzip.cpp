// Zip extraction for the classroom program, on the platform's extraction.
#include "classroom_library/Unzip.h"

#include <charconv>
#include <exception>

#include "platform/Error.h"
#include "platform/ui/EventLoop.h"
#include "platform/ui/FrontEnd.h"
#include "platform/zip/ZipArchive.h"

namespace classroom_library {
namespace {

constexpr int kPasos = 16;
// The step that extracts. The steps before it filled the unzip library's option and call-back
// records one field each; the platform's extraction takes its options in one call, so they only
// show their progress, as the user has always seen them.
constexpr int kPasoExtraccion = 15;

void Avisa(const std::string& descripcion) {
  platform::ui::MsgBox("Unzip: " + descripcion, platform::ui::vbExclamation);
}

}  // namespace

std::string TextoPorcentaje(int paso, int pasos) {
  char texto[32];
  auto fin = std::to_chars(texto, texto + sizeof texto, paso * 100.0 / pasos).ptr;
  return std::string(texto, fin) + " %";
}

void DescomprimeZip(const std::string& RutaZip, const std::string& Destino,
                    int16_t RestaurarCarpetas, platform::ui::ProgressBar& Barra,
                    platform::ui::Label& Etiqueta) {
  try {
    Barra.Min = 0;
    Barra.Max = kPasos;
    for (int paso = 1; paso <= kPasos; ++paso) {
      Barra.SetValue(paso);
      Etiqueta.Caption = TextoPorcentaje(paso, kPasos);
      Etiqueta.Refresh();
      platform::ui::DoEvents();
      if (paso == kPasoExtraccion)
        platform::zip::ExtractAll(RutaZip, Destino, RestaurarCarpetas != 0);
    }
  } catch (const platform::Error& e) {
    Avisa(e.Description());
  } catch (const std::exception& e) {
    Avisa(e.what());
  }
}

}  // namespace classroom_library
