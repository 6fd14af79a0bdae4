// The question cipher: the stored form of a text, and the conversion of the question bank on
// MariaDB with texts holding byte 0, apostrophes, backslashes and bytes 128-255, interrupted and
// run again.
#include <gtest/gtest.h>

#include "classroom_library/EscapeTrozos.h"
#include "classroom_library/clsEncripta.h"
#include "platform/Error.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/AnfitrionGrabador.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;
using namespace std::string_literals;
using platform::db::Value;

TEST(clsEncriptaPreguntaTest, StoredFormIsTheEscapedCiphertext) {
  classroom_library::clsEncripta cifra;
  cifra.Clave("llave");
  std::string plano = "l'a\\b\0c\xE1\xFE"s;
  std::string guardado = cifra.EncriptaPregunta(Value::Text(plano));
  EXPECT_EQ(guardado, classroom_library::EscapaTrozo(cifra.Encripta(plano)));
  EXPECT_EQ(cifra.Desencripta(classroom_library::DesescapaTrozo(guardado)), plano);
  EXPECT_EQ(cifra.EncriptaPregunta(Value::Text("")), "");
  EXPECT_EQ(cifra.DesencriptaPregunta(Value::Text(guardado)), guardado);
  EXPECT_THROW(cifra.EncriptaPregunta(Value::Null()), platform::Error);
  EXPECT_THROW(cifra.DesencriptaPregunta(Value::Null()), platform::Error);
}

namespace {

class ConviertePreguntasTest : public BibliotecaTest {
 protected:
  ConviertePreguntasTest()
      : BibliotecaTest({{"Preguntas", {&classroom_library::ConexionPreguntas()}}}) {}
  void SetUp() override {
    BibliotecaTest::SetUp();
    if (IsSkipped()) return;
    anfitrion_.host.cifra.Clave("clave del aula");
  }
  void Inserta(int id, const std::string& cuestion, const char* c, const char* d) {
    Ejecuta("INSERT INTO PreguntasIdioma VALUES (" + std::to_string(id) + ", " +
            HexLiteral(cuestion) + ", " + HexLiteral("A'" + cuestion) + ", " + HexLiteral("B\\") +
            ", " + c + ", " + d + ", " + HexLiteral("expl\xF1") + ")");
  }
  std::vector<std::vector<std::string>> Filas() {
    return AdminQuery(
        "SELECT IdCuestion, Cuestion, SolucionA, SolucionB, SolucionC, SolucionD, "
        "Explicacion FROM PreguntasIdioma ORDER BY IdCuestion",
        dbs_->Name("Preguntas"));
  }
  std::string Guardado(const std::string& plano) {
    return anfitrion_.host.cifra.EncriptaPregunta(Value::Text(plano));
  }

  ScopedAnfitrion anfitrion_;
  ScopedScriptedFrontEnd ui_;
};

}  // namespace

TEST_F(ConviertePreguntasTest, AnEmptyBankFailsAndShowsNothing) {
  EXPECT_THROW(anfitrion_.host.cifra.ConviertePreguntas(), platform::Error);
  EXPECT_TRUE(ui_.front.messages.empty());
}

TEST_F(ConviertePreguntasTest, InterruptedRunsRollBackAndEveryTextIsConvertedOnce) {
  const std::string textos[] = {"con\0cero"s, "l'apostrofo", "barra\\inversa", "\x80\xE9\xFF"};
  for (int i = 0; i < 4; ++i) Inserta(i + 1, textos[i], i % 2 ? "'c'" : "NULL", "'d'");
  AdminExecute("UPDATE PreguntasIdioma SET Explicacion = NULL WHERE IdCuestion = 3",
               dbs_->Name("Preguntas"));
  const auto antes = Filas();
  EXPECT_THROW(anfitrion_.host.cifra.ConviertePreguntas(), platform::Error);  // the Null of row 3
  EXPECT_EQ(Filas(), antes);  // rolled back: rows 1 and 2 not half-converted
  AdminExecute("UPDATE PreguntasIdioma SET Explicacion = " + HexLiteral("expl\xF1") +
                   " WHERE IdCuestion = 3",
               dbs_->Name("Preguntas"));
  anfitrion_.host.cifra.ConviertePreguntas();
  anfitrion_.host.cifra.ConviertePreguntas();  // a second run converts nothing again
  const auto filas = Filas();
  ASSERT_EQ(filas.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(filas[i][1], Guardado(textos[i])) << i;
    EXPECT_EQ(filas[i][2], Guardado("A'" + textos[i])) << i;
    EXPECT_EQ(filas[i][3], Guardado("B\\")) << i;
    EXPECT_EQ(filas[i][4], i % 2 ? Guardado("c") : "\\N") << i;  // a Null stays Null
    EXPECT_EQ(filas[i][5], Guardado("d")) << i;
    EXPECT_EQ(filas[i][6], Guardado("expl\xF1")) << i;
  }
  ASSERT_EQ(ui_.front.messages.size(), 2u);
  EXPECT_EQ(ui_.front.messages[0].text, "Terminado");
  EXPECT_EQ(ui_.front.messages[0].style, platform::ui::vbInformation);
}
