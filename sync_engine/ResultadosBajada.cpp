// The tests that the school's students took outside the classroom come down from the cloud into
// TESTAlumno and TESTAlumnoHistorico, and their cloud rows are marked received.
#include <algorithm>
#include <cstdio>

#include "common/Formularios.h"
#include "common/Imprimible.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/clsCloud.h"

using platform::ui::DoEvents;

namespace {

constexpr int32_t kTiempoMaximo = 7200;  // the classroom shows at most two hours spent
// A new IdTest is tried this many times while another program takes the number first.
constexpr int kIntentosIdTest = 5;

const std::vector<std::string> kColumnasTest = {
    "IdTest",       "Modalidad",      "DNI",           "Aciertos",        "Fallos",
    "NoContestada", "Fecha",          "Hora",          "TiempoInvertido", "NumeroTest",
    "Categoria",    "Permiso",        "Puesto",        "site_pc",         "sincro_quizbloc",
    "sincro_aula",  "sincro_webtest", "sincro_android"};
const std::vector<std::string> kColumnasPregunta = {"IdTest", "DNI", "IdCuestion", "Resultado",
                                                    "Apartado"};

// A member of a cloud row that must be a whole number; Null or missing cannot be written.
int32_t Entero(const ObjetoJson& fila, const char* clave) {
  const std::optional<int32_t> n = motor::Id32(fila.Item(clave));
  if (!n)
    throw platform::Error(platform::kErrTypeMismatch, "bajar_test",
                          std::string(clave) + " sin valor");
  return *n;
}

// A text value as Inserta takes it: between apostrophes, escaped by Inserta itself.
std::string Entre(const std::string& texto) { return "'" + texto + "'"; }

// A count of the test, quoted as the classroom takes it. Null gives '0', what a classic server made
// of the '' it was written as and what the strict session takes; a value that is no whole number
// does not convert, where that server would have stored it as another number.
std::string Recuento(const ValorJson& valor) {
  const std::string n = motor::EnteroSQL(valor);
  return Entre(n == "NULL" ? "0" : n);
}

std::string Modalidad(const ValorJson& modalidad) {
  // Only 1 is a practice test; Null, 2 and any other code read as an exam.
  return motor::Id32(modalidad) == 1 ? "'Ayuda'" : "'Examen'";
}

std::string TiempoInvertido(int32_t segundos) {
  segundos = std::clamp(segundos, 0, kTiempoMaximo);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%02d:%02d", segundos / 60, segundos % 60);
  return Entre(texto);
}

int Puesto(const ValorJson& equipo) {
  switch (motor::Id32(equipo).value_or(0)) {
    case 2:
      return 3306;
    case 3:
      return 2306;
    case 4:
      return 4306;
    default:
      return 1306;
  }
}

// The classroom's answer text of one cloud question.
std::string Resultado(const ObjetoJson& pregunta) {
  const std::string respuesta = motor::TextoJson(pregunta.Item("respuesta"));
  const std::optional<int32_t> resultado = motor::Id32(pregunta.Item("resultado"));
  if ((respuesta.empty() || respuesta == "0") && resultado == 0) return "'0'";
  if (resultado == 1) return "'1'";
  return Entre(respuesta);
}

// One cloud question as the classroom stores it.
struct PreguntaBajada {
  std::string id;                    // the cloud row's id as far as it reads, for its lines
  std::vector<std::string> valores;  // kColumnasPregunta's, IdTest's place empty
};

// Everything a cloud test becomes in the classroom but its IdTest, read before anything is
// written, so that a value of the test row that does not convert skips the test whole.
struct TestBajado {
  int32_t id = 0;
  std::vector<std::string> valores;  // kColumnasTest's, IdTest's place empty
  std::vector<PreguntaBajada> preguntas;
};

void LeeTest(const ObjetoJson& t, Connection& alumnos, TestBajado& test) {
  Recordset rs;
  rs.Open("SELECT DNI FROM AlumnosQV WHERE id = " + std::to_string(Entero(t, "id_usuario")),
          alumnos);
  const std::string dni = rs.EOF() ? "''" : Entre(rs.Fields("DNI").ToTextOrEmpty());
  CierraRecordset(rs);

  // The date goes through the one check of a downloaded date (error 13 for what is no date), and
  // both classroom columns come from the form it gives, "yyyy-mm-dd hh:mm:ss", its fraction of a
  // second cut: what passed the check is what is stored, as day count and "hh:mm:ss".
  const std::string fecha = motor::TextoFecha(t.Item("fecha"));
  if (fecha.empty())
    throw platform::Error(platform::kErrTypeMismatch, "bajar_test", "fecha sin valor");
  const std::string dia = fecha.substr(0, 10);
  const std::string hora = fecha.substr(11, 8);
  const std::string categoria =
      motor::Id32(t.Item("id_autoescuela_test")) == 0 ? "'Docen'" : "'Propio'";
  test.valores = {"",
                  Modalidad(t.Item("modalidad")),
                  dni,
                  Recuento(t.Item("aciertos")),
                  Recuento(t.Item("fallos")),
                  Recuento(t.Item("nocontestada")),
                  std::to_string(DiasDesde2000(dia)),
                  Entre(hora),
                  TiempoInvertido(Entero(t, "tiempo")),
                  std::to_string(Entero(t, "id_test")),
                  categoria,
                  Entre(motor::TextoJson(t.Item("permiso"))),
                  std::to_string(Puesto(t.Item("equipo"))),
                  "3",
                  "0",
                  "1",
                  "0",
                  "1"};
}

// The id of a question row as far as it reads, for its lines.
std::string IdLeido(const ValorJson& fila) {
  return fila.EsObjeto() ? motor::IdLeido(fila.Objeto().Item("id")) : "?";
}

// Why a question row is malformed (not an object; a member missing or of the wrong JSON kind; no
// question id); "" when it is not. Such a row says the reply is not what the cloud stores.
std::string MalFormada(const ValorJson& fila) {
  if (!fila.EsObjeto()) return "una pregunta no es un objeto";
  if (fila.Incompleto())
    return "la pregunta " + IdLeido(fila) + " est" + platform::os::Ansi("á") + " mal formada";
  for (const std::string clave : {"id_pregunta", "resultado", "respuesta"}) {
    const ValorJson& v = fila.Objeto().Item(clave);
    std::string clase;
    if (v.EsVacio()) {
      clase = "falta";
    } else if (v.EsNulo() && clave == "id_pregunta") {
      clase = "es Null";
    } else {
      try {
        motor::ValorDe(v);  // the one rule for the kinds a member may be
      } catch (const platform::Error& e) {
        clase = e.Description();
      }
    }
    if (!clase.empty()) return "en la pregunta " + IdLeido(fila) + ", " + clave + ": " + clase;
  }
  return "";
}

// The test's questions, read before anything is written. A malformed row makes the whole test
// wait (false, with its line): storing the test without it would lose a question for good. A
// question whose own values do not convert is skipped with its line, and the rest go.
bool LeePreguntas(const ListaJson& filas, Connection& banco, TestBajado& test) {
  for (const ValorJson& f : filas) {
    if (const std::string motivo = MalFormada(f); !motivo.empty()) {
      motor::Omite("test_realizados", std::to_string(test.id), motivo);
      return false;
    }
  }
  const std::string& dni = test.valores[2];
  for (const ValorJson& f : filas) {
    const ObjetoJson& p = f.Objeto();
    try {
      const std::string id_pregunta = std::to_string(Entero(p, "id_pregunta"));
      const std::string resultado = Resultado(p);
      Recordset subtema;
      const std::string apartado =
          Consulta(subtema, banco, "PreguntasSubtemas", "IdCuestion = " + id_pregunta)
              ? motor::EnteroSQL(subtema.Fields("IdSubtema"))
              : "0";
      CierraRecordset(subtema);
      test.preguntas.push_back(
          {IdLeido(f), {"", dni, id_pregunta, resultado, apartado == "NULL" ? "0" : apartado}});
    } catch (const platform::Error& e) {
      if (!motor::NoConvierte(e)) throw;
      motor::Omite("test_realizados_cuestiones", IdLeido(f), e);
    }
  }
  return true;
}

// The condition that finds the TESTAlumno row written from `valores` (IdTest included): its test
// number, student, test of the bank and day, so that another program's row under the same IdTest
// (where the table has no unique key on it) is never taken for it.
std::string ClaveTest(const std::vector<std::string>& valores) {
  std::string clave;
  for (const size_t i : {0, 2, 9, 6})
    clave += (clave.empty() ? "" : " AND ") + kColumnasTest[i] + " = " + ValorSentencia(valores[i]);
  return clave;
}

// The statements that take out of the classroom what was written from `valores` under whatever
// IdTest it got (its questions, then its row), found by every other value: for a note written
// before the IdTest is chosen.
std::vector<std::string> RetiradaPorValores(const std::vector<std::string>& valores) {
  std::string clave;
  for (size_t i = 1; i < kColumnasTest.size(); ++i)
    clave += (clave.empty() ? "" : " AND ") + kColumnasTest[i] + " = " + ValorSentencia(valores[i]);
  return {"DELETE FROM TESTAlumnoHistorico WHERE DNI = " + ValorSentencia(valores[2]) +
              " AND IdTest IN (SELECT IdTest FROM TESTAlumno WHERE " + clave + ")",
          "DELETE FROM TESTAlumno WHERE " + clave};
}

// The condition of the question rows of the test with IdTest `id_test`.
std::string PreguntasDe(const std::string& id_test, const std::vector<std::string>& valores) {
  return "IdTest = " + id_test + " AND DNI = " + ValorSentencia(valores[2]);
}

std::string Causa(const platform::Error& e) {
  return "error " + std::to_string(e.Number()) + ", " + Imprimible(e.Description(), kLargoMensaje);
}

// TESTAlumno gets the test under the next free IdTest, which goes into valores[0]; True when it
// is in. Another program may take that number between the read and the insert: then a fresh one
// is tried, a few times. A row that the server refuses for its own data is skipped with its line
// (False). Any other failure, or too many, ends the run with the cloud row left for the next one.
// After a lost link the row is looked for before it is written again: the test is never doubled.
bool GuardaTest(Connection& alumnos, std::vector<std::string>& valores, int32_t id_cloud) {
  for (int intento = 0; intento < kIntentosIdTest; ++intento) {
    valores[0] = std::to_string(MaximoCampo(alumnos, "TESTAlumno", "IdTest") + 1);
    const std::string clave = ClaveTest(valores);
    try {
      InsertaUnaVez("TESTAlumno", kColumnasTest, valores, alumnos,
                    [&] { return !ValorCampo(alumnos, "TESTAlumno", "IdTest", clave).empty(); });
      return true;
    } catch (const platform::Error& e) {
      if (!ValorCampo(alumnos, "TESTAlumno", "IdTest", "IdTest = " + valores[0]).empty()) continue;
      if (!motor::NuncaPasara(e)) break;
      motor::Omite("test_realizados", std::to_string(id_cloud), e);
      return false;
    }
  }
  throw platform::Error(platform::kErrUserDefined, "bajar_test",
                        "No se pudo guardar en TESTAlumno el test " + std::to_string(id_cloud) +
                            " de la nube; queda para el pr" + platform::os::Ansi("ó") +
                            "ximo ciclo");
}

// Takes out what was written of a test that could not be stored whole (its questions, when some
// went in, then its row), by their keys, as no transaction can on MyISAM; then ends the run with
// `causa`, the cloud row left for the next one. When the questions cannot be taken out, the test
// row stays too, so that its IdTest is not given to a later test that would adopt them.
[[noreturn]] void Retira(Connection& alumnos, const std::vector<std::string>& valores,
                         bool con_preguntas, int32_t id_cloud, const platform::Error& causa) {
  const std::string id = std::to_string(id_cloud);
  // A statement that meets a lost link runs once more on a reopened connection: a DELETE that ran
  // the first time finds nothing to do the second.
  auto ejecuta = [&](const std::string& sql) {
    try {
      alumnos.Execute(sql);
    } catch (const platform::Error& e) {
      if (e.Number() != platform::kErrProviderFailure) throw;
      alumnos.Close();
      alumnos.Open();
      alumnos.Execute(sql);
    }
  };
  try {
    if (con_preguntas)
      ejecuta("DELETE FROM TESTAlumnoHistorico WHERE " + PreguntasDe(valores[0], valores));
    ejecuta("DELETE FROM TESTAlumno WHERE " + ClaveTest(valores));
  } catch (const platform::Error& e) {
    RegistroCiclo.Escribe("bajar_test: el test " + id + " de la nube queda a medias con IdTest " +
                          valores[0] + " (" + Causa(e) + ")");
  }
  throw platform::Error(platform::kErrUserDefined, "bajar_test",
                        "No se pudo guardar entero el test " + id + " de la nube (" + Causa(causa) +
                            "); queda para el pr" + platform::os::Ansi("ó") + "ximo ciclo");
}

// The questions go in under the test's IdTest. One that the server refuses for its own data is
// skipped with its line; any other failure leaves none of the test at the school (Retira). After
// a lost link the rows of the test are counted before a question is written again.
void GuardaPreguntas(Connection& alumnos, TestBajado& test) {
  const std::string& id_test = test.valores[0];
  const std::string de_este_test = PreguntasDe(id_test, test.valores);
  long escritas = 0;
  for (PreguntaBajada& pregunta : test.preguntas) {
    pregunta.valores[0] = id_test;
    try {
      Programa.EntreRegistros();  // a stop here takes the test out (Retira): whole or not at all
      InsertaUnaVez("TESTAlumnoHistorico", kColumnasPregunta, pregunta.valores, alumnos, [&] {
        return std::stol(ValorCampo(alumnos, "TESTAlumnoHistorico", "COUNT(*)", de_este_test)) >
               escritas;
      });
      ++escritas;
    } catch (const platform::Error& e) {
      if (!motor::NuncaPasara(e)) Retira(alumnos, test.valores, escritas > 0, test.id, e);
      motor::Omite("test_realizados_cuestiones", pregunta.id, e);
    }
    DoEvents();
  }
}

}  // namespace

void clsCloud::bajar_test() {
  // A test stored at school whose cloud mark was not confirmed is noted: its mark is sent again
  // first, and until it is taken the test is not stored a second time.
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Nube);
  if (envios.SinRespuesta()) return;
  motor::DiarioEnvios& diario = envios.Diario();
  std::vector<std::string> por_marcar;
  for (const motor::EnvioEnCurso& e : diario.Pendientes(motor::clase::kBajadaTest))
    por_marcar.push_back(e.registro);

  clsConexion descriptor_alumnos, descriptor_banco;
  Connection alumnos, banco;
  DoEvents();

  const RespuestaRemota r = ConsultaRemota(
      "SELECT t.* FROM test_realizados t WHERE sincronizado = 0 AND "
      "t.id_autoescuela = " +
          std::to_string(Programa.IdAutoescuela),
      "test_realizados");
  if (!r.entregada || !r.respuesta || !r.respuesta->EsLista()) return;
  const ListaJson& tests = r.respuesta->Lista();
  motor::AbreAlumnos(descriptor_alumnos, alumnos);

  for (const ValorJson& fila : tests) {
    Programa.EntreRegistros();
    if (const std::string motivo = motor::FilaMalFormada(fila); !motivo.empty()) {
      motor::Omite("test_realizados", fila.EsObjeto() ? IdLeido(fila) : "", motivo);
      continue;
    }
    const ObjetoJson& t = fila.Objeto();
    TestBajado test;
    try {
      // The cloud row's key: its questions are selected and it is marked received by it.
      const std::optional<int32_t> id = motor::IdDescargado(t.Item("id"));
      if (!id) {
        motor::Omite("test_realizados", "", "fila sin id");
        continue;
      }
      test.id = *id;
      LeeTest(t, alumnos, test);
    } catch (const platform::Error& e) {
      if (!motor::NoConvierte(e)) throw;
      // The id as it came: it may be the very member that does not read.
      motor::Omite("test_realizados", motor::IdLeido(t.Item("id")), e.Description());
      continue;
    }
    const std::string id = std::to_string(test.id);
    if (std::find(por_marcar.begin(), por_marcar.end(), id) != por_marcar.end()) continue;

    // The questions come before anything is written: a test whose questions did not arrive is
    // left whole in the cloud for the next run, and never stored without them.
    const RespuestaRemota q =
        ConsultaRemota("SELECT * FROM test_realizados_cuestiones WHERE id_realizado = " + id,
                       "test_realizados", id);
    if (!q.entregada || !q.respuesta || !q.respuesta->EsLista()) {
      RegistroCiclo.Escribe("bajar_test: sin respuesta a las preguntas del test " + id +
                            "; queda para el pr" + platform::os::Ansi("ó") + "ximo ciclo");
      if (q.SinRespuesta()) break;  // the service is not there: the tests after it wait too
      continue;
    }
    motor::AbreBancoTest(descriptor_banco, banco);
    bool completa = false;
    try {
      completa = LeePreguntas(q.respuesta->Lista(), banco, test);
    } catch (const platform::Error&) {
      descriptor_banco.CierraConexion(banco);
      throw;
    }
    descriptor_banco.CierraConexion(banco);
    if (!completa) continue;
    // Noted before anything is written: a stop or a kill while the test is being stored at school
    // takes it out again; once stored, only its mark is sent again.
    const std::string marca = "UPDATE test_realizados SET sincronizado = 1 WHERE id = " + id;
    std::vector<std::string> datos = {marca};
    const std::vector<std::string> retirada = RetiradaPorValores(test.valores);
    datos.insert(datos.end(), retirada.begin(), retirada.end());
    const int64_t nota = diario.Anota(motor::clase::kBajadaTest, "test_realizados", id, datos, 0);
    if (!GuardaTest(alumnos, test.valores, test.id)) {
      diario.Termina(nota);
      continue;
    }
    GuardaPreguntas(alumnos, test);
    diario.Avanza(nota, 1);

    if (!ConsultaRemota(marca, "test_realizados", id).entregada)
      throw platform::Error(platform::kErrUserDefined, "bajar_test",
                            "El servicio web no confirm" + platform::os::Ansi("ó") +
                                " la marca del test " + id + " de la nube");
    diario.Termina(nota);
    DoEvents();
  }
  descriptor_alumnos.CierraConexion(alumnos);
}
