// The fixture of the classroom library's syllabus and media tests: the base fixture with the
// RecursosQV folders, the syllabus database and the media database on MariaDB, the library's
// settings pointing at them, a share root folder, the recording media host, a scripted
// front-end and a hand-set clock.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classroom_library/EscapeTrozos.h"
#include "platform/ui/Clock.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/AnfitrionMedios.h"
#include "tests/support/Scoped.h"

namespace nuba_test {

// Bytes 0 to 255 over and over, so that every byte value, the escaped ones included, is there.
inline std::string TodosLosBytes(size_t n, unsigned semilla = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + semilla) & 0xFF);
  return s;
}

class MediosTest : public BibliotecaTest {
 protected:
  // The progress of a download, seen from the front-end: each bar change first moves the clock.
  class FrenteConReloj : public platform::ui::ScriptedFrontEnd {
   public:
    std::function<void(const platform::ui::ProgressReport&)> alAvanzar;
    void ShowProgress(const platform::ui::ProgressReport& r) override {
      ScriptedFrontEnd::ShowProgress(r);
      if (alAvanzar) alAvanzar(r);
    }
  };

  // `otras`: databases a test needs beside the syllabus and media ones.
  explicit MediosTest(std::vector<Base> otras = {}) : BibliotecaTest(ConMedios(std::move(otras))) {}

  void SetUp() override {
    BibliotecaTest::SetUp();
    if (IsSkipped()) return;
    for (const char* c :
         {"RecursosQV", "RecursosQV/Video_TemariosQV", "RecursosQV/Video_ExplicacionesQV",
          "RecursosQV/Audio_ExplicacionesQV", "RecursosQV/Fotos", "RecursosQV/Video_Temarios",
          "RecursosQV/Video_Explicaciones"})
      std::filesystem::create_directory(programa_.File(c));
    EscribeAjustes("BaseDatosVideos = " + dbs_->Name("Videos") + "\n" +
                   "ServidorActualizaciones = " + Server().Address() + "\n" +
                   "UsuarioActualizaciones = " + Server().user + "\n" +
                   "ContraseñaActualizaciones = " + Server().password + "\n" +
                   "RaizCompartidos = " + compartidos_.Path() + "\n");
    platform::ui::SetFrontEnd(&ui_);
    platform::ui::SetClock(&reloj_);
  }

  void TearDown() override {
    platform::ui::SetClock(nullptr);
    platform::ui::SetFrontEnd(nullptr);
    BibliotecaTest::TearDown();
  }

  // Stores `trozos` as the escaped pieces of one file in `tabla` (of database `db`), under the key
  // `clave` (an SQL literal) of column `columna`, with ordering values 1, 2, ...
  void GuardaTrozos(const std::string& db, const std::string& tabla, const std::string& columna,
                    const std::string& clave, const std::vector<std::string>& trozos) {
    for (size_t i = 0; i < trozos.size(); ++i)
      AdminExecute("INSERT INTO " + tabla + " (" + columna + ", IdOrden, Cadena) VALUES (" + clave +
                       ", " + std::to_string(i + 1) + ", " +
                       HexLiteral(classroom_library::EscapaTrozo(trozos[i])) + ")",
                   dbs_->Name(db));
  }

  // `bytes` cut into pieces of `tamaño` bytes.
  static std::vector<std::string> Trocea(const std::string& bytes, size_t tamaño) {
    std::vector<std::string> trozos;
    for (size_t i = 0; i < bytes.size(); i += tamaño) trozos.push_back(bytes.substr(i, tamaño));
    return trozos;
  }

  std::string Ruta(const std::string& relativa) const { return programa_.File(relativa); }

  static std::vector<Base> ConMedios(std::vector<Base> otras) {
    std::vector<Base> bases{
        {"Temarios",
         {&classroom_library::ConexionTemarios(), &classroom_library::ConexionAsignaciones()}},
        {"Videos", {}}};
    bases.insert(bases.end(), otras.begin(), otras.end());
    return bases;
  }

  // Files of a folder of the program folder (temporary ones included).
  std::vector<std::string> Archivos(const std::string& carpeta) const {
    return FileNames(programa_.File(carpeta));
  }

  TempFolder compartidos_;
  FrenteConReloj ui_;
  platform::ui::ManualClock reloj_{platform::ui::LocalTimePoint(2026, 3, 2, 10, 0, 0)};
  ScopedAnfitrionMedios anfitrion_;
  AnfitrionMedios& host_ = anfitrion_.host;
};

}  // namespace nuba_test
