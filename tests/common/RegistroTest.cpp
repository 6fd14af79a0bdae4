// Log channels: lines with CR LF in Windows-1252, emptied on opening, never written through a link
// or into what is not a file of their own, and a write that fails (a full disk) said once and
// dropped, so that the work it describes goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/Registro.h"
#include "platform/Error.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

using namespace nuba_test;

TEST(Registro, WritesLinesWithCrLfIntoAnEmptiedFile) {
  TempFolder folder;
  WriteFile(folder.File("log"), "an earlier run\r\n");
  Registro registro;
  registro.Abre(folder.File("log"));
  registro.Escribe("Ref 0: Version 1.0.6");
  registro.EscribeTexto("sin fin");
  registro.Cierra();
  EXPECT_EQ(ReadFile(folder.File("log")), "Ref 0: Version 1.0.6\r\nsin fin");
  EXPECT_THROW(registro.Escribe("closed"), platform::Error);
}

// A log emptied from outside while it is open (logrotate's copytruncate) takes the next line at
// its start, with no hole of NUL bytes where the old lines were; the opening still empties it.
TEST(Registro, ALogEmptiedFromOutsideTakesTheNextLineAtItsStart) {
  TempFolder folder;
  const std::string ruta = folder.File("cloud_log");
  WriteFile(ruta, "an earlier run\r\n");
  Registro registro;
  registro.Abre(ruta);
  EXPECT_EQ(ReadFile(ruta), "");
  registro.Escribe(std::string(5000, 'a'));
  ASSERT_EQ(truncate(ruta.c_str(), 0), 0);
  registro.Escribe("Iniciando ciclo");
  EXPECT_EQ(ReadFile(ruta), "Iniciando ciclo\r\n");
  // Shortened to a part of its lines, it takes the next one right after that part.
  ASSERT_EQ(truncate(ruta.c_str(), 3), 0);
  registro.Escribe("Cerrando ciclo");
  EXPECT_EQ(ReadFile(ruta), "IniCerrando ciclo\r\n");
}

// A log holds the replies and names it describes: readable by the program's user only, whatever
// the umask and whatever mode the file of an earlier run had.
TEST(Registro, TheFileIsReadableByTheProgramsUserOnly) {
  TempFolder folder;
  WriteFile(folder.File("anterior"), "an earlier run\r\n");
  ASSERT_EQ(chmod(folder.File("anterior").c_str(), 0644), 0);
  const mode_t umask_before = umask(0);
  for (const char* nombre : {"nuevo", "anterior"}) {
    Registro registro;
    registro.Abre(folder.File(nombre));
    registro.Escribe("Ref 0");
    registro.Cierra();
    struct stat st;
    ASSERT_EQ(stat(folder.File(nombre).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << nombre;
    EXPECT_EQ(ReadFile(folder.File(nombre)), "Ref 0\r\n");
  }
  umask(umask_before);
}

// What someone put under a log's name is never written through: a link (to a file of root's that
// others may read, dangling, or a second name of a file) is replaced by a new log and said, its
// target untouched; a FIFO, a folder or a device is refused and left as it is, as is a folder of
// the log that is a link.
TEST(Registro, WhatIsUnderALogsNameIsNeverWrittenThrough) {
  TempFolder folder;
  const std::string ajeno = folder.File("ajeno");  // a file of root's, mode 0644
  const std::string ruta = folder.File("LOGS/cloud_log");
  enum Fin { Sustituido, Rechazado };
  const struct {
    const char* caso;
    std::function<void()> pon;  // what is put under the log's name (or in place of LOGS)
    Fin fin;
    std::string sin_tocar;  // a name whose file type and mode must not change
  } casos[] = {
      {"a link to a file of root's", [&] { ASSERT_EQ(symlink(ajeno.c_str(), ruta.c_str()), 0); },
       Sustituido, ajeno},
      {"a dangling link",
       [&] { ASSERT_EQ(symlink(folder.File("creado").c_str(), ruta.c_str()), 0); }, Sustituido, ""},
      {"a second name of a file", [&] { ASSERT_EQ(link(ajeno.c_str(), ruta.c_str()), 0); },
       Sustituido, ajeno},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(ruta.c_str(), 0644), 0); }, Rechazado, ruta},
      {"a folder", [&] { std::filesystem::create_directory(ruta); }, Rechazado, ruta},
      {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/null", ruta.c_str()), 0); }, Sustituido,
       "/dev/null"},
      {"a device", [&] { ASSERT_EQ(mknod(ruta.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
       Rechazado, ruta},
      {"LOGS is a link to another folder",
       [&] {
         std::filesystem::remove(folder.File("LOGS"));
         std::filesystem::create_directory(folder.File("otra"));
         ASSERT_EQ(symlink(folder.File("otra").c_str(), folder.File("LOGS").c_str()), 0);
       },
       Rechazado, folder.File("otra")},
  };
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.caso);
    std::filesystem::remove_all(folder.File("LOGS"));
    std::filesystem::remove_all(folder.File("otra"));
    std::filesystem::create_directory(folder.File("LOGS"));
    WriteFile(ajeno, "root's own\n");
    ASSERT_EQ(chmod(ajeno.c_str(), 0644), 0);
    caso.pon();
    struct stat antes {};
    if (!caso.sin_tocar.empty()) {
      ASSERT_EQ(stat(caso.sin_tocar.c_str(), &antes), 0);
    }

    Registro registro;
    testing::internal::CaptureStderr();
    if (caso.fin == Sustituido) {
      EXPECT_NO_THROW(registro.Abre(ruta));
      registro.Escribe("Iniciando ciclo");
      registro.Cierra();
    } else {
      try {
        registro.Abre(ruta);
        ADD_FAILURE() << "opened";
      } catch (const platform::Error& e) {
        EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
        EXPECT_NE(e.Description().find(ruta), std::string::npos) << e.Description();
      }
    }
    const std::string dicho = testing::internal::GetCapturedStderr();

    if (!caso.sin_tocar.empty()) {
      struct stat despues {};
      ASSERT_EQ(stat(caso.sin_tocar.c_str(), &despues), 0);
      EXPECT_EQ(despues.st_mode, antes.st_mode);
      EXPECT_EQ(despues.st_ino, antes.st_ino);
    }
    EXPECT_EQ(ReadFile(ajeno), "root's own\n");
    EXPECT_FALSE(std::filesystem::exists(folder.File("creado")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("otra/cloud_log")));
    if (caso.fin == Sustituido) {
      struct stat log {};
      ASSERT_EQ(lstat(ruta.c_str(), &log), 0);
      EXPECT_TRUE(S_ISREG(log.st_mode));
      EXPECT_EQ(log.st_nlink, 1u);
      EXPECT_EQ(log.st_mode & 07777, 0600u);
      EXPECT_EQ(ReadFile(ruta), "Iniciando ciclo\r\n");
      EXPECT_EQ(dicho, "El registro " + ruta +
                           " no era un archivo propio (un enlace, otro nombre de un archivo o un "
                           "archivo de otro usuario): se ha puesto un archivo nuevo en su lugar, "
                           "sin tocar aquel\n");
    }
  }
}

// A LOGS that a local user can write (1777, or theirs to write), and that user's own file under a
// log's name, kept open: the log is a new file of the program's user, and the planted file takes
// no line, neither by its name nor through the descriptor its owner kept.
TEST(Registro, AnotherUsersFileUnderALogsNameIsReplacedAndTakesNoLine) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  for (const mode_t modo : {0600, 0666}) {
    SCOPED_TRACE(modo);
    TempFolder folder;
    const std::string logs = folder.File("LOGS");
    std::filesystem::create_directory(logs);
    ASSERT_EQ(chmod(logs.c_str(), 01777), 0);
    const std::string ruta = logs + "/Inicio_Log";
    WriteFile(ruta, "");
    ASSERT_EQ(chown(ruta.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(ruta.c_str(), modo), 0);
    const int guardado = open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(guardado, 0);

    Registro registro;
    testing::internal::CaptureStderr();
    ASSERT_NO_THROW(registro.Abre(ruta));
    registro.Escribe("Ref 1: He conectado a aula 10.0.0.5");
    registro.Cierra();
    const std::string dicho = testing::internal::GetCapturedStderr();

    struct stat log {};
    ASSERT_EQ(lstat(ruta.c_str(), &log), 0);
    EXPECT_EQ(log.st_uid, geteuid());
    EXPECT_EQ(log.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile(ruta), "Ref 1: He conectado a aula 10.0.0.5\r\n");
    EXPECT_NE(dicho.find("El registro " + ruta + " no era un archivo propio"), std::string::npos)
        << dicho;
    char byte;
    EXPECT_EQ(read(guardado, &byte, 1), 0);  // what its owner kept open holds nothing
    struct stat plantado {};
    ASSERT_EQ(fstat(guardado, &plantado), 0);
    EXPECT_EQ(plantado.st_uid, kNobody);
    EXPECT_EQ(plantado.st_mode & 07777, modo);
    close(guardado);
  }
}

// A write that fails (a full disk) is said once, and the work goes on.
TEST(Registro, AFailedWriteIsSaidOnceAndDropped) {
  TempFolder folder;
  SmallDisk disco(folder.Path(), 64 * 1024);
  NUBA_REQUIRE_SMALL_DISK(disco);
  // Every byte of the small disk is taken: the log can be created but takes no line.
  {
    std::ofstream relleno(folder.File("relleno"), std::ios::binary);
    const std::string bloque(4096, 'x');
    while (relleno.write(bloque.data(), bloque.size())) {
    }
  }
  const std::string ruta = folder.File("cloud_log");
  Registro registro;
  registro.Abre(ruta);
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(registro.Escribe("Iniciando ciclo"));
  EXPECT_NO_THROW(registro.Escribe("Cerrando ciclo"));
  const std::string dicho = testing::internal::GetCapturedStderr();
  EXPECT_EQ(dicho, "No se puede escribir en el registro " + ruta + ": No space left on device\n");
  // Opened again, a new failure is said again.
  registro.Abre(ruta);
  testing::internal::CaptureStderr();
  registro.Escribe("Iniciando ciclo");
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}
