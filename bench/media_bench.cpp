// Benchmarks of the classroom library's media files: a 50 MB video downloaded from MariaDB on
// loopback through clsDescargas (list, one query per 256 KiB piece, unescaping, temporary file
// renamed into place), and unwrapping a 100 MB wrapped file with DesencriptaArchivo against a plain
// copy of the same file. The server comes from NUBA_TEST_MYSQL_HOST, _PORT, _USER and _PASSWORD
// (scripts/mariadb-sandbox's nuba_mariadb_start exports them).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "classroom_library/Anfitrion.h"
#include "classroom_library/Biblioteca.h"
#include "classroom_library/EscapeTrozos.h"
#include "classroom_library/clsDescargas.h"
#include "classroom_library/clsTemario.h"
#include "common/SQL.h"
#include "platform/os/Files.h"
#include "platform/ui/FrontEnd.h"

namespace {

namespace fs = std::filesystem;
using namespace classroom_library;

std::string Entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? v : "";
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// The host's loading window, doing nothing.
class Carga : public VentanaProgreso {
 public:
  void Show() override {}
  void ZOrder(int) override {}
  void Unload() override {}
  Marco& frmCargando() override { return marco_; }
  platform::ui::ProgressBar& Barra() override { return barra_; }
  platform::ui::Label& lblTiempo() override { return etiqueta_; }

 private:
  Marco marco_;
  platform::ui::ProgressBar barra_;
  platform::ui::Label etiqueta_;
};

class Host : public Anfitrion {
 public:
  VentanaProgreso* VentanaCarga() override { return &carga_; }

 private:
  Carga carga_;
};

// A front-end that answers every question Yes and draws nothing.
class Silencio : public platform::ui::FrontEnd {
 public:
  int ShowMessage(const platform::ui::MessageBoxRequest&) override { return platform::ui::vbYes; }
  void ShowProgress(const platform::ui::ProgressReport&) override {}
};

// A program folder with the media folders, the host and the front-end, for the whole run.
struct Entorno_ {
  std::string carpeta;
  Host host;
  Silencio frente;
  Entorno_() {
    carpeta = (fs::temp_directory_path() / "nuba-media-bench").string();
    fs::remove_all(carpeta);
    fs::create_directories(carpeta + "/RecursosQV/Video_TemariosQV");
    platform::os::SetProgramFolder(carpeta);
    EstableceAnfitrion(&host);
    platform::ui::SetFrontEnd(&frente);
  }
  ~Entorno_() { fs::remove_all(carpeta); }
};

Entorno_& Preparado() {
  static Entorno_ entorno;
  return entorno;
}

constexpr size_t kVideo = 50 * 1000 * 1000;
constexpr size_t kTrozo = 256 * 1024;

void DescargaVideo(benchmark::State& state) {
  Entorno_& e = Preparado();
  const std::string servidor =
      Entorno("NUBA_TEST_MYSQL_HOST") + ":" + Entorno("NUBA_TEST_MYSQL_PORT");
  Connection admin;
  if (Entorno("NUBA_TEST_MYSQL_PORT").empty() ||
      !ConectaMySQL(admin, "", servidor, Entorno("NUBA_TEST_MYSQL_USER"),
                    Entorno("NUBA_TEST_MYSQL_PASSWORD"))) {
    state.SkipWithError("no MariaDB: start one with scripts/mariadb-sandbox");
    return;
  }
  admin.Execute("DROP DATABASE IF EXISTS nuba_media_bench");
  admin.Execute("CREATE DATABASE nuba_media_bench CHARACTER SET latin1");
  admin.Execute(
      "CREATE TABLE nuba_media_bench.videos_qv (IdReferenciaVideo VARCHAR(255) NOT NULL, IdOrden "
      "INT NOT NULL, Cadena LONGTEXT NULL, PRIMARY KEY (IdReferenciaVideo, IdOrden))");
  const std::string video = Bytes(kVideo);
  for (size_t i = 0, n = 1; i < video.size(); i += kTrozo, ++n)
    admin.Execute("INSERT INTO nuba_media_bench.videos_qv VALUES ('bench.FLV', " +
                  std::to_string(n) + ", " + TextoSQL(EscapaTrozo(video.substr(i, kTrozo))) + ")");
  std::ofstream(e.carpeta + "/bench.ini")
      << "BaseDatosVideos = nuba_media_bench\nServidorActualizaciones = " << servidor
      << "\nUsuarioActualizaciones = " << Entorno("NUBA_TEST_MYSQL_USER")
      << "\nContraseñaActualizaciones = " << Entorno("NUBA_TEST_MYSQL_PASSWORD") << "\n";
  EstableceFicheroAjustes(e.carpeta + "/bench.ini");
  clsDescargas descargas;
  for (auto _ : state) {
    std::string ref = "bench";
    const std::string ruta = descargas.DescargaVideoTemarios(ref);
    state.PauseTiming();
    if (fs::file_size(ruta) != kVideo) state.SkipWithError("incomplete download");
    fs::remove(ruta);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVideo));
  admin.Execute("DROP DATABASE nuba_media_bench");
}
BENCHMARK(DescargaVideo)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr size_t kEnvuelto = 100 * 1000 * 1000;

const std::string& ArchivoEnvuelto() {
  static const std::string ruta = [] {
    const std::string r = Preparado().carpeta + "/envuelto";
    std::ofstream(r, std::ios::binary) << Bytes(kEnvuelto);
    return r;
  }();
  return ruta;
}

void Desenvuelve(benchmark::State& state) {
  const std::string& origen = ArchivoEnvuelto();
  clsTemario temario;
  for (auto _ : state) benchmark::DoNotOptimize(temario.DesencriptaArchivo(origen, "Publicidad"));
  temario.VideoLamina_Elimina();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEnvuelto));
}
BENCHMARK(Desenvuelve)->Unit(benchmark::kMillisecond)->UseRealTime();

void CopiaSimple(benchmark::State& state) {
  const std::string& origen = ArchivoEnvuelto();
  const std::string destino = Preparado().carpeta + "/copia";
  for (auto _ : state) fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
  fs::remove(destino);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEnvuelto));
}
BENCHMARK(CopiaSimple)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
