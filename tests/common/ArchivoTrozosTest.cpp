// The chunk reading rule on a real server: pieces in order of the ordering column, byte-exact, the
// file replacing an older one only once complete, the key condition, the unescaping hook, a Null
// piece, and the bound of a file's size.
#include "common/ArchivoTrozos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "common/ProgramVariant.h"
#include "platform/Error.h"
#include "platform/db/Connection.h"
#include "tests/support/LookAlikes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

class ArchivoTrozosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NUBA_REQUIRE_SERVER();
    dbs_ = std::make_unique<TestDatabases>(std::vector<std::string>{"Trozos"});
    AdminExecute("CREATE TABLE laminas (IdLamina INT, IdOrden INT, Cadena LONGBLOB NULL)", Db());
    conexion_.ConnectionString = MySqlConnectionString(Db());
    conexion_.Open();
    SetProgramVariant(ProgramVariant::Updater);
  }
  void TearDown() override { SetProgramVariant(ProgramVariant::Synchroniser); }
  const std::string& Db() const { return dbs_->Name("Trozos"); }
  void Piece(int file, int order, const std::string& bytes) {
    AdminExecute("INSERT INTO laminas VALUES (" + std::to_string(file) + ", " +
                     std::to_string(order) + ", " + HexLiteral(bytes) + ")",
                 Db());
  }
  TablaTrozos Table(int file) const {
    TablaTrozos t;
    t.tabla = "laminas";
    t.condicion = "IdLamina = " + std::to_string(file);
    return t;
  }
  // Both readers, for the cases that hold for each.
  std::vector<std::pair<const char*, std::function<long(const TablaTrozos&, const std::string&)>>>
  Readers() {
    return {{"list", [this](const TablaTrozos& t,
                            const std::string& r) { return LeeTrozosPorLista(conexion_, t, r); }},
            {"one query", [this](const TablaTrozos& t, const std::string& r) {
               return LeeTrozosDeUnaConsulta(conexion_, t, r);
             }}};
  }

  std::unique_ptr<TestDatabases> dbs_;
  platform::db::Connection conexion_;
  TempFolder folder_;
};

std::string AllBytes() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += static_cast<char>(c);
  return s;
}

}  // namespace

TEST_F(ArchivoTrozosTest, PiecesAreJoinedByteExactInOrderOfTheOrderingColumn) {
  Piece(1, 10, "ten");
  Piece(1, 3, AllBytes());
  Piece(1, 1, std::string("one\0", 4));
  Piece(1, 7, "");  // an empty piece adds nothing
  Piece(2, 2, "another file");
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("out-") + name);
    EXPECT_EQ(read(Table(1), path), 4) << name;
    EXPECT_EQ(ReadFile(path), std::string("one\0", 4) + AllBytes() + "ten") << name;
  }
}

TEST_F(ArchivoTrozosTest, TheFileIsCreatedEmptyOverAnOlderOneAndNoLinkIsFollowed) {
  Piece(1, 1, "short");
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("out-") + name);
    WriteFile(path, std::string(10000, 'x'));
    chmod(path.c_str(), 0444);  // read-only: still replaced
    read(Table(1), path);
    EXPECT_EQ(ReadFile(path), "short") << name;

    const std::string target = folder_.File(std::string("target-") + name);
    WriteFile(target, "keep me");
    std::filesystem::remove(path);
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    read(Table(1), path);
    EXPECT_EQ(ReadFile(target), "keep me") << name;
    EXPECT_FALSE(std::filesystem::is_symlink(path)) << name;
    EXPECT_EQ(ReadFile(path), "short") << name;
  }
}

// A work file (the photo's foto_profesor.jpg in the program folder) that another user put under
// its name and keeps open takes none of the rebuilt bytes: the name gets a new file of the
// program's user, readable by that user only.
TEST_F(ArchivoTrozosTest, AnotherUsersFileUnderTheNameTakesNoneOfTheBytes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  constexpr uid_t kNobody = 65534;
  Piece(1, 1, "la foto");
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("foto_profesor-") + name + ".jpg");
    WriteFile(path, "");
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    const int kept = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    read(Table(1), path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid()) << name;
    EXPECT_EQ(st.st_mode & 077, 0u) << name;
    EXPECT_EQ(ReadFile(path), "la foto") << name;
    char byte;
    EXPECT_EQ(::read(kept, &byte, 1), 0) << name;
    close(kept);
  }
}

TEST_F(ArchivoTrozosTest, EscapedTablesGoThroughTheUnescapingHookPieceByPiece) {
  Piece(1, 1, "a#0b");
  Piece(1, 2, "#0");
  TablaTrozos escaped = Table(1);
  std::vector<std::string> seen;
  escaped.desescapa = [&](const std::string& piece) {
    seen.push_back(piece);
    std::string out;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece.compare(i, 2, "#0") == 0) {
        out += '\0';
        ++i;
      } else {
        out += piece[i];
      }
    }
    return out;
  };
  LeeTrozosPorLista(conexion_, escaped, folder_.File("escaped"));
  EXPECT_EQ(ReadFile(folder_.File("escaped")), std::string("a\0b\0", 4));
  EXPECT_EQ(seen, (std::vector<std::string>{"a#0b", "#0"}));
  LeeTrozosPorLista(conexion_, Table(1), folder_.File("plain"));
  EXPECT_EQ(ReadFile(folder_.File("plain")), "a#0b#0");
}

TEST_F(ArchivoTrozosTest, ANullPieceRaisesInvalidUseOfNullAndRemovesThePartialFile) {
  Piece(1, 1, "first");
  AdminExecute("INSERT INTO laminas VALUES (1, 2, NULL)", Db());
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("out-") + name);
    try {
      read(Table(1), path);
      ADD_FAILURE() << name << ": no error";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrInvalidUseOfNull) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << name;
    // The connection is still usable: every recordset was closed.
    EXPECT_EQ(LeeTrozosPorLista(conexion_, Table(3), path), 0);
  }
}

TEST_F(ArchivoTrozosTest, AFailedReadingLeavesTheFormerFileAndNothingBesideIt) {
  Piece(1, 1, "first");
  AdminExecute("INSERT INTO laminas VALUES (1, 2, NULL)", Db());
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("out-") + name);
    WriteFile(path, "former file");
    EXPECT_THROW(read(Table(1), path), platform::Error) << name;
    EXPECT_EQ(ReadFile(path), "former file") << name;
  }
  EXPECT_EQ(FileNames(folder_.Path()), (std::vector<std::string>{"out-list", "out-one query"}));
}

// A person's files beside the rebuilt one stay; a killed rebuild's leftover goes.
TEST_F(ArchivoTrozosTest, ARebuildLeavesThePersonsFilesBesideItAndRemovesALeftover) {
  Piece(1, 1, "rebuilt");
  for (const auto& [name, read] : Readers()) {
    const std::string path = folder_.File(std::string("Tema 1.pdf ") + name);
    WriteFile(path, "former file");
    PlantLookAlikes(path);
    const std::string leftover = PlantLeftover(path);
    EXPECT_EQ(read(Table(1), path), 1) << name;
    EXPECT_EQ(ReadFile(path), "rebuilt") << name;
    std::string why;
    EXPECT_TRUE(LookAlikesKept(path, why)) << name << ": gone or changed:" << why;
    EXPECT_FALSE(std::filesystem::exists(leftover)) << name;
  }
}

TEST_F(ArchivoTrozosTest, AFileThatCannotBeCreatedRaisesAndLeavesNothing) {
  Piece(1, 1, "first");
  for (const auto& [name, read] : Readers()) {
    EXPECT_THROW(read(Table(1), folder_.File("missing/out")), platform::Error) << name;
    // The connection is still usable: every recordset was closed.
    EXPECT_EQ(LeeTrozosPorLista(conexion_, Table(1), folder_.File("out")), 1) << name;
  }
  EXPECT_EQ(FileNames(folder_.Path()), (std::vector<std::string>{"out"}));
}

TEST_F(ArchivoTrozosTest, WithoutRowsNothingIsWrittenOrTouched) {
  WriteFile(folder_.File("old"), "older file");
  for (const auto& [name, read] : Readers()) {
    EXPECT_EQ(read(Table(9), folder_.File("new")), 0) << name;
    EXPECT_EQ(read(Table(9), folder_.File("old")), 0) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder_.File("new")));
  EXPECT_EQ(ReadFile(folder_.File("old")), "older file");
}

TEST_F(ArchivoTrozosTest, TheListReaderReportsTheCountFirstAndThenEachPiece) {
  for (int order : {5, 2, 9}) Piece(1, order, std::to_string(order));
  const std::string path = folder_.File("out");
  std::vector<std::string> events;
  AvanceTrozos avance;
  avance.alListar = [&](long total) { events.push_back("total " + std::to_string(total)); };
  avance.trasTrozo = [&] { events.push_back("piece"); };
  EXPECT_EQ(LeeTrozosPorLista(conexion_, Table(1), path, avance), 3);
  EXPECT_EQ(events, (std::vector<std::string>{"total 3", "piece", "piece", "piece"}));
  EXPECT_EQ(ReadFile(path), "259");
}

// A table that gives more than the file's bound stops at the first piece that would pass it: the
// file never grows beyond the bound, no later piece is fetched (the Null one would raise 94), and
// nothing of it is left.
TEST_F(ArchivoTrozosTest, AFileThatWouldPassItsBoundStopsThereAndIsRemoved) {
  const std::string bloque(4096, 'x');
  for (int orden = 1; orden <= 3; ++orden) Piece(1, orden, bloque);
  AdminExecute("INSERT INTO laminas VALUES (1, 4, NULL)", Db());
  for (const bool por_lista : {true, false}) {
    SCOPED_TRACE(por_lista ? "list" : "one query");
    TablaTrozos tabla = Table(1);
    tabla.tamanoMaximo = 2 * bloque.size() + 100;
    uintmax_t mayor = 0;  // the most the folder held after a piece
    long trozos = 0;
    AvanceTrozos avance;
    avance.trasTrozo = [&] {
      ++trozos;
      uintmax_t total = 0;
      for (const auto& e : std::filesystem::directory_iterator(folder_.Path()))
        total += e.file_size();
      mayor = std::max(mayor, total);
    };
    const std::string ruta = folder_.File("grande");
    try {
      por_lista ? LeeTrozosPorLista(conexion_, tabla, ruta, avance)
                : LeeTrozosDeUnaConsulta(conexion_, tabla, ruta, avance);
      ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrPathFileAccess);
      EXPECT_NE(e.Description().find(ruta), std::string::npos) << e.Description();
    }
    EXPECT_EQ(trozos, 2);
    EXPECT_LE(mayor, tabla.tamanoMaximo);
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
    // Exactly at the bound the file is whole.
    AdminExecute("DELETE FROM laminas WHERE IdOrden > 2", Db());
    tabla.tamanoMaximo = 2 * bloque.size();
    EXPECT_EQ(LeeTrozosPorLista(conexion_, tabla, ruta), 2);
    EXPECT_EQ(ReadFile(ruta), bloque + bloque);
    std::filesystem::remove(ruta);
    Piece(1, 3, bloque);
    AdminExecute("INSERT INTO laminas VALUES (1, 4, NULL)", Db());
  }
}
