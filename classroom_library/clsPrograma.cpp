// The library's program settings and the picture fitting.
#include "classroom_library/clsPrograma.h"

#include <cstdlib>

#include "classroom_library/Biblioteca.h"
#include "classroom_library/Resolucion.h"
#include "classroom_library/clsEncripta.h"
#include "common/SQL.h"
#include "platform/db/Recordset.h"
#include "platform/db/Value.h"
#include "platform/os/Encoding.h"

using platform::db::Value;

namespace classroom_library {
namespace {

// Longest wait of the campaign display, in milliseconds.
constexpr int32_t kTiempoCampañaMaximo = 60000;

// The leading number of a text, 0 when there is none: blanks skipped, an optional sign, digits
// with at most one point, and nothing after them ("2.5 s" is 2.5; "1e2" is 1 and "&H10" is 0, as
// neither an exponent nor a base prefix is read).
double NumeroInicial(const std::string& texto) {
  size_t i = texto.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  size_t fin = i;
  if (fin < texto.size() && (texto[fin] == '-' || texto[fin] == '+')) ++fin;
  bool punto = false, cifras = false;
  for (; fin < texto.size(); ++fin) {
    char c = texto[fin];
    if (c >= '0' && c <= '9') {
      cifras = true;
    } else if (c == '.' && !punto) {
      punto = true;
    } else {
      break;
    }
  }
  if (!cifras) return 0;
  return std::strtod(texto.substr(i, fin - i).c_str(), nullptr);
}

// Whether the offered version `ofrecida` is the installed one. A number column's value is a
// number (a DOUBLE's 7.1 is the host's "7.10"), compared as one when the host's text reads as a
// number; a text column's value is compared as text, where "3.10" is not "3.1".
bool MismaVersion(const Value& ofrecida, const std::string& instalada) {
  const bool numero =
      ofrecida.kind() == Value::Kind::Integer || ofrecida.kind() == Value::Kind::Decimal;
  const Value local = Value::Text(instalada);
  if (numero && local.IsNumeric()) return ofrecida.ToDouble() == local.ToDouble();
  return ofrecida.ToText() == instalada;
}

// A whole number as the original's CInt: halves to even, error 6 outside 16 bits.
int16_t Entero16(double numero) { return Value::Decimal(numero).ToInt16(); }

// Places FotoImagen in the box (X, Y, W, H) for a picture of natural size w x h (step 2 and 3 of
// the fitting). A picture without width or height cannot be fitted and is left as it is.
void Ajusta(ControlImagen& foto, float w, float h, int16_t X, int16_t Y, int16_t W, int16_t H) {
  if (w == 0 || h == 0) return;
  if (w > h) {
    foto.SetWidth(W);
    int16_t u = Entero16(static_cast<double>(foto.Width()) * h / w);
    if (H < u) {
      int16_t a = Entero16(static_cast<double>(H) * w / h);
      foto.SetWidth(a);
      foto.SetHeight(H);
      foto.SetLeft(static_cast<float>(X + (W - a) / 2.0));
    } else {
      foto.SetHeight(u);
      foto.SetTop(static_cast<float>(Y + (H - u) / 2.0));
    }
  } else {
    int16_t a = Entero16(static_cast<double>(H) * w / h);
    foto.SetWidth(a);
    foto.SetHeight(H);
    foto.SetLeft(static_cast<float>(X + (W - a) / 2.0));
  }
}

}  // namespace

void clsPrograma::RestablecerResolucion() {
  std::string texto = TextoResolucion();
  int32_t ancho = 0, alto = 0;
  size_t p = texto.find('x');
  if (p != std::string::npos) {
    ancho = Value::Decimal(NumeroInicial(texto.substr(0, p))).ToInt32();
    alto =
        Value::Decimal(NumeroInicial(p + 2 <= texto.size() ? texto.substr(p + 2) : "")).ToInt32();
  }
  CambiaResolucion(ancho, alto, 0, 0);
}

void clsPrograma::CentrarImagen(ControlImagen& FotoImagen, int16_t X, int16_t Y, int16_t W,
                                int16_t H) {
  ControlImagen& referencia = VentanaImagenes().imgCentrar();
  referencia.SetPicture(FotoImagen.Picture());
  FotoImagen.SetLeft(X);
  FotoImagen.SetTop(Y);
  Ajusta(FotoImagen, referencia.Width(), referencia.Height(), X, Y, W, H);
}

void clsPrograma::CopiaLogotipo(ControlImagen& FotoImagen, int16_t X, int16_t Y, int16_t W,
                                int16_t H) {
  ControlImagen& referencia = VentanaImagenes().imgLogotipo();
  FotoImagen.SetLeft(X);
  FotoImagen.SetTop(Y);
  FotoImagen.SetWidth(W);
  FotoImagen.SetHeight(H);
  Ajusta(FotoImagen, referencia.Width(), referencia.Height(), X, Y, W, H);
  FotoImagen.SetPicture(referencia.Picture());
}

void clsPrograma::CargaParametros() {
  ParConexion& par = ConexionAutoescuela();
  par.Abre();
  Recordset rs;
  if (Consulta(rs, par.conexion, "ConfiguraParametros")) {
    // Every value is read and converted first, so that one that fails (a Null, a number out of
    // range, a missing setting) leaves the host's object as it was rather than half loaded.
    const int16_t mostrar = rs.Fields("Mostrar").ToInt16();
    const int32_t tiempo =
        Value::Decimal(NumeroInicial(rs.Fields(platform::os::Ansi("TiempoCampaña")).ToText()) *
                       1000)
            .ToInt32();
    std::string salir = rs.Fields("salirclave").ToTextOrEmpty();
    if (salir.empty()) salir = AjusteBiblioteca("ParametroSalirPredeterminado");
    const std::string idioma = rs.Fields("Idioma").ToTextOrEmpty();
    const Value& ayuda = rs.Fields("PosibilidadAYUDA");

    MostrarCampaña = mostrar;
    ParametroTiempoCampaña = tiempo > kTiempoCampañaMaximo ? kTiempoCampañaMaximo : tiempo;
    ParametroSalir = salir;
    VersionFotos = idioma.empty() ? "0" : idioma;
    if (ayuda.IsNull()) {
      VerAntesAyuda = false;
    } else if (ayuda.IsNumeric() && ayuda.ToDouble() == 0) {
      VerAntesAyuda = false;
    } else if (ayuda.IsNumeric() && ayuda.ToDouble() == 1) {
      VerAntesAyuda = true;
    }
  }
  CierraRecordset(rs);
  if (Consulta(rs, par.conexion, "DatosAutoescuela"))
    ProgramaCliente().NombreAutoescuela =
        Encriptador().Desencripta(rs.Fields("NombreComercial").ToText());
  CierraRecordset(rs);
  par.Cierra();
}

bool clsPrograma::CompruebaVersion() {
  bool resultado = true;
  ParConexion& par = ConexionAutoescuela();
  par.Abre();
  Recordset rs;
  if (Consulta(rs, par.conexion, "ActualizadorProfesor", "Disponible = 0")) {
    const Value& version = rs.Fields("Version");
    if (!version.IsNull() && !MismaVersion(version, ProgramaCliente().Version_QV_Profesor))
      resultado = false;
  }
  CierraRecordset(rs);
  par.Cierra();
  return resultado;
}

bool clsPrograma::CompruebaVersionManualTecnicos() {
  bool resultado = true;
  ParConexion& par = ConexionAutoescuela();
  par.Abre();
  Recordset rs;
  if (Consulta(rs, par.conexion, "Ordenadores",
               "Identificador = " + std::to_string(ProgramaCliente().Identificador),
               "ForzarManual")) {
    const Value& forzar = rs.Fields("ForzarManual");
    if (forzar.IsNumeric() && forzar.ToDouble() == 1) resultado = false;
  }
  CierraRecordset(rs);
  par.Cierra();
  return resultado;
}

}  // namespace classroom_library
