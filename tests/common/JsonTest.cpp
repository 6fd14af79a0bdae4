// The JSON reader: the values it gives, its lenient rules, what it records in ErroresJson, the
// raw-reply records in the test-upload log, and bad input of every kind.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>
#include <vector>

#include "common/JSON.h"
#include "common/RegistroResultadosSubida.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "tests/support/PicoMemoria.h"

namespace {

using platform::os::Ansi;

// The reply as a list (or object), a copy that outlives the reply; a test failure when it is not
// one.
ListaJson AsList(const std::optional<ValorJson>& v) {
  if (v && v->EsLista()) return v->Lista();
  ADD_FAILURE() << "not a list";
  return {};
}

ObjetoJson AsObject(const std::optional<ValorJson>& v) {
  if (v && v->EsObjeto()) return v->Objeto();
  ADD_FAILURE() << "not an object";
  return {};
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(AnalizaJson, EmptyContainersAndNothing) {
  EXPECT_EQ(AsList(AnalizaJson("[]")).Count(), 0);
  EXPECT_EQ(AsObject(AnalizaJson("{}")).Count(), 0);
  for (const char* nothing : {"", "   \r\n\t()", "x", "12", "\"a\"", "true", "null"}) {
    EXPECT_FALSE(AnalizaJson(nothing).has_value()) << nothing;
    EXPECT_EQ(ErroresJson(), "Invalid JSON") << nothing;
  }
}

TEST(AnalizaJson, DeleteExitoExactlyGivesAOneItemList) {
  ListaJson l = AsList(AnalizaJson("delete-exito"));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(1).Texto(), "delete-exito");
  EXPECT_EQ(ErroresJson(), "Invalid JSON");
  for (const char* near : {" delete-exito", "delete-exito\r\n", "Delete-exito", "delete-exit"})
    EXPECT_FALSE(AnalizaJson(near).has_value()) << near;
}

TEST(AnalizaJson, RowsKeepExactKeysAndReadingOrder) {
  auto v = AnalizaJson(R"([{"id":"12","nombre":"x"}])");
  ListaJson l = AsList(v);
  ASSERT_EQ(l.Count(), 1);
  const ObjetoJson& row = l.Item(1).Objeto();
  EXPECT_EQ(row.Count(), 2);
  EXPECT_EQ(row.Item("id").Texto(), "12");
  EXPECT_EQ(row.Item("nombre").Texto(), "x");
  EXPECT_FALSE(row.Exists("ID"));
  EXPECT_TRUE(row.Item("ID").EsVacio());
  std::string order;
  for (const auto& [key, value] : row) order += std::string(key) + ";";
  EXPECT_EQ(order, "id;nombre;");
  EXPECT_EQ(ErroresJson(), "");
}

TEST(AnalizaJson, ValueKinds) {
  auto v = AnalizaJson(R"({"s":"t","n":-1.25e2,"z":0,"b":true,"f":false,"u":null,"o":{},"l":[1]})");
  ObjetoJson o = AsObject(v);
  EXPECT_EQ(o.Item("s").Texto(), "t");
  EXPECT_EQ(o.Item("n").Numero(), -125.0);
  EXPECT_EQ(o.Item("z").Numero(), 0.0);
  EXPECT_TRUE(o.Item("b").Logico());
  EXPECT_FALSE(o.Item("f").Logico());
  EXPECT_TRUE(o.Item("u").EsNulo());
  EXPECT_EQ(o.Item("o").Objeto().Count(), 0);
  EXPECT_EQ(o.Item("l").Lista().Item(1).Numero(), 1.0);
  EXPECT_THROW(o.Item("s").Numero(), platform::Error);
  EXPECT_THROW(o.Item("l").Lista().Item(2), platform::Error);
  EXPECT_THROW(o.Item("l").Lista().Item(0), platform::Error);
}

TEST(AnalizaJson, FirstOfADuplicatedKeyIsKept) {
  ObjetoJson o = AsObject(AnalizaJson(R"({"a":1,"a":2})"));
  EXPECT_EQ(o.Count(), 1);
  EXPECT_EQ(o.Item("a").Numero(), 1.0);
  EXPECT_EQ(ErroresJson(),
            "Esta clave ya est\341 asociada a un elemento de esta colecci\363n: a\r\n");
}

TEST(AnalizaJson, LargeObjectsFindEveryKeyAndRefuseDuplicates) {
  std::string text = "{";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += "\"k7\":0}";
  auto v = AnalizaJson(text);
  ObjetoJson o = AsObject(v);
  EXPECT_EQ(o.Count(), 100);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(o.Item("k" + std::to_string(i)).Numero(), i);
  EXPECT_TRUE(Contains(ErroresJson(), "colecci\363n: k7"));
  ObjetoJson copy = o;  // the copy answers lookups on its own
  EXPECT_EQ(copy.Item("k99").Numero(), 99.0);
}

TEST(AnalizaJson, LenientKeysStringsAndBlanks) {
  ObjetoJson o = AsObject(AnalizaJson("{a:'x', \"b c\" : true}"));
  EXPECT_EQ(o.Count(), 2);
  EXPECT_EQ(o.Item("a").Texto(), "x");
  EXPECT_TRUE(o.Item("bc").Logico());
  // "(" and ")" are blanks; keys keep backslashes and colons inside quotes.
  ObjetoJson p = AsObject(AnalizaJson(R"(({ ("a\b") : (1), 'c:d':2 }))"));
  EXPECT_EQ(p.Item("a\\b").Numero(), 1.0);
  EXPECT_EQ(p.Item("c:d").Numero(), 2.0);
}

TEST(AnalizaJson, QuotedKeyWithoutColonIsRecorded) {
  const std::optional<ValorJson> v = AnalizaJson(R"({"a" 1})");
  ObjetoJson o = AsObject(v);
  EXPECT_EQ(o.Item("a").Numero(), 1.0);
  EXPECT_TRUE(v->Incompleto());
  EXPECT_EQ(ErroresJson(), "Invalid Key at position 6 : a\r\n");
}

TEST(AnalizaJson, Escapes) {
  struct Case {
    const char* json;
    std::string text;
  } cases[] = {
      {R"(["\u00e9"])", Ansi("é")},
      {R"(["\u20AC"])", "\x80"},  // the euro sign has a Windows-1252 code
      {R"(["\u4e00"])", "?"},     // this one has none
      {R"(["\q"])", "q"},
      {R"(["\/"])", "/"},
      {R"(["a\"b\\c\'d"])", "a\"b\\c'd"},
      {R"(["\b\f\n\r\t"])", "\b\f\n\r\t"},
      {R"(['it\'s "x"'])", "it's \"x\""},
      {R"(["\u00e9xyz"])", Ansi("é") + "xyz"},
      {R"(["\u00zz!"])", "!"},  // hex read up to the first non-digit: code 0... then "!"
  };
  for (const auto& c : cases) {
    ListaJson l = AsList(AnalizaJson(c.json));
    ASSERT_EQ(l.Count(), 1) << c.json;
    if (std::string(c.json) == R"(["\u00zz!"])") {
      EXPECT_EQ(l.Item(1).Texto(), std::string(1, '\0') + "!");
    } else {
      EXPECT_EQ(l.Item(1).Texto(), c.text) << c.json;
    }
  }
}

TEST(AnalizaJson, StringsHoldAnyByte) {
  std::string json = "[\"a";
  json += std::string("\0\xFF\x80", 3);
  json += "b\"]";
  EXPECT_EQ(AsList(AnalizaJson(json)).Item(1).Texto(), std::string("a\0\xFF\x80"
                                                                   "b",
                                                                   5));
}

TEST(AnalizaJson, UnclosedListEndsWithAnEmptyValue) {
  ListaJson l = AsList(AnalizaJson("[1,2"));
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Item(1).Numero(), 1.0);
  EXPECT_TRUE(l.Item(2).EsVacio());
  EXPECT_EQ(ErroresJson(), "Missing ']': [1,2\r\n");
}

TEST(AnalizaJson, UnclosedObjectAndString) {
  ObjetoJson o = AsObject(AnalizaJson(R"({"a":"xy)"));
  EXPECT_EQ(o.Item("a").Texto(), "xy");
  EXPECT_EQ(ErroresJson(), "Missing '}': {\"a\":\"xy\r\n");
}

TEST(AnalizaJson, BadLiteralsEndTheListAndDoNotLoop) {
  ListaJson l = AsList(AnalizaJson("[tru]"));
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(ErroresJson(), "Invalid Boolean at position 2 : tru]\r\n");
  EXPECT_EQ(AsList(AnalizaJson("[1,nul,2]")).Count(), 1);
  EXPECT_EQ(ErroresJson(), "Invalid null value at position 4 : nul,2]\r\n");
  // The fault ends the inner list, marked, past its closing bracket; the outer one goes on.
  ListaJson outer = AsList(AnalizaJson("[[1,fals],3]"));
  ASSERT_EQ(outer.Count(), 2);
  EXPECT_EQ(outer.Item(1).Lista().Count(), 1);
  EXPECT_TRUE(outer.Item(1).Incompleto());
  EXPECT_EQ(outer.Item(2).Numero(), 3.0);
}

// A row that the reader had to end early (a repeated member, a bad literal, a number that does
// not convert) is marked and holds what came before the fault; the rest of its text, nested
// values and strings with brackets included, is passed over, and the rows after it are read.
TEST(AnalizaJson, ARowEndedEarlyIsMarkedAndTheRowsAfterItAreRead) {
  const struct {
    const char* que;
    std::string fila;
    long miembros;  // what the marked row holds
  } casos[] = {
      {"a repeated member", R"({"id":916,"m":"a","id":917,"x":{"y":"}]"}})", 2},
      {"a bad literal", R"({"id":916,"b":tru,"x":"}"})", 1},
      {"a bad null", R"({"id":916,"b":nul})", 1},
      {"a number too large", R"({"id":916,"n":1e400,"l":[1,{"a":"]"}]})", 1},
      {"a number that is none", R"({"id":916,"n":1-2})", 1},
      {"a fault in a nested value", R"({"id":916,"l":[1,2,tru,[3]],"o":{"a":1,"a":2}})", 3},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    bool fallo = true;
    const std::optional<ValorJson> v =
        AnalizaJson("[" + c.fila + R"(,{"id":1,"m":"b"},{"id":2}])", &fallo);
    EXPECT_FALSE(fallo);  // the reply was read as a whole
    ListaJson filas = AsList(v);
    ASSERT_EQ(filas.Count(), 3);
    const ValorJson& mala = filas.Item(1);
    // A fault inside a nested value marks that value; the row itself was read whole.
    EXPECT_EQ(mala.Incompleto(), std::string(c.que) != "a fault in a nested value");
    EXPECT_EQ(mala.Objeto().Count(), c.miembros);
    EXPECT_EQ(mala.Objeto().Item("id").Numero(), 916.0);
    EXPECT_FALSE(filas.Item(2).Incompleto());
    EXPECT_EQ(filas.Item(2).Objeto().Item("m").Texto(), "b");
    EXPECT_EQ(filas.Item(3).Objeto().Item("id").Numero(), 2.0);
    EXPECT_FALSE(ErroresJson().empty());
    // The mark goes with every copy.
    const ValorJson copia = mala;
    EXPECT_EQ(copia.Incompleto(), mala.Incompleto());
  }
  const std::optional<ValorJson> anidado =
      AnalizaJson(R"([{"id":916,"l":[1,2,tru,[3]],"o":{"a":1,"a":2}}])");
  const ObjetoJson& fila = anidado->Lista().Item(1).Objeto();
  EXPECT_TRUE(fila.Item("l").Incompleto());
  EXPECT_EQ(fila.Item("l").Lista().Count(), 2);
  EXPECT_TRUE(fila.Item("o").Incompleto());
  EXPECT_FALSE(AnalizaJson("[{\"id\":1}]")->Lista().Item(1).Incompleto());
}

TEST(AnalizaJson, NumbersThatDoNotConvert) {
  EXPECT_EQ(AsList(AnalizaJson("[1-2,3]")).Count(), 0);
  EXPECT_EQ(ErroresJson(), "No coinciden los tipos: ,3]\r\n");
  EXPECT_EQ(AsObject(AnalizaJson("{\"a\":1,\"b\":+1}")).Count(), 1);
  EXPECT_EQ(ErroresJson(), "No coinciden los tipos: b\r\n");
  EXPECT_EQ(AsList(AnalizaJson("[x]")).Count(), 0);
  EXPECT_EQ(ErroresJson(), "No coinciden los tipos: x]\r\n");
  for (const char* bad : {"[01]", "[1.]", "[.5]", "[1e]", "[--1]", "[1e+]"}) {
    EXPECT_EQ(AsList(AnalizaJson(bad)).Count(), 0) << bad;
    EXPECT_TRUE(Contains(ErroresJson(), "No coinciden los tipos")) << bad;
  }
}

TEST(AnalizaJson, HugeAndTinyNumbers) {
  EXPECT_EQ(AsObject(AnalizaJson(R"({"a":1e400})")).Count(), 0);
  EXPECT_EQ(ErroresJson(), "Desbordamiento: a\r\n");
  EXPECT_EQ(AsList(AnalizaJson("[-123456789e99999999999999999999]")).Count(), 0);
  EXPECT_EQ(ErroresJson(), "Desbordamiento: ]\r\n");
  std::string digits = "[" + std::string(400, '9') + "]";
  EXPECT_EQ(AsList(AnalizaJson(digits)).Count(), 0);
  EXPECT_EQ(ErroresJson(), "Desbordamiento: ]\r\n");
  ListaJson tiny = AsList(AnalizaJson("[1e-400,0.000000001e-99999999999999,2e-308]"));
  ASSERT_EQ(tiny.Count(), 3);
  EXPECT_EQ(tiny.Item(1).Numero(), 0.0);
  EXPECT_EQ(tiny.Item(2).Numero(), 0.0);
  EXPECT_EQ(tiny.Item(3).Numero(), 2e-308);
  EXPECT_EQ(AsList(AnalizaJson("[123456789012345678901234567890]")).Item(1).Numero(),
            1.2345678901234568e29);
}

// A comma decimal separator and a point for thousands, as Spanish regional settings give.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(AnalizaJson, NumbersUseThePointUnderACommaLocale) {
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  std::string c_previous = std::setlocale(LC_ALL, nullptr);
  // A C locale with a comma as well, where the system has one.
  for (const char* name : {"es_ES.UTF-8", "es_ES.utf8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES"})
    if (std::setlocale(LC_ALL, name)) break;

  ListaJson l = AsList(AnalizaJson("[1.5,2,-0.25e1]"));
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Item(1).Numero(), 1.5);
  EXPECT_EQ(l.Item(2).Numero(), 2.0);
  EXPECT_EQ(l.Item(3).Numero(), -2.5);
  EXPECT_EQ(AsList(AnalizaJson("[1,5]")).Count(), 2);  // a comma is a separator, never a decimal
  // Positions are written without thousands separators.
  std::string spaced = "[" + std::string(1500, ' ') + "tru]";
  AnalizaJson(spaced);
  EXPECT_EQ(ErroresJson(), "Invalid Boolean at position 1502 : tru]\r\n");

  std::setlocale(LC_ALL, c_previous.c_str());
  std::locale::global(previous);
}

TEST(AnalizaJson, Comments) {
  ListaJson l = AsList(AnalizaJson("/* a block */[1]// a line"));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(1).Numero(), 1.0);
  ListaJson m = AsList(AnalizaJson("[ // first\r\n 1, /* two\r\nlines */ 2 ]"));
  ASSERT_EQ(m.Count(), 2);
  EXPECT_EQ(m.Item(2).Numero(), 2.0);
  // A lone "/" or "*" outside a comment passes as a blank.
  EXPECT_EQ(AsList(AnalizaJson("[/1,*2]")).Count(), 2);
}

// The reader tells whether its reading met a fault, whatever it kept of the text: a reply cut
// short, or one holding a value that does not read, is then no reply to its caller.
TEST(AnalizaJson, TellsWhetherTheReadingMetAFault) {
  struct Caso {
    std::string json;
    bool fallo;
  } casos[] = {
      // Cut short: inside a text, a list, an object, a key, a number, after a backslash.
      {R"([{"id":1,"mensaje":"trunc)", true},
      {"[1,2", true},
      {R"({"a":1)", true},
      {R"([{"id":1},{"id":2})", true},
      {R"([{"id":1,"mensaje")", true},
      {R"([{"id":12)", true},
      {R"(["a\)", true},
      {"[", true},
      // The value read is itself ended early: a value in it that does not read.
      {"[1e400]", true},
      {"[1-2,3]", true},
      {"[01]", true},
      {"[x]", true},
      {"[tru]", true},
      {"[nul]", true},
      {R"({"a":1,"a":2})", true},
      {R"({"a" 1})", true},
      {std::string(kProfundidadMaximaJson + 1, '[') + std::string(kProfundidadMaximaJson + 1, ']'),
       true},
      // A row ended early whose rest is cut short.
      {R"([{"id":1,"id":2,"m":"x}])", true},
      {R"([{"id":1,"n":tru,"l":[1,2)", true},
      // Rows ended early (marked) in a reply read whole.
      {R"([{"id":1,"n":-1e400},{"id":2}])", false},
      {R"([{"id":1,"id":2},{"id":3}])", false},
      {R"([{"id":1,"b":tru},{"id":3}])", false},
      // Whole replies, lenient forms included.
      {"[]", false},
      {"{}", false},
      {"delete-exito", false},
      {R"([{"id":"12","nombre":"x","n":-1.5e3,"b":true,"z":null,"l":[1,{}]}])", false},
      {R"(/* c */ [ {a:'x', "b c" : 1e-400} ] // d)", false},
      {"[1][2", false},  // text after the first value is not read
      {std::string(kProfundidadMaximaJson, '[') + std::string(kProfundidadMaximaJson, ']'), false},
  };
  for (const Caso& c : casos) {
    bool fallo = !c.fallo;
    AnalizaJson(c.json, &fallo);
    EXPECT_EQ(fallo, c.fallo) << c.json.substr(0, 60);
  }
  // Not JSON is nothing, without a fault to tell.
  bool fallo = true;
  EXPECT_FALSE(AnalizaJson("<html>", &fallo).has_value());
  EXPECT_FALSE(fallo);
}

// Every proper prefix of a reply ends inside it, so each is a reading with a fault.
TEST(AnalizaJson, EveryPrefixOfAReplyIsAFault) {
  const std::string reply =
      R"([{"id":"12","nombre":"Jos\u00e9","n":-1.5e3,"l":[1,{"x":[]}]},{"id":13}])";
  for (size_t n = 1; n < reply.size(); ++n) {
    bool fallo = false;
    AnalizaJson(std::string_view(reply.data(), n), &fallo);
    EXPECT_TRUE(fallo) << reply.substr(0, n);
  }
  bool fallo = true;
  AnalizaJson(reply, &fallo);
  EXPECT_FALSE(fallo);
}

TEST(AnalizaJson, TextAfterTheFirstValueIsIgnored) {
  ListaJson l = AsList(AnalizaJson("[1][2]"));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Item(1).Numero(), 1.0);
}

TEST(AnalizaJson, ErroresJsonIsEmptiedByEachCall) {
  AnalizaJson("[tru]");
  EXPECT_NE(ErroresJson(), "");
  AnalizaJson("[true]");
  EXPECT_EQ(ErroresJson(), "");
}

// Deep nesting is bounded: the reader's stack never grows beyond the bound, whatever the input.
TEST(AnalizaJson, DeepNestingIsBoundedAndRecorded) {
  struct Caso {
    const char* open;
    const char* error;  // at the bracket that opens level 513
  } casos[] = {{"[", "Anidamiento de m\341s de 512 niveles at position 513"},
               {"{\"a\":", "Anidamiento de m\341s de 512 niveles at position 2561"}};
  for (const Caso& c : casos) {
    const std::string open = c.open;
    std::string deep;
    for (int i = 0; i < 10000; ++i) deep += open;
    for (std::string text : {deep, deep + std::string(10000, open[0] == '[' ? ']' : '}')}) {
      auto v = AnalizaJson(text);
      ASSERT_TRUE(v.has_value());
      EXPECT_TRUE(Contains(ErroresJson(), c.error)) << ErroresJson().substr(0, 200);
      int depth = 0;
      const ValorJson* at = &*v;
      while (at) {
        ++depth;
        if (at->EsLista() && at->Lista().Count() > 0)
          at = &at->Lista().Item(1);
        else if (at->EsObjeto() && at->Objeto().Count() > 0)
          at = &at->Objeto().begin()->second;
        else
          at = nullptr;
      }
      EXPECT_LE(depth, kProfundidadMaximaJson);
    }
  }
  // Exactly at the bound is read whole.
  std::string ok =
      std::string(kProfundidadMaximaJson, '[') + std::string(kProfundidadMaximaJson, ']');
  AsList(AnalizaJson(ok));
  EXPECT_EQ(ErroresJson(), "");
}

// Passing the nesting bound ends the whole reading: the brackets after it are not read as items
// of the levels above (several megabytes of "[" once made tens of millions of values).
TEST(AnalizaJson, PassingTheNestingBoundEndsTheReading) {
  struct Caso {
    std::string text;
  } casos[] = {{std::string(5u << 20, '[')}, {"[" + std::string(600, '[') + "]],[1],[2]]"}};
  for (const Caso& c : casos) {
    auto v = AnalizaJson(c.text);
    ASSERT_TRUE(v.has_value());
    long values = 0;
    std::vector<const ValorJson*> pending{&*v};
    while (!pending.empty()) {
      const ValorJson* at = pending.back();
      pending.pop_back();
      ++values;
      if (at->EsLista())
        for (const ValorJson& item : at->Lista()) pending.push_back(&item);
    }
    EXPECT_LE(values, kProfundidadMaximaJson) << c.text.substr(0, 20);
  }
}

TEST(AnalizaJson, EveryPrefixOfAReplyIsReadWithoutFault) {
  const std::string reply =
      R"( [ {"id":"12", 'nombre':"Jos\u00e9 \"P\"", n: -1.5e3, b:true, z:null, l:[1,{"x":[]}]},)"
      R"( /* c */ {"id":"13"} ] )";
  for (size_t n = 0; n <= reply.size(); ++n) AnalizaJson(std::string_view(reply.data(), n));
  EXPECT_EQ(AsList(AnalizaJson(reply)).Count(), 2);
}

// A reply's values take a small multiple of its text: rows about twice (they took four and a half
// times), the costliest shape, a list of one-digit numbers, eight times (it took thirty-three).
TEST(AnalizaJson, AReplyTakesASmallMultipleOfItsSizeInMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps freed memory and adds its own";
#endif
  struct Caso {
    std::string item;
    double veces;  // the most the peak may rise, in bytes per byte of text
  } casos[] = {
      {R"({"id":"123456","latitud":"40.4168","longitud":"-3.7038","altitud":"50",)"
       R"("estado":"ok","hora":"10:00:01","velocidad":"650","id_clase":"1"})",
       3.0},
      {"1", 10.0},
  };
  for (const Caso& c : casos) {
    std::string text = "[";
    while (text.size() < (8u << 20)) text += c.item + ",";
    text.back() = ']';
    const nuba_test::PicoMemoria pico;
    auto v = AnalizaJson(text);
    ASSERT_TRUE(v && v->EsLista());
    const double veces = pico.Kb() * 1024.0 / static_cast<double>(text.size());
    EXPECT_LT(veces, c.veces) << c.item;
  }
}

// Texts on both sides of the length kept inside a value, in values and keys, copied, moved and
// assigned, hold every byte.
TEST(AnalizaJson, ValuesAndKeysKeepTextsOfEveryLengthThroughCopiesAndMoves) {
  for (size_t len : {0u, 1u, 13u, 14u, 15u, 16u, 1000u}) {
    std::string texto(len, 'x');
    if (len > 1) texto[len / 2] = '\0';
    std::string json = "{\"";
    json += texto;
    json += "\":[\"";
    json += texto;
    json += "\"]}";
    auto v = AnalizaJson(json);
    ASSERT_TRUE(v && v->EsObjeto()) << len;
    ValorJson copia = *v;
    ValorJson movida = std::move(copia);
    ValorJson asignada;
    asignada = movida;
    asignada = asignada;
    for (const ValorJson* x : {&*v, &movida, &asignada}) {
      ASSERT_EQ(x->Objeto().Count(), 1) << len;
      EXPECT_EQ(x->Objeto().begin()->first.Vista(), texto) << len;
      EXPECT_EQ(x->Objeto().Item(texto).Lista().Item(1).Texto(), texto) << len;
    }
    EXPECT_TRUE(copia.EsVacio());
  }
}

// A log that keeps what the reader writes, or fails every write.
class MemoryLog : public RegistroSubidaTest {
 public:
  void Escribe(std::string_view bytes) override {
    if (fail) throw std::runtime_error("disk full");
    written += bytes;
  }
  std::string written;
  bool fail = false;
};

TEST(AnalizaJson, WritesRawReplyRecordsWhileTheTestUploadLogIsOpen) {
  MemoryLog log;
  AnalizaJson("[1]");  // closed: nothing written anywhere
  RegistroSubidaTest::Abre(log);
  AnalizaJson("  [1]");
  AnalizaJson("delete-exito");
  RegistroSubidaTest::Cierra();
  AnalizaJson("[2]");
  EXPECT_EQ(log.written,
            "<<<==============================\r  [1]==============================>>>"
            "<<<==============================\rdelete-exito==============================>>>");

  log.fail = true;
  RegistroSubidaTest::Abre(log);
  EXPECT_EQ(AsList(AnalizaJson("[3]")).Count(), 1);  // a failed write changes nothing
  RegistroSubidaTest::Cierra();
}

}  // namespace
