// The tests taken in the classroom on the maker's bank go up to the cloud (test_realizados and its
// questions), with the upload's own log LOGS/UP__Log; and the test cycle that runs the download
// first and this upload after it.
#include <filesystem>
#include <limits>
#include <optional>

#include "common/Formularios.h"
#include "common/Registro.h"
#include "common/RegistroResultadosSubida.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/Encoding.h"
#include "platform/os/Files.h"
#include "platform/ui/EventLoop.h"
#include "program_state/Globales.h"
#include "sync_engine/ConvencionesMotor.h"
#include "sync_engine/EnvioRegistro.h"
#include "sync_engine/SinSecretos.h"
#include "sync_engine/clsCloud.h"

using platform::db::Value;

using platform::ui::DoEvents;

namespace {

// LOGS/UP__Log while an upload runs: the upload's own lines, and what the JSON reader writes into
// it, secrets masked.
class RegistroArchivoSubida : public RegistroSubidaTest {
 public:
  void Escribe(std::string_view bytes) override { archivo.EscribeTexto(motor::SinSecretos(bytes)); }
  Registro archivo;
};

RegistroArchivoSubida registro_subida;

// Closes the log on every way out of the upload, errors included.
struct CierraRegistroSubida {
  CierraRegistroSubida() = default;
  CierraRegistroSubida(const CierraRegistroSubida&) = delete;
  CierraRegistroSubida& operator=(const CierraRegistroSubida&) = delete;
  ~CierraRegistroSubida() {
    RegistroSubidaTest::Cierra();
    registro_subida.archivo.Cierra();
  }
};

[[noreturn]] void SinConfirmar(const std::string& que, const std::string& id) {
  throw platform::Error(platform::kErrUserDefined, "subir_test",
                        "El servicio web no confirm" + platform::os::Ansi("ó ") + que +
                            " (TESTAlumno id " + id + "); el test queda por enviar");
}

[[noreturn]] void NoConvertible(const std::string& campo, const std::string& valor,
                                long numero = platform::kErrTypeMismatch) {
  throw platform::Error(numero, "subir_test", campo + " '" + valor + "' no se puede enviar");
}

// Seconds spent from "mm:ss"; Null, empty or 0 count as a minute. Only the first two pieces
// between colons count, so a longer text ("mm:ss:cc") still gives its minutes and seconds. The
// sum is taken in 64 bits: one that does not fit the 32-bit column is an overflow, never a
// wrapped number.
int32_t SegundosInvertidos(const Value& tiempo) {
  const std::string texto = Recorta(tiempo.ToTextOrEmpty());
  if (texto.empty() || texto == "0") return 60;
  const size_t dos_puntos = texto.find(':');
  if (dos_puntos == std::string::npos) NoConvertible("TiempoInvertido", texto);
  const size_t fin_segundos = texto.find(':', dos_puntos + 1);
  const Value minutos = Value::Text(texto.substr(0, dos_puntos));
  const Value segundos = Value::Text(texto.substr(
      dos_puntos + 1,
      fin_segundos == std::string::npos ? std::string::npos : fin_segundos - dos_puntos - 1));
  if (!minutos.IsNumeric() || !segundos.IsNumeric()) NoConvertible("TiempoInvertido", texto);
  const int64_t total = int64_t{minutos.ToInt32()} * 60 + segundos.ToInt32();
  if (total < std::numeric_limits<int32_t>::min() || total > std::numeric_limits<int32_t>::max())
    NoConvertible("TiempoInvertido", texto, platform::kErrOverflow);
  return static_cast<int32_t>(total);
}

// The cloud's post number of a classroom post code.
int Equipo(const Value& puesto) {
  if (!puesto.IsNumeric()) return 1;
  switch (puesto.ToInt32()) {
    case 3306:
      return 2;
    case 2306:
      return 3;
    case 4306:
      return 4;
    default:
      return 1;
  }
}

// A count of the test: its number for the pass rule (Null counts 0) and its statement text.
int64_t Cuenta(const Value& v) { return motor::EnteroSQL(v) == "NULL" ? 0 : v.ToInt64(); }

// The columns of a test row, in the order of the INSERT.
constexpr const char* kColumnasTest[] = {
    "id_test",        "fecha",  "tiempo",       "modalidad",  "categoria", "permiso",
    "aciertos",       "fallos", "nocontestada", "id_usuario", "resultado", "id_autoescuela_test",
    "id_autoescuela", "equipo", "sincronizado"};

// The test row's values, one per column of kColumnasTest. Raises what can never go through.
struct FilaTest {
  std::vector<std::string> valores;

  const std::string& NumeroTest() const { return valores[0]; }  // also the read-back's key
  std::string Insercion() const {
    std::string columnas, lista;
    for (size_t i = 0; i < valores.size(); ++i) {
      columnas += std::string(i ? "," : "") + kColumnasTest[i];
      lista += (i ? "," : "") + valores[i];
    }
    return "INSERT INTO test_realizados(" + columnas + ") VALUES(" + lista + ")";
  }
  // The statements that take out of the cloud the rows of these very values, questions first:
  // the copies of this test that an upload which did not end whole may have left.
  std::vector<std::string> Retirada() const {
    std::string donde;
    for (size_t i = 0; i < valores.size(); ++i)
      donde += std::string(i ? " AND " : " WHERE ") + kColumnasTest[i] + " <=> " + valores[i];
    return {
        "DELETE FROM test_realizados_cuestiones WHERE id_realizado IN (SELECT id FROM "
        "test_realizados" +
            donde + ")",
        "DELETE FROM test_realizados" + donde};
  }
};

FilaTest ValoresTest(const Recordset& rs, int32_t usuario) {
  const Value& numero = rs.Fields("NumeroTest");
  if (motor::EnteroSQL(numero) == "NULL") NoConvertible("NumeroTest", "");
  std::string hora = rs.Fields("Hora").ToTextOrEmpty();
  const std::string fecha =
      Cloud.convierteFechaHora(rs.Fields("Fecha").ToInt16(), HoraASegundos(hora));
  const Value &aciertos = rs.Fields("Aciertos"), &fallos = rs.Fields("Fallos"),
              &no_contestada = rs.Fields("NoContestada");
  const int64_t total = Cuenta(aciertos) + Cuenta(fallos) + Cuenta(no_contestada);
  // Passed with at most one wrong answer in ten.
  const bool aprobado = Cuenta(fallos) * 10 <= total;
  FilaTest f;
  f.valores = {motor::EnteroSQL(numero),
               TextoSQL(fecha),
               std::to_string(SegundosInvertidos(rs.Fields("TiempoInvertido"))),
               rs.Fields("Modalidad").ToTextOrEmpty() == "Examen" ? "2" : "1",
               rs.Fields("Categoria").ToTextOrEmpty() == "Docen" ? "0" : "1",
               motor::Texto(rs.Fields("Permiso")),
               motor::EnteroSQL(aciertos),
               motor::EnteroSQL(fallos),
               motor::EnteroSQL(no_contestada),
               std::to_string(usuario),
               aprobado ? "1" : "0",
               "0",
               std::to_string(Programa.IdAutoescuela),
               std::to_string(Equipo(rs.Fields("Puesto"))),
               "1"};
  return f;
}

// One question's tuple without its first member, the cloud id of the test: ",id_pregunta,
// resultado,respuesta,id_subtema)".
std::string TrasIdRealizado(const Recordset& pregunta, Connection& banco) {
  const std::string resultado = pregunta.Fields("Resultado").ToTextOrEmpty();
  const std::string id_cuestion = motor::EnteroSQL(pregunta.Fields("IdCuestion"));
  std::string respuesta = TextoSQL(resultado);
  if (resultado == "2") {
    // A wrong answer: a letter that is not the right one. Without the question in the bank the
    // right answer is unknown, and 'A' stands for it.
    const std::string solucion =
        id_cuestion == "NULL"
            ? ""
            : ValorCampo(banco, "PreguntasComun", "solucion", "IdCuestion = " + id_cuestion);
    respuesta = solucion == "A" ? "'B'" : "'A'";
  }
  return "," + id_cuestion + "," + (resultado == "1" ? "1" : "0") + "," + respuesta + "," +
         motor::EnteroSQL(pregunta.Fields("Apartado")) + ")";
}

// The cloud user of this school that the student is; 0 when there is none. Only a delivered empty
// list says the user does not exist: a lookup that got no list back ends the upload with the test
// left unsent. A first row that is no object, or whose id is Null, missing or of the wrong kind,
// is a cloud row that can never go through: nothing, with the test's line, and the test waits
// unsent while the upload goes on with the next one.
std::optional<int32_t> UsuarioCloud(clsCloud& cloud, Connection& alumnos, const Recordset& test,
                                    const std::string& id) {
  Recordset rs;
  rs.Open("SELECT id FROM AlumnosQV WHERE DNI = " + motor::Texto(test.Fields("DNI")), alumnos);
  std::string local = rs.EOF() ? "0" : motor::EnteroSQL(rs.Fields("id"));
  CierraRecordset(rs);
  if (local == "NULL") local = "0";
  const RespuestaRemota r = cloud.ConsultaRemota(
      "SELECT id FROM usuarios WHERE id = " + local +
          " AND id_autoescuela = " + std::to_string(Programa.IdAutoescuela) + " ORDER BY id DESC",
      "usuarios", local);
  if (!r.entregada || !r.respuesta || !r.respuesta->EsLista())
    SinConfirmar("si el alumno es usuario de la autoescuela", id);
  const ListaJson& filas = r.respuesta->Lista();
  if (filas.Count() == 0) return 0;
  const std::string motivo = "el usuario " + local + " de la nube ";
  const ValorJson& fila = filas.Item(1);
  if (const std::string mal = motor::FilaMalFormada(fila); !mal.empty()) {
    motor::Omite("TESTAlumno", id, "el usuario " + local + ": " + mal);
    return std::nullopt;
  }
  try {
    if (const std::optional<int32_t> usuario = motor::Id32(fila.Objeto().Item("id")))
      return *usuario;
    motor::Omite("TESTAlumno", id, motivo + "no tiene id");
  } catch (const platform::Error& e) {
    if (!motor::NoConvierte(e)) throw;
    motor::Omite("TESTAlumno", id,
                 motivo + "tiene el id " + motor::IdLeido(fila.Objeto().Item("id")) + " (" +
                     e.Description() + ")");
  }
  return std::nullopt;
}

}  // namespace

// A statement of the download with no reply at all ends the whole operation: the upload would
// wait for the same hung service.
void clsCloud::sincronizar_test() {
  OlvidaUltima();
  bajar_test();
  if (!SinRespuesta()) subir_test();
}

std::string clsCloud::convierteFechaHora(int16_t fecha, int32_t hora) {
  const std::string dia = FechaDesdeDias(std::to_string(fecha));  // dd/mm/yyyy
  return dia.substr(6, 4) + "-" + dia.substr(3, 2) + "-" + dia.substr(0, 2) + " " +
         SegundosAHora(hora);
}

void clsCloud::subir_test() {
  RegistroSubidaTest::Cierra();  // a log left open is closed first
  registro_subida.archivo.Cierra();
  const std::string carpeta = platform::os::ProgramFolder() + "/LOGS";
  platform::os::MakeFolder(carpeta);  // a LOGS that is a link is refused, never written through
  CierraRegistroSubida cierre;
  registro_subida.archivo.Abre(carpeta + "/UP__Log");
  RegistroSubidaTest::Abre(registro_subida);
  Registro& log = registro_subida.archivo;

  // A test reaches the cloud whole or is taken out again: what an upload that did not end whole
  // left there (noted in envios_en_curso, so that neither a stop nor a kill forgets it) goes
  // before any test is sent, so that a test sent again is never doubled.
  motor::EnviosDeOperacion envios(*this, motor::Ciclo::Nube);
  motor::DiarioEnvios& diario = envios.Diario();
  for (const motor::EnvioEnCurso& e : diario.Pendientes(motor::clase::kSubidaTest))
    SinConfirmar("el borrado de la fila del test", e.registro);

  clsConexion descriptor_alumnos, descriptor_banco;
  Connection alumnos, banco;
  motor::AbreAlumnos(descriptor_alumnos, alumnos);
  DoEvents();

  Recordset rs;
  rs.Open(
      "SELECT * FROM TESTAlumno WHERE Categoria = 'Docen' AND sincro_android = 0 ORDER BY DNI, "
      "Id",
      alumnos);
  for (; !rs.EOF(); rs.MoveNext()) {
    Programa.EntreRegistros();
    const std::string id = motor::EnteroSQL(rs.Fields("id"));
    const std::optional<int32_t> cloud_usuario = UsuarioCloud(*this, alumnos, rs, id);
    if (!cloud_usuario) continue;  // logged: the test waits unsent
    const int32_t usuario = *cloud_usuario;
    log.Escribe("subir_test: " + std::to_string(usuario));
    if (usuario > 0) {
      // Every value, questions included, is read before anything is sent, so that a row that
      // can never go through leaves no half-sent test in the cloud.
      FilaTest fila;
      std::vector<std::string> preguntas;
      motor::AbreBancoTest(descriptor_banco, banco);
      Recordset historico;
      try {
        fila = ValoresTest(rs, usuario);
        if (Consulta(historico, alumnos, "TESTAlumnoHistorico",
                     "IdTest = " + motor::EnteroSQL(rs.Fields("IdTest")), "", "IdCuestion")) {
          for (; !historico.EOF(); historico.MoveNext()) {
            preguntas.push_back(TrasIdRealizado(historico, banco));
            DoEvents();
          }
        }
      } catch (const platform::Error& e) {
        if (!motor::NoConvierte(e)) throw;
        descriptor_banco.CierraConexion(banco);
        motor::Omite("TESTAlumno", id, e.Description());
        continue;
      }
      CierraRecordset(historico);

      // From the test row on, a test whose upload does not end whole is taken out of the cloud
      // again, found by its very values: at once when the service answered, by the next upload
      // when it did not. The note is written before the row goes, and goes once the classroom
      // row is marked sent.
      const std::string id_usuario = std::to_string(usuario);
      const std::vector<std::string> retirada = fila.Retirada();
      std::vector<std::string> datos = {"SELECT COUNT(*) FROM TESTAlumno WHERE id = " + id +
                                        " AND sincro_android = 1"};
      datos.insert(datos.end(), retirada.begin(), retirada.end());
      const int64_t nota = diario.Anota(motor::clase::kSubidaTest, "TESTAlumno", id, datos);
      // True once the cloud holds no row of the test: its note then goes. After no reply at
      // all nothing more is sent now; the next upload sends the removal first.
      auto RetiraTest = [&](const RespuestaRemota& causa) {
        if (causa.SinRespuesta()) return false;
        for (const std::string& borrado : retirada)
          if (!ConsultaRemota(borrado, "TESTAlumno", id).entregada) return false;
        diario.Termina(nota);
        return true;
      };
      const RespuestaRemota insertada = ConsultaRemota(fila.Insercion(), "TESTAlumno", id);
      // Too large for the service, the test can never go up: skipped with its line, unsent.
      if (insertada.DemasiadoGrande()) {
        diario.Termina(nota);
        descriptor_banco.CierraConexion(banco);
        continue;
      }
      if (!insertada.entregada) {
        RetiraTest(insertada);
        SinConfirmar("la fila del test", id);
      }
      // The newest row of these values is the one just inserted: the insert was delivered.
      const RespuestaRemota leida = ConsultaRemota(
          "SELECT id FROM test_realizados WHERE id_autoescuela = " +
              std::to_string(Programa.IdAutoescuela) + " AND id_usuario = " + id_usuario +
              " AND id_test = " + fila.NumeroTest() + " ORDER BY id DESC",
          "TESTAlumno", id);
      if (!leida.entregada || !leida.respuesta || !leida.respuesta->EsLista() ||
          leida.respuesta->Lista().Count() == 0) {
        RetiraTest(leida);
        SinConfirmar("el id de la fila del test", id);
      }
      // A first row that is malformed, or whose id is no number above 0, is a cloud row that can
      // never go through: the test is taken out again and waits unsent, with its line.
      std::optional<int32_t> realizado;
      std::string motivo = "el id le" + platform::os::Ansi("í") + "do de la nube ";
      const ValorJson& primera = leida.respuesta->Lista().Item(1);
      try {
        if (const std::string mal = motor::FilaMalFormada(primera); !mal.empty())
          motivo += "(" + mal + ")";
        else if (!(realizado = motor::IdDescargado(primera.Objeto().Item("id"))))
          motivo += "falta";
      } catch (const platform::Error& e) {
        if (!motor::NoConvierte(e)) throw;
        motivo += motor::IdLeido(primera.Objeto().Item("id")) + " (" + e.Description() + ")";
      }
      if (!realizado) {
        descriptor_banco.CierraConexion(banco);
        if (!RetiraTest(leida)) SinConfirmar("el borrado de la fila del test", id);
        motor::Omite("TESTAlumno", id, motivo);
        continue;
      }

      log.Escribe("Ref 12: IdTest = " + fila.NumeroTest());
      if (!preguntas.empty()) {
        std::string tuplas;
        const std::string prefijo = "(" + std::to_string(*realizado);
        tuplas.reserve(preguntas.size() * (prefijo.size() + preguntas.front().size() + 1));
        for (const std::string& p : preguntas) {
          if (!tuplas.empty()) tuplas += ",";
          tuplas += prefijo;
          tuplas += p;
        }
        const RespuestaRemota cuestiones = ConsultaRemota(
            "INSERT INTO test_realizados_cuestiones(id_realizado,id_pregunta,"
            "resultado,respuesta,id_subtema) VALUES " +
                tuplas,
            "TESTAlumno", id);
        if (!cuestiones.entregada) {
          // The test's row leaves the cloud again, so that no test stays there without its
          // questions.
          descriptor_banco.CierraConexion(banco);
          const bool retirado = RetiraTest(cuestiones);
          // Too large, the questions can never go up: the test is skipped with its line,
          // unsent, and the upload goes on.
          if (cuestiones.DemasiadoGrande() && retirado) continue;
          SinConfirmar(retirado || cuestiones.SinRespuesta() ? "las preguntas del test"
                                                             : "el borrado de la fila del test",
                       id);
        }
      }
      descriptor_banco.CierraConexion(banco);
      log.Escribe("Ref 15: " + id);
      Actualiza(alumnos, "TESTAlumno", "sincro_android = 1", "id = " + id);
      diario.Termina(nota);
      DoEvents();
      continue;
    }
    log.Escribe("Ref 15: " + id);
    Actualiza(alumnos, "TESTAlumno", "sincro_android = 1", "id = " + id);
    DoEvents();
  }
  CierraRecordset(rs);
  descriptor_alumnos.CierraConexion(alumnos);
}
