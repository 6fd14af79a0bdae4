// The FTP client against the real FTP server of the tests (pyftpdlib on loopback), in active and
// passive mode: block-wise transfers byte-exact with their progress events, sizes, directories,
// listings, the file operations, the error texts, and a server that refuses, drops or hangs.
#include "common/cFTP.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/EventLoop.h"
#include "tests/support/FtpServer.h"
#include "tests/support/HostileFtpServer.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/Scoped.h"
#include "tests/support/TempFolder.h"
#include "tests/support/VsftpdServer.h"

using namespace nuba_test;
using platform::os::Ansi;
using Eventos = std::vector<std::pair<int32_t, int32_t>>;

namespace {

std::string Bytes(size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

size_t OpenDescriptors() {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd");
       it != std::filesystem::directory_iterator(); ++it)
    ++n;
  return n;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The peak resident memory of this process so far, in bytes.
size_t PeakMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
  return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A client for one server, its one-second connection wait on a hand-set clock.
class FtpClientTest : public ::testing::Test {
 protected:
  FtpClientTest() : clock_(platform::ui::LocalTimePoint(2024, 5, 6, 10, 0, 0)) {}

  void Connect(FtpServer& server, bool passive = true) {
    if (passive) ftp_.SetModePassive();
    ASSERT_TRUE(ftp_.OpenConnection(server.Address(), FtpServer::kUser, FtpServer::kPassword))
        << ftp_.GetLastErrorMessage();
    ftp_.SetTransferBinary();
  }
  std::string Local(const std::string& name, const std::string& bytes) {
    const std::string path = local_.File(name);
    WriteFile(path, bytes);
    return path;
  }

  ScopedManualClock clock_;
  TempFolder local_;
  cFTP ftp_;
};

class FtpModes : public FtpClientTest, public ::testing::WithParamInterface<bool> {};

}  // namespace

TEST_P(FtpModes, BlockWiseTransfersAreByteExactAndReportEachBlock) {
  FtpServer server;
  Connect(server, GetParam());
  struct Caso {
    size_t bytes;
    Eventos eventos;  // checked when given
  };
  const Caso casos[] = {
      {0, {{0, 0}}},
      {255, {{255, 255}, {255, 255}}},
      {510, {{255, 510}, {510, 510}, {510, 510}}},
      {600, {{255, 600}, {510, 600}, {600, 600}}},
      {5 * 1024 * 1024, {}},
  };
  int bombeos = 0;
  platform::ui::Timer tic("tic", 1, [&] { ++bombeos; });
  tic.SetEnabled(true);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.bytes);
    const std::string datos = Bytes(c.bytes);
    const std::string nombre = "f" + std::to_string(c.bytes) + ".bin";
    Eventos eventos;
    ftp_.FileTransferProgress = [&](int32_t actual, int32_t total) {
      eventos.emplace_back(actual, total);
      clock_.clock.Advance(std::chrono::milliseconds(1));  // the pump's timer falls due again
    };
    ASSERT_TRUE(ftp_.FTPUploadFile(Local(nombre, datos), nombre)) << ftp_.GetLastErrorMessage();
    EXPECT_EQ(ReadFile(server.File(nombre)), datos);
    if (!c.eventos.empty()) {
      EXPECT_EQ(eventos, c.eventos);
    }
    EXPECT_EQ(eventos.size(), c.bytes / 255 + 1);
    EXPECT_EQ(ftp_.GetFTPFileSize(nombre), static_cast<int32_t>(c.bytes));

    // And back, block by block (an empty file is not downloaded) and in one call.
    eventos.clear();
    const std::string vuelta = local_.File("vuelta.bin");
    EXPECT_EQ(ftp_.FTPDownloadFile(vuelta, nombre), c.bytes > 0);
    if (c.bytes > 0) {
      EXPECT_EQ(ReadFile(vuelta), datos);
    }
    if (c.bytes == 600) {
      EXPECT_EQ(eventos, (Eventos{{255, 600}, {510, 600}, {600, 600}}));
    }
    ASSERT_TRUE(ftp_.SimpleFTPGetFile(vuelta, nombre)) << ftp_.GetLastErrorMessage();
    EXPECT_EQ(ReadFile(vuelta), datos);
    // Nothing of the downloads is left beside the file.
    for (const std::string& n : FileNames(local_.Path()))
      EXPECT_TRUE(n == "vuelta.bin" || n.find("vuelta.bin") == std::string::npos) << n;
  }
  EXPECT_GT(bombeos, 20000);  // messages ran after every full block of the large file
}

TEST_P(FtpModes, DirectoriesListingsAndFileOperations) {
  FtpServer server;
  server.MakeFolder("12/vehiculos");
  WriteFile(server.File("12/my photo.jpg"), "abc");
  WriteFile(server.File("12/otra.jpg"), "abcdef");
  Connect(server, GetParam());
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/");
  EXPECT_TRUE(ftp_.SetFTPDirectory("12"));
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/12");

  // A name with blanks is searched with "?" in their place.
  EXPECT_EQ(ftp_.GetFTPFileSize("my photo.jpg"), 3);
  EXPECT_EQ(ftp_.GetFTPFileSize("otra.jpg"), 6);

  const cDirList* lista = ftp_.GetDirectoryListing("*.jpg");
  ASSERT_NE(lista, nullptr) << ftp_.GetLastErrorMessage();
  EXPECT_EQ(lista->Count(), 2);
  EXPECT_EQ(lista->Item("otra.jpg").FileSize, 6);
  EXPECT_TRUE(lista->Item("otra.jpg").Normal);
  EXPECT_GT(lista->Item("otra.jpg").LastWriteTime, 45000);  // a date after 2023
  lista = ftp_.GetDirectoryListing("");
  ASSERT_NE(lista, nullptr);
  EXPECT_EQ(lista->Count(), 3);
  EXPECT_TRUE(ftp_.Directory().Item("vehiculos").Directory);
  // No matching entry is an answer: an empty listing, not a failure.
  lista = ftp_.GetDirectoryListing("*.png");
  ASSERT_NE(lista, nullptr) << ftp_.GetLastErrorMessage();
  EXPECT_EQ(lista->Count(), 0);

  EXPECT_TRUE(ftp_.RenameFTPFile("otra.jpg", "nueva.jpg"));
  EXPECT_TRUE(std::filesystem::exists(server.File("12/nueva.jpg")));
  EXPECT_TRUE(ftp_.DeleteFTPFile("nueva.jpg"));
  EXPECT_FALSE(std::filesystem::exists(server.File("12/nueva.jpg")));
  EXPECT_TRUE(ftp_.CreateFTPDirectory("nuevo"));
  EXPECT_TRUE(std::filesystem::is_directory(server.File("12/nuevo")));
  EXPECT_TRUE(ftp_.RemoveFTPDirectory("nuevo"));
  EXPECT_FALSE(std::filesystem::exists(server.File("12/nuevo")));
  ASSERT_TRUE(ftp_.SimpleFTPPutFile(Local("s.bin", "simple"), "vehiculos/s.bin"));
  EXPECT_EQ(ReadFile(server.File("12/vehiculos/s.bin")), "simple");
}

INSTANTIATE_TEST_SUITE_P(ActiveAndPassive, FtpModes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

// Both downloads leave a person's files beside the local file alone, and remove what a killed
// download left there.
TEST_F(FtpClientTest, DownloadsLeaveThePersonsFilesBesideTheFileAndRemoveALeftover) {
  FtpServer server;
  Connect(server);
  WriteFile(server.File("foto.jpg"), Bytes(600));
  const std::pair<const char*, bool (cFTP::*)(const std::string&, const std::string&)> casos[] = {
      {"block-wise", &cFTP::FTPDownloadFile}, {"in one call", &cFTP::SimpleFTPGetFile}};
  for (const auto& [que, descarga] : casos) {
    const std::string local = local_.File(std::string("foto ") + que + ".jpg");
    PlantLookAlikes(local);
    const std::string resto = PlantLeftover(local);
    ASSERT_TRUE((ftp_.*descarga)(local, "foto.jpg")) << que << ": " << ftp_.GetLastErrorMessage();
    EXPECT_EQ(ReadFile(local), Bytes(600)) << que;
    std::string por_que;
    EXPECT_TRUE(LookAlikesKept(local, por_que)) << que << ": gone or changed:" << por_que;
    EXPECT_FALSE(std::filesystem::exists(resto)) << que;
  }
}

TEST_F(FtpClientTest, FailuresGiveFalseAndTheirErrorTexts) {
  FtpServer server;
  Connect(server);
  // A refusal of the server leaves its reply alone as the text.
  EXPECT_FALSE(ftp_.SetFTPDirectory("no_existe"));
  EXPECT_EQ(ftp_.GetLastErrorMessage().substr(0, 4), "550 ");
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/");
  EXPECT_FALSE(ftp_.FTPUploadFile(Local("a.bin", "abc"), "no_existe/a.bin"));
  EXPECT_EQ(ftp_.GetLastErrorMessage().substr(0, 4), "550 ");
  EXPECT_FALSE(ftp_.RenameFTPFile("falta.jpg", "b.jpg"));
  EXPECT_FALSE(ftp_.DeleteFTPFile("falta.jpg"));
  EXPECT_FALSE(ftp_.RemoveFTPDirectory("falta"));

  // A missing file gives -1 and leaves the last text as it was; so does a blank-only name.
  const std::string antes = ftp_.GetLastErrorMessage();
  EXPECT_EQ(ftp_.GetFTPFileSize("falta.jpg"), -1);
  EXPECT_EQ(ftp_.GetFTPFileSize("falta otra.jpg"), -1);
  EXPECT_EQ(ftp_.GetLastErrorMessage(), antes);
  EXPECT_FALSE(ftp_.FTPUploadFile("   ", "x.jpg"));
  EXPECT_FALSE(ftp_.FTPUploadFile(Local("b.bin", "b"), "  "));
  EXPECT_EQ(ftp_.GetLastErrorMessage(), antes);
  EXPECT_FALSE(ftp_.FTPDownloadFile(local_.File("c.bin"), "falta.jpg"));

  // Blanks around the names are trimmed.
  ASSERT_TRUE(ftp_.FTPUploadFile("  " + Local("d.bin", "dd") + " ", "  d.bin  "));
  EXPECT_EQ(ReadFile(server.File("d.bin")), "dd");

  // The platform's own failures carry the context, the code and its message.
  ftp_.CloseConnection();
  EXPECT_EQ(ftp_.GetFTPFileSize("d.bin"), -2);
  EXPECT_EQ(ftp_.GetLastErrorMessage(),
            Ansi("FtpFindFirstFile error code: 12018 Message: El identificador está en un estado "
                 "incorrecto para la operación solicitada"));
  EXPECT_FALSE(ftp_.RenameFTPFile("d.bin", "e.bin"));
  EXPECT_EQ(ftp_.GetLastErrorMessage().rfind("RenameFTPFile error code: 12018 Message: ", 0), 0u);
  EXPECT_EQ(ftp_.GetFTPDirectory(), "");
  EXPECT_FALSE(ftp_.SimpleFTPPutFile(local_.File("no_hay.bin"), "x.bin"));
  EXPECT_EQ(ftp_.GetLastErrorMessage(),
            "SimpleFtpPutFile error code: 2 Message: El sistema no puede encontrar el archivo "
            "especificado.");
  // A local file that cannot be read is raised, before the server is asked for anything.
  Connect(server);
  EXPECT_THROW(ftp_.FTPUploadFile(local_.File("no_hay.bin"), "d.bin"), platform::Error);
  EXPECT_EQ(ReadFile(server.File("d.bin")), "dd");
}

TEST_F(FtpClientTest, AWrongPasswordAndAnUnreachableServer) {
  FtpServer server;
  EXPECT_FALSE(ftp_.OpenConnection(server.Address(), FtpServer::kUser, "otra"));
  EXPECT_EQ(ftp_.GetLastErrorMessage(), "530 Authentication failed.");
  EXPECT_FALSE(ftp_.OpenConnection("127.0.0.1:1", FtpServer::kUser, FtpServer::kPassword));
  EXPECT_EQ(
      ftp_.GetLastErrorMessage(),
      Ansi("InternetConnect error code: 12029 Message: No se pudo establecer una conexión con "
           "el servidor"));
  EXPECT_FALSE(ftp_.OpenConnection("bad host:21", FtpServer::kUser, FtpServer::kPassword));
}

TEST_F(FtpClientTest, AServerWithoutSizeIsAskedThroughAListing) {
  FtpServer server({"--no-size"});
  WriteFile(server.File("pro_7_15.jpg"), "abcd");
  WriteFile(server.File("my photo.jpg"), "abc");
  Connect(server);
  EXPECT_EQ(ftp_.GetFTPFileSize("pro_7_15.jpg"), 4);
  EXPECT_EQ(ftp_.GetFTPFileSize("my photo.jpg"), 3);
  EXPECT_EQ(ftp_.GetFTPFileSize("falta.jpg"), -1);
}

// vsftpd has no MLSD: its folders are listed with LIST, whose Unix form gives names (blanks
// included), sizes, folders and times; in either mode.
TEST_F(FtpClientTest, AServerWithoutMlsdIsListedWithList) {
  if (!VsftpdServer::Installed()) GTEST_SKIP() << "vsftpd is not installed (scripts/setup)";
  VsftpdServer server;
  std::filesystem::create_directories(server.File("12/vehiculos"));
  WriteFile(server.File("12/my photo.jpg"), "abc");
  WriteFile(server.File("12/otra.jpg"), "abcdef");
  for (const bool pasivo : {true, false}) {
    SCOPED_TRACE(pasivo ? "passive" : "active");
    pasivo ? ftp_.SetModePassive() : ftp_.SetModeActive();
    ASSERT_TRUE(ftp_.OpenConnection(server.Address(), VsftpdServer::kUser, ""))
        << ftp_.GetLastErrorMessage();
    ASSERT_TRUE(ftp_.SetFTPDirectory("12"));
    const cDirList* lista = ftp_.GetDirectoryListing("");
    ASSERT_NE(lista, nullptr) << ftp_.GetLastErrorMessage() << server.Log();
    ASSERT_EQ(lista->Count(), 3);
    EXPECT_EQ(lista->Item("my photo.jpg").FileSize, 3);
    EXPECT_TRUE(lista->Item("my photo.jpg").Normal);
    EXPECT_TRUE(lista->Item("vehiculos").Directory);
    EXPECT_GT(lista->Item("otra.jpg").LastWriteTime, 45000);  // a date after 2023
    lista = ftp_.GetDirectoryListing("*.png");
    ASSERT_NE(lista, nullptr);
    EXPECT_EQ(lista->Count(), 0);
    EXPECT_EQ(ftp_.GetFTPFileSize("my*.jpg"), 3);  // a pattern is looked up in the listing
    EXPECT_EQ(ftp_.GetFTPFileSize("*.png"), -1);
    ftp_.CloseConnection();
  }
  EXPECT_NE(server.Log().find("\"MLSD\""), std::string::npos);
}

// A listing the server refuses is a failure, told apart from an empty one: nothing comes back, the
// last error text is the server's reply, and a size that needs the listing is unknown (-2), not
// missing.
TEST_F(FtpClientTest, ARefusedListingFailsClearly) {
  FtpServer server({"--no-mlsd", "--refuse-list", "--no-size"});
  WriteFile(server.File("a.jpg"), "abc");
  Connect(server);
  EXPECT_EQ(ftp_.GetDirectoryListing("*.jpg"), nullptr);
  EXPECT_EQ(ftp_.GetLastErrorMessage(), "550 Listing refused.");
  EXPECT_EQ(ftp_.GetFTPFileSize("a.jpg"), -2);
}

TEST_F(FtpClientTest, AGreetingOfSeveralLinesIsReadWhole) {
  FtpServer server({"--long-banner"});
  Connect(server);
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/");
}

TEST_F(FtpClientTest, ANameWithALineBreakIsNeverSent) {
  FtpServer server;
  WriteFile(server.File("b.jpg"), "b");
  Connect(server);
  EXPECT_FALSE(ftp_.DeleteFTPFile("a.jpg\r\nDELE b.jpg"));
  EXPECT_EQ(ftp_.GetLastErrorMessage(),
            Ansi("DeleteFTPFile error code: 87 Message: El parámetro no es correcto."));
  EXPECT_FALSE(ftp_.FTPUploadFile(Local("c.bin", "c"), "c.jpg\nDELE b.jpg"));
  EXPECT_TRUE(std::filesystem::exists(server.File("b.jpg")));
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/");  // the session goes on
}

TEST_F(FtpClientTest, OpeningAgainClosesTheFirstSession) {
  FtpServer server;
  Connect(server);
  Connect(server);
  EXPECT_TRUE(
      WaitFor([&] { return server.Log().find("FTP session closed") != std::string::npos; }));
  EXPECT_EQ(ftp_.GetFTPDirectory(), "/");
}

TEST_F(FtpClientTest, ADroppedDataConnectionFailsTheUploadAndClosesTheLocalFile) {
  for (bool passive : {false, true}) {
    SCOPED_TRACE(passive);
    FtpServer server({"--drop-upload-after", "1000"});
    Connect(server, passive);
    const std::string local = Local("grande.bin", Bytes(5 * 1024 * 1024));
    const size_t descriptores = OpenDescriptors();
    EXPECT_FALSE(ftp_.FTPUploadFile(local, "grande.bin"));
    EXPECT_EQ(ftp_.GetLastErrorMessage().rfind("InternetWriteFile", 0), 0u)
        << ftp_.GetLastErrorMessage();
    EXPECT_EQ(OpenDescriptors(), descriptores);
    std::filesystem::remove(local);
  }
}

// A file's bytes go to the server alone. In active mode a stranger (another process, from
// 127.0.0.2) reaches the announced data port before the server does: it is refused, the upload
// fails and a line says who was refused. In passive mode the address that the PASV reply names
// (the stranger's) is not followed: the file goes to the server's own address.
TEST_F(FtpClientTest, TheDataConnectionIsTakenOnlyFromTheServer) {
  struct Caso {
    bool passive;
    bool subida;
    const char* linea;  // on standard error; "" for none
  };
  const Caso casos[] = {
      {false, false,
       "FTP: conexión de datos rechazada: llegó de 127.0.0.2 y no del servidor 127.0.0.1\n"},
      {true, true, ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.passive ? "passive" : "active");
    HostileFtpServer server("stranger-first");
    if (c.passive)
      ftp_.SetModePassive();
    else
      ftp_.SetModeActive();
    ASSERT_TRUE(ftp_.OpenConnection(server.Address(), "upftpuser", "clave"));
    ftp_.SetTransferBinary();
    const std::string local = Local("foto.jpg", Bytes(20000));
    ::testing::internal::CaptureStderr();
    const bool subida = ftp_.FTPUploadFile(local, "foto.jpg");
    const std::string dicho = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(subida, c.subida) << ftp_.GetLastErrorMessage();
    ASSERT_TRUE(WaitFor([&] {
      return server.Log().find("stranger received") != std::string::npos;
    })) << server.Log();
    EXPECT_NE(server.Log().find("stranger received 0 bytes"), std::string::npos) << server.Log();
    EXPECT_NE(dicho.find(c.linea), std::string::npos) << dicho;
    if (!*c.linea) {
      EXPECT_EQ(dicho, "");
    }
    if (!c.subida) {
      EXPECT_EQ(ftp_.GetLastErrorMessage().rfind("InternetWriteFile error code: 12030", 0), 0u)
          << ftp_.GetLastErrorMessage();
    }
  }
}

TEST_F(FtpClientTest, AServerThatNeverAnswersTimesOutWithoutBusyWaiting) {
  FtpServer server({"--silent"});
  ftp_.tiempo_espera_ms = 700;
  const auto inicio = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  EXPECT_FALSE(ftp_.OpenConnection(server.Address(), FtpServer::kUser, FtpServer::kPassword));
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_EQ(ftp_.GetLastErrorMessage(),
            Ansi("InternetConnect error code: 12002 Message: Se agotó el tiempo de espera de la "
                 "operación"));
  EXPECT_GE(segundos, 0.6);
  EXPECT_LT(segundos, 5);
  EXPECT_LT(CpuSeconds() - cpu, 0.3);
}

// A server that never ends its greeting, a reply or a listing holds no call beyond its deadline,
// costs bounded memory, and the program's events run while the client waits.
TEST_F(FtpClientTest, AHostileServerHoldsNoCallBeyondItsDeadline) {
  enum class Paso { Conectar, Carpeta, Listado };
  struct Caso {
    const char* modo;
    double intervalo_s;
    Paso falla;       // the call that must fail; the ones before it succeed
    double limite_s;  // the deadline of that call, with room for a loaded machine
    bool espera;      // the call waits for the server (rather than giving up at once)
  };
  ftp_.tiempo_espera_ms = 1000;
  const Caso casos[] = {
      {"endless-line", 0, Paso::Conectar, 3, false},
      {"dripping-multiline", 0.2, Paso::Conectar, 3, true},
      {"dripping-bytes", 0.2, Paso::Conectar, 3, true},
      {"preliminary", 0.2, Paso::Carpeta, 3, true},
      {"preliminary", 0, Paso::Carpeta, 3, false},         // a flood of them
      {"endless-listing", 0.002, Paso::Listado, 6, true},  // ends at the listing's size bound
      {"endless-listing", 0.3, Paso::Listado, 6, true},    // ends at its time bound (4 s)
  };
  // Each pump moves the hand-set clock, so the timer is due again at the next one.
  int bombeos = 0;
  platform::ui::Timer tic("tic", 1, [&] {
    ++bombeos;
    clock_.clock.Advance(std::chrono::milliseconds(1));
  });
  tic.SetEnabled(true);
  clock_.clock.Advance(std::chrono::milliseconds(1));
  const size_t memoria = PeakMemory();
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.modo) + " every " + std::to_string(c.intervalo_s) + " s");
    // The server gives up after 8 s: a client without deadlines ends then, too late.
    HostileFtpServer server(c.modo, c.intervalo_s, 8);
    ftp_.SetModePassive();
    auto inicio = std::chrono::steady_clock::now();
    bombeos = 0;
    const bool conectado =
        ftp_.OpenConnection(server.Address(), FtpServer::kUser, FtpServer::kPassword);
    if (c.falla == Paso::Conectar) {
      EXPECT_FALSE(conectado);
      EXPECT_EQ(ftp_.GetLastErrorMessage().rfind("InternetConnect error code: ", 0), 0u)
          << ftp_.GetLastErrorMessage();
    } else {
      ASSERT_TRUE(conectado) << ftp_.GetLastErrorMessage();
      inicio = std::chrono::steady_clock::now();
      bombeos = 0;
      if (c.falla == Paso::Carpeta) {
        EXPECT_EQ(ftp_.GetFTPDirectory(), "");
      } else {
        EXPECT_EQ(ftp_.GetDirectoryListing("*.jpg"), nullptr);
      }
    }
    EXPECT_LT(SecondsSince(inicio), c.limite_s);
    if (c.espera) {
      EXPECT_GT(bombeos, 5);  // the events ran while the client waited
    }
    EXPECT_LT(PeakMemory(), memoria + 48 * 1024 * 1024);
    ftp_.CloseConnection();
  }
}

TEST_F(FtpClientTest, AStopRequestEndsAWaitForTheServerAtOnce) {
  HostileFtpServer server("dripping-bytes", 0.2, 60);
  ftp_.tiempo_espera_ms = 60000;
  int bombeos = 0;
  platform::ui::Timer tic("tic", 1, [&] {
    if (++bombeos == 20) platform::os::SetStopRequested(true);
    clock_.clock.Advance(std::chrono::milliseconds(1));
  });
  tic.SetEnabled(true);
  clock_.clock.Advance(std::chrono::milliseconds(1));
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(ftp_.OpenConnection(server.Address(), FtpServer::kUser, FtpServer::kPassword));
  platform::os::SetStopRequested(false);
  EXPECT_LT(SecondsSince(inicio), 5);
}
