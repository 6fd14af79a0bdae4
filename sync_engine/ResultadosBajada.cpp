// The tests that the school's students took outside the classroom come down from the cloud into
// TESTAlumno and TESTAlumnoHistorico, and their cloud rows are marked received.
#include <algorithm>
#include <cstdio>

#include "common/Formularios.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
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

// Everything a cloud test becomes in the classroom but its IdTest, read before anything is
// written, so that a value that does not convert skips the test whole.
struct TestBajado {
  int32_t id = 0;
  std::vector<std::string> valores;                 // kColumnasTest's, IdTest's place empty
  std::vector<std::vector<std::string>> preguntas;  // kColumnasPregunta's, IdTest's place empty
};

void LeeTest(const ObjetoJson& t, Connection& alumnos, TestBajado& test) {
  Recordset rs;
  rs.Open("SELECT DNI FROM AlumnosQV WHERE id = " + std::to_string(Entero(t, "id_usuario")),
          alumnos);
  const std::string dni = rs.EOF() ? "''" : Entre(rs.Fields("DNI").ToTextOrEmpty());
  CierraRecordset(rs);

  const std::string fecha = motor::TextoJson(t.Item("fecha"));
  // The date goes through the one check of a downloaded date (error 13 for what is no date), its
  // fraction of a second aside; the classroom's columns are then taken from the text as it came.
  motor::TextoFecha(ValorJson(fecha.substr(0, fecha.find('.'))));
  const size_t blanco = fecha.find(' ');
  const std::string dia = fecha.substr(0, blanco);
  std::string hora = blanco == std::string::npos ? "" : fecha.substr(blanco + 1);
  hora = hora.substr(0, hora.find('.'));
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

void LeePreguntas(const ListaJson& filas, Connection& banco, TestBajado& test) {
  const std::string& dni = test.valores[2];
  for (const ValorJson& f : filas) {
    if (!f.EsObjeto()) continue;
    const ObjetoJson& p = f.Objeto();
    const std::string id_pregunta = std::to_string(Entero(p, "id_pregunta"));
    Recordset subtema;
    const std::string apartado =
        Consulta(subtema, banco, "PreguntasSubtemas", "IdCuestion = " + id_pregunta)
            ? motor::EnteroSQL(subtema.Fields("IdSubtema"))
            : "0";
    CierraRecordset(subtema);
    test.preguntas.push_back(
        {"", dni, id_pregunta, Resultado(p), apartado == "NULL" ? "0" : apartado});
  }
}

// TESTAlumno gets the test under the next free IdTest. Another program may take that number
// between the read and the insert: then a fresh one is tried, a few times. Any other failure, or
// too many, ends the run with the cloud row left for the next one.
int32_t GuardaTest(Connection& alumnos, std::vector<std::string> valores, int32_t id_cloud) {
  for (int intento = 0; intento < kIntentosIdTest; ++intento) {
    const int32_t id_test = MaximoCampo(alumnos, "TESTAlumno", "IdTest") + 1;
    valores[0] = std::to_string(id_test);
    if (Inserta("TESTAlumno", kColumnasTest, valores, alumnos)) return id_test;
    if (ValorCampo(alumnos, "TESTAlumno", "IdTest", "IdTest = " + valores[0]).empty()) break;
  }
  throw platform::Error(platform::kErrUserDefined, "bajar_test",
                        "No se pudo guardar en TESTAlumno el test " + std::to_string(id_cloud) +
                            " de la nube; queda para el pr" + platform::os::Ansi("ó") +
                            "ximo ciclo");
}

}  // namespace

void clsCloud::bajar_test() {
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
    if (!fila.EsObjeto()) continue;
    const ObjetoJson& t = fila.Objeto();
    TestBajado test;
    try {
      const std::optional<int32_t> id = motor::Id32(t.Item("id"));
      if (!id) {
        motor::Omite("test_realizados", "", "fila sin id");
        continue;
      }
      test.id = *id;
      LeeTest(t, alumnos, test);
    } catch (const platform::Error& e) {
      if (!motor::NoConvierte(e)) throw;
      motor::Omite("test_realizados", motor::TextoJson(t.Item("id")), e.Description());
      continue;
    }
    const std::string id = std::to_string(test.id);

    // The questions come before anything is written: a test whose questions did not arrive is
    // left whole in the cloud for the next run, and never stored without them.
    const RespuestaRemota q =
        ConsultaRemota("SELECT * FROM test_realizados_cuestiones WHERE id_realizado = " + id,
                       "test_realizados", id);
    if (!q.entregada || !q.respuesta || !q.respuesta->EsLista()) {
      RegistroCiclo.Escribe("bajar_test: sin respuesta a las preguntas del test " + id +
                            "; queda para el pr" + platform::os::Ansi("ó") + "ximo ciclo");
      continue;
    }
    motor::AbreBancoTest(descriptor_banco, banco);
    try {
      LeePreguntas(q.respuesta->Lista(), banco, test);
    } catch (const platform::Error& e) {
      descriptor_banco.CierraConexion(banco);
      if (!motor::NoConvierte(e)) throw;
      motor::Omite("test_realizados", id, e.Description());
      continue;
    }

    const std::string id_test = std::to_string(GuardaTest(alumnos, test.valores, test.id));
    for (auto& pregunta : test.preguntas) {
      pregunta[0] = id_test;
      Inserta("TESTAlumnoHistorico", kColumnasPregunta, pregunta, alumnos);
      DoEvents();
    }
    descriptor_banco.CierraConexion(banco);

    if (!ConsultaRemota("UPDATE test_realizados SET sincronizado = 1 WHERE id = " + id,
                        "test_realizados", id)
             .entregada)
      throw platform::Error(platform::kErrUserDefined, "bajar_test",
                            "El servicio web no confirm" + platform::os::Ansi("ó") +
                                " la marca del test " + id + " de la nube");
    DoEvents();
  }
  descriptor_alumnos.CierraConexion(alumnos);
}
