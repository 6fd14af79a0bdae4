// The question cipher: the stored form of a text against answers worked out by hand, and the
// conversion of the question bank on MariaDB, on both engines and key types, failing in the
// middle and run again.
#include <gtest/gtest.h>

#include <algorithm>

#include "classroom_library/clsEncripta.h"
#include "platform/Error.h"
#include "tests/classroom_library/BibliotecaFixture.h"
#include "tests/support/AnfitrionGrabador.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;
using namespace std::string_literals;
using platform::db::Value;

namespace {

// The key of these tests. The cipher uses all of a key's characters but the last, in turn: this
// one adds 1, 2, 1, 2 ... to the codes, so a slip of the key index shows from the third character.
const std::string kClave = "\x01\x02\x03";

// Texts and their stored forms under kClave, worked out by hand: each code plus 1 or 2 (above 255
// less 255), then the escaping of the ciphertext.
struct Guardado {
  std::string plano, guardado;
};
const Guardado kGuardados[] = {
    {"abc", "bdd"},            // a+1 b+2 c+1: the third character takes the first key code
    {"%Z", "&ZIRO"},           // Z+2 is the backslash
    {"&%", "DUVADUVA"},        // both become apostrophes
    {"CSU?", "HOLAJAR"},       // the ciphertext is the word DUVA
    {"JCOM", "HOLAOLE"},       // ... KEPO
    {"YGQM", "HOLAOLA"},       // ... ZIRO
    {"\xFE\xFE", "\xFF\x01"},  // 254+1 = 255 stays; 254+2 = 256 wraps to 1
    {"l'\\\0"s, "m)]\x02"},    // apostrophe, backslash and 0 of the plain text
    {"", ""},
};

}  // namespace

TEST(clsEncriptaPreguntaTest, StoredFormsAreKnownAnswers) {
  classroom_library::clsEncripta cifra;
  cifra.Clave(kClave);
  for (const auto& g : kGuardados)
    EXPECT_EQ(cifra.EncriptaPregunta(Value::Text(g.plano)), g.guardado) << g.guardado;
  // A zero key code leaves a 0 in the ciphertext, which the escaping turns into KEPO.
  cifra.Clave("\0\x05\x07"s);
  EXPECT_EQ(cifra.EncriptaPregunta(Value::Text("\0a"s)), "KEPOf");
  EXPECT_EQ(cifra.DesencriptaPregunta(Value::Text("HOLAJAR")), "HOLAJAR");  // unchanged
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
    anfitrion_.host.cifra.Clave(kClave);
  }

  // An empty bank of the given engine and key column, without journal or triggers.
  void Banco(const std::string& motor, const std::string& tipoClave = "INT") {
    Ejecuta("DROP TABLE IF EXISTS PreguntasConvertidas");
    Ejecuta("DROP TABLE PreguntasIdioma");
    Ejecuta("CREATE TABLE PreguntasIdioma (IdCuestion " + tipoClave +
            " NOT NULL PRIMARY KEY, Cuestion TEXT NULL, SolucionA TEXT NULL, SolucionB TEXT NULL,"
            " SolucionC TEXT NULL, SolucionD TEXT NULL, Explicacion TEXT NULL) ENGINE=" +
            motor + " DEFAULT CHARSET=latin1");
  }
  // A question whose texts are texts of kGuardados, SolucionC Null when `sinC`.
  void Inserta(const std::string& clave, const std::string& cuestion, bool sinC) {
    Ejecuta("INSERT INTO PreguntasIdioma VALUES ('" + clave + "', " + HexLiteral(cuestion) +
            ", 'abc', '%Z', " + (sinC ? "NULL" : "'&%'") + ", 'CSU?', 0xFEFE)");
  }
  // The stored row that Inserta's question must have after exactly one conversion.
  static std::vector<std::string> Convertida(const std::string& clave, const std::string& cuestion,
                                             bool sinC) {
    return {clave, cuestion, "bdd", "&ZIRO", sinC ? "\\N" : "DUVADUVA", "HOLAJAR", "\xFF\x01"};
  }
  std::vector<std::vector<std::string>> Filas() {
    return AdminQuery(
        "SELECT IdCuestion, Cuestion, SolucionA, SolucionB, SolucionC, SolucionD, "
        "Explicacion FROM PreguntasIdioma ORDER BY IdCuestion",
        dbs_->Name("Preguntas"));
  }
  static std::vector<std::vector<std::string>> Ordenadas(std::vector<std::vector<std::string>> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  void Convierte() { anfitrion_.host.cifra.ConviertePreguntas(); }

  ScopedAnfitrion anfitrion_;
  ScopedScriptedFrontEnd ui_;
};

}  // namespace

TEST_F(ConviertePreguntasTest, AnEmptyBankFailsAndShowsNothing) {
  EXPECT_THROW(Convierte(), platform::Error);
  EXPECT_TRUE(ui_.front.messages.empty());
}

// Whatever fails in the middle of a run, on an engine with transactions or without, every
// question ends enciphered exactly once after the runs that follow.
TEST_F(ConviertePreguntasTest, EveryQuestionIsEncipheredOnceWhateverFailsAndOnEitherEngine) {
  const std::string kTrigger =
      " ON PreguntasIdioma FOR EACH ROW IF OLD.IdCuestion = 3 THEN "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF";
  struct Fallo {
    const char* que;
    std::string prepara, quita;
  } fallos[] = {
      {"a Null of row 3, before its texts are enciphered",
       "UPDATE PreguntasIdioma SET Explicacion = NULL WHERE IdCuestion = 3",
       "UPDATE PreguntasIdioma SET Explicacion = 0xFEFE WHERE IdCuestion = 3"},
      {"the rewrite of row 3 refused", "CREATE TRIGGER falla BEFORE UPDATE" + kTrigger,
       "DROP TRIGGER falla"},
      // On MyISAM the row stays rewritten though the statement reports the error.
      {"an error after row 3 was rewritten", "CREATE TRIGGER falla AFTER UPDATE" + kTrigger,
       "DROP TRIGGER falla"},
  };
  const std::string cuestiones[] = {"JCOM", "YGQM", "abc", "l'\\\0"s};
  const std::string convertidas[] = {"HOLAOLE", "HOLAOLA", "bdd", "m)]\x02"};
  for (const char* motor : {"MyISAM", "InnoDB"}) {
    for (const auto& f : fallos) {
      SCOPED_TRACE(std::string(motor) + ": " + f.que);
      Banco(motor);
      std::vector<std::vector<std::string>> esperadas;
      for (int i = 0; i < 4; ++i) {
        Inserta(std::to_string(i + 1), cuestiones[i], i == 1);
        esperadas.push_back(Convertida(std::to_string(i + 1), convertidas[i], i == 1));
      }
      Ejecuta(f.prepara);
      ui_.front.messages.clear();
      EXPECT_THROW(Convierte(), platform::Error);
      EXPECT_TRUE(ui_.front.messages.empty());
      const auto tras_fallo = Filas();
      EXPECT_EQ(tras_fallo[0], esperadas[0]);  // rows before the failure stay rewritten
      EXPECT_EQ(tras_fallo[1], esperadas[1]);
      Ejecuta(f.quita);
      Convierte();
      EXPECT_EQ(Filas(), esperadas);
      Convierte();  // a run over a converted bank changes nothing
      EXPECT_EQ(Filas(), esperadas);
      ASSERT_EQ(ui_.front.messages.size(), 2u);
      EXPECT_EQ(ui_.front.messages[0].text, "Terminado");
      EXPECT_EQ(ui_.front.messages[0].style, platform::ui::vbInformation);
    }
  }
}

// Keys are compared and written as the key column's own values: a text key is no number ('007'
// is not '7') and a key beyond 32 bits is no other key.
TEST_F(ConviertePreguntasTest, KeysOfAnyTypeAreConvertedOnceRunAfterRun) {
  struct Caso {
    const char* tipo;
    std::vector<std::string> claves;  // in the bank's order
  } casos[] = {
      {"VARCHAR(10)", {"007", "7", "A-1"}},
      {"BIGINT", {"2147483647", "3000000000", "3000000001"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.tipo);
    Banco("MyISAM", c.tipo);
    std::vector<std::vector<std::string>> esperadas;
    for (const auto& clave : c.claves) Inserta(clave, "JCOM", false);
    Convierte();
    for (const auto& clave : c.claves) esperadas.push_back(Convertida(clave, "HOLAOLE", false));
    EXPECT_EQ(Ordenadas(Filas()), Ordenadas(esperadas));
    Inserta("9", "YGQM", true);  // a question added later is converted by the next run alone
    esperadas.push_back(Convertida("9", "HOLAOLA", true));
    Convierte();
    Convierte();
    EXPECT_EQ(Ordenadas(Filas()), Ordenadas(esperadas));
  }
}

// A journal of an earlier version holds only the keys of the questions it converted: they stay as
// they are, and the others are converted.
TEST_F(ConviertePreguntasTest, AnEarlierJournalKeepsItsQuestionsConverted) {
  Ejecuta("CREATE TABLE PreguntasConvertidas (IdCuestion INT NOT NULL PRIMARY KEY)");
  Ejecuta("INSERT INTO PreguntasConvertidas VALUES (1)");
  Inserta("1", "HOLAOLE", false);  // converted by that version
  Ejecuta(
      "UPDATE PreguntasIdioma SET SolucionA = 'bdd', SolucionB = '&ZIRO', "
      "SolucionC = 'DUVADUVA', SolucionD = 'HOLAJAR', Explicacion = 0xFF01");
  Inserta("2", "YGQM", true);
  Convierte();
  Convierte();
  EXPECT_EQ(Filas(), (std::vector<std::vector<std::string>>{Convertida("1", "HOLAOLE", false),
                                                            Convertida("2", "HOLAOLA", true)}));
}

// A question counts as converted only while it holds the texts its conversion gave: a new edition
// of the bank loaded in plain text under the same keys is converted again, question by question,
// and a question that kept its stored texts is not enciphered twice. The same holds for the
// questions of a journal of an earlier version, which had no digests.
TEST_F(ConviertePreguntasTest, APlainBankLoadedAgainUnderTheSameKeysIsConvertedAgain) {
  for (const bool anterior : {false, true}) {
    SCOPED_TRACE(anterior ? "a journal of keys only" : "a journal of this version");
    Banco("MyISAM");
    Inserta("1", "JCOM", false);
    Inserta("2", "YGQM", true);
    Convierte();
    if (anterior) {
      Ejecuta("DROP TABLE PreguntasConvertidas");
      Ejecuta("CREATE TABLE PreguntasConvertidas (IdCuestion INT NOT NULL PRIMARY KEY)");
      Ejecuta("INSERT INTO PreguntasConvertidas VALUES (1), (2)");
      Convierte();  // the earlier journal's questions stay as they are
    }
    const std::vector<std::vector<std::string>> convertidas{Convertida("1", "HOLAOLE", false),
                                                            Convertida("2", "HOLAOLA", true)};
    ASSERT_EQ(Filas(), convertidas);
    // The new edition: question 1 plain again, question 2 untouched.
    Ejecuta("DELETE FROM PreguntasIdioma WHERE IdCuestion = 1");
    Inserta("1", "JCOM", false);
    ui_.front.messages.clear();
    Convierte();
    EXPECT_EQ(Filas(), convertidas);
    Convierte();
    EXPECT_EQ(Filas(), convertidas);
    ASSERT_EQ(ui_.front.messages.size(), 2u);
    EXPECT_EQ(ui_.front.messages[0].text, "Terminado");
  }
}

// Escaping makes a stored form longer than its text. On a server without strict mode a column too
// short for it would keep only its start with a warning, and the journal would then drop the one
// whole copy: the question keeps its text and its pending journal row instead, the run fails
// without "Terminado", and once the column is wide enough the next run gives it those texts.
TEST_F(ConviertePreguntasTest, AStoredFormThatDoesNotFitLeavesTheQuestionAsItWas) {
  ASSERT_FALSE(ServerIsStrict()) << "the server must cut values with only a warning";
  // Under kClave "&%" enciphers to two apostrophes, which the escaping writes as DUVA each.
  const std::string nueve = "&%&%&%&%&";
  const std::string larga = [] {
    std::string s;
    for (int i = 0; i < 10000; ++i) s += "&%";  // 20 000 bytes, 80 000 stored: beyond a TEXT
    return s;
  }();
  auto duvas = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "DUVA";
    return s;
  };
  struct Caso {
    const char* que;
    const char* columna;
    std::string estrecha, ancha;  // the column's type, then one that takes the stored form
    std::string texto;
  } casos[] = {
      {"VARCHAR(10) for 9 bytes", "Cuestion", "VARCHAR(10)", "VARCHAR(40)", nueve},
      {"TEXT for a long explanation", "Explicacion", "TEXT", "MEDIUMTEXT", larga},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    Banco("MyISAM");
    Inserta("1", "JCOM", false);
    Inserta("2", "YGQM", false);
    const std::string columna = c.columna;
    Ejecuta("ALTER TABLE PreguntasIdioma MODIFY " + columna + " " + c.estrecha + " NULL");
    Ejecuta("UPDATE PreguntasIdioma SET " + columna + " = " + HexLiteral(c.texto) +
            " WHERE IdCuestion = 2");
    ui_.front.messages.clear();
    EXPECT_THROW(Convierte(), platform::Error);
    EXPECT_TRUE(ui_.front.messages.empty());
    const auto banco = AdminQuery("SELECT " + columna + " FROM PreguntasIdioma ORDER BY IdCuestion",
                                  dbs_->Name("Preguntas"));
    EXPECT_EQ(banco.at(1).at(0), c.texto);  // the question as it was
    const auto diario = AdminQuery(
        "SELECT Pendiente, " + columna + " FROM PreguntasConvertidas WHERE IdCuestion = 2",
        dbs_->Name("Preguntas"));
    ASSERT_EQ(diario.size(), 1u);
    EXPECT_EQ(diario[0][0], "1");
    EXPECT_EQ(diario[0][1], duvas(c.texto.size()));  // the whole stored form, kept for the next run

    Ejecuta("ALTER TABLE PreguntasIdioma MODIFY " + columna + " " + c.ancha + " NULL");
    Convierte();
    EXPECT_EQ(AdminQuery("SELECT " + columna + " FROM PreguntasIdioma WHERE IdCuestion = 2",
                         dbs_->Name("Preguntas"))
                  .at(0)
                  .at(0),
              duvas(c.texto.size()));
    ASSERT_EQ(ui_.front.messages.size(), 1u);
    EXPECT_EQ(ui_.front.messages[0].text, "Terminado");
  }
}
