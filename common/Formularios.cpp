// Waits that pump events, and time-of-day and day-count conversions.
#include "common/Formularios.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include "common/Imprimible.h"
#include "common/ProgramVariant.h"
#include "common/SQL.h"
#include "platform/Error.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/Clock.h"
#include "platform/ui/EventLoop.h"

namespace ui = platform::ui;
using namespace std::chrono;

namespace {

constexpr int32_t kSegundosDia = 86400;
constexpr year_month_day kOrigen{year{2000}, January, day{1}};

// The text may come from a cloud row and end up in a log line: it is shown as such texts are.
[[noreturn]] void ErrorConversion(const std::string& texto) {
  throw platform::Error(platform::kErrTypeMismatch, "Formularios",
                        "No coinciden los tipos: '" + Imprimible(texto) + "'");
}

bool EsDigito(char c) { return c >= '0' && c <= '9'; }

// Reads 1..max_digits digits at `pos`; advances `pos`.
std::optional<int> LeeNumero(const std::string& s, size_t& pos, size_t max_digits) {
  size_t start = pos;
  int value = 0;
  while (pos < s.size() && EsDigito(s[pos]) && pos - start < max_digits)
    value = value * 10 + (s[pos++] - '0');
  if (pos == start) return std::nullopt;
  return value;
}

// A year written with one or two digits, read by the usual window: 00-29 are 2000-2029 and
// 30-99 are 1930-1999, as the system's date conversion reads them.
int AñoCompleto(int año, size_t digitos) {
  if (digitos > 2) return año;
  return año + (año < 30 ? 2000 : 1900);
}

// A calendar date at `pos`, with "-" or "/" between its fields: year first when the first field
// has three or four digits ("yyyy-mm-dd", "yyyy/mm/dd"), day first otherwise ("dd/mm/yyyy",
// "dd-mm-yyyy", "dd/mm/yy").
std::optional<year_month_day> LeeFecha(const std::string& s, size_t& pos) {
  size_t p = pos;
  auto a = LeeNumero(s, p, 4);
  const size_t digitos_a = p - pos;
  if (!a || p >= s.size()) return std::nullopt;
  const char sep = s[p];
  if (sep != '-' && sep != '/') return std::nullopt;
  ++p;
  auto b = LeeNumero(s, p, 2);
  if (!b || p >= s.size() || s[p] != sep) return std::nullopt;
  ++p;
  const size_t inicio_c = p;
  auto c = LeeNumero(s, p, 4);
  if (!c) return std::nullopt;
  const size_t digitos_c = p - inicio_c;
  year_month_day ymd = digitos_a > 2
                           ? year_month_day{year{*a}, month(*b), day(*c)}
                           : year_month_day{year{AñoCompleto(*c, digitos_c)}, month(*b), day(*a)};
  if (!ymd.ok()) return std::nullopt;
  pos = p;
  return ymd;
}

// A time of day "h:mm[:ss]" at `pos`, as seconds since midnight.
std::optional<int> LeeHora(const std::string& s, size_t& pos) {
  size_t p = pos;
  auto h = LeeNumero(s, p, 2);
  if (!h || p >= s.size() || s[p] != ':') return std::nullopt;
  ++p;
  auto m = LeeNumero(s, p, 2);
  if (!m) return std::nullopt;
  int sec = 0;
  if (p < s.size() && s[p] == ':') {
    ++p;
    auto ss = LeeNumero(s, p, 2);
    if (!ss) return std::nullopt;
    sec = *ss;
  }
  if (*h > 23 || *m > 59 || sec > 59) return std::nullopt;
  pos = p;
  return *h * 3600 + *m * 60 + sec;
}

// The time part, in seconds, of a text that reads wholly as a time, a date, or a date and time
// (blanks around it allowed); nothing otherwise.
std::optional<int> LeeComoHora(const std::string& texto) {
  const std::string s = Recorta(texto);
  if (s.empty()) return std::nullopt;
  size_t pos = 0;
  std::optional<int> segundos;
  if (size_t p = 0; LeeFecha(s, p)) {
    pos = p;
    segundos = 0;
    if (pos < s.size() && s[pos] == ' ') {
      while (pos < s.size() && s[pos] == ' ') ++pos;
      segundos = LeeHora(s, pos);
      if (!segundos) return std::nullopt;
    }
  } else {
    segundos = LeeHora(s, pos);
  }
  if (!segundos || pos != s.size()) return std::nullopt;
  return segundos;
}

std::string DosDigitos(int32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// The original integer conversion of a text piece: digits with blanks around them.
int32_t ComoEntero(const std::string& pieza, const std::string& texto) {
  const auto first = pieza.find_first_not_of(' ');
  if (first == std::string::npos) ErrorConversion(texto);
  size_t pos = first;
  auto n = LeeNumero(pieza, pos, 9);
  if (!n || pieza.find_first_not_of(' ', pos) != std::string::npos) ErrorConversion(texto);
  return *n;
}

}  // namespace

void Espera(int16_t segundos) {
  auto& loop = ui::EventLoop::Instance();
  const int inicio = ui::LocalSecondsOfDay();
  const auto segundo_inicio = floor<seconds>(ui::CurrentClock().Now());
  for (;;) {
    loop.DoEvents();
    // The program is ending: what waits (a retry, a pause between two tries) sees the stop itself
    // and gives up, so no wait holds the end back.
    if (platform::os::StopRequested()) return;
    const int ahora = ui::LocalSecondsOfDay();
    const int avance = ahora - inicio + (ahora < inicio ? kSegundosDia : 0);
    if (avance >= segundos) return;
    // Sleep until the next timer event or the second in which the wait is over; should the local
    // clock have been set back past that moment, look again a little later instead of spinning.
    const auto fin = segundo_inicio + seconds(segundos);
    loop.WaitUntil(std::max<ui::TimePoint>(fin, ui::CurrentClock().Now() + milliseconds(200)));
  }
}

std::string SegundosAHora(int32_t segundos) {
  return SegundosAHora(segundos, CurrentProgramVariant());
}

std::string SegundosAHora(int32_t segundos, ProgramVariant variante) {
  if (segundos < 0) return "00:00:00";
  const int32_t h = segundos / 3600;
  const int32_t m = (segundos % 3600) / 60;
  const int32_t s = segundos % 3600 % 60;
  const bool sincronizador = variante == ProgramVariant::Synchroniser;
  const std::string horas = (h == 24 && sincronizador) ? "00" : DosDigitos(h);
  return horas + ":" + DosDigitos(m) + ":" + DosDigitos(s);
}

int32_t HoraASegundos(std::string& hora) {
  if (!hora.empty() && hora[0] == ':') hora = "00" + hora;
  if (auto s = LeeComoHora(hora)) hora = SegundosAHora(*s);
  if (hora.find('p') != std::string::npos) {
    std::string corta = Recorta(hora.substr(0, 8));
    if (corta.size() == 7) corta = "0" + corta;
    const int32_t tarde = ComoEntero(corta.substr(0, 2), hora) + 12;
    hora = std::to_string(tarde) + corta.substr(std::min<size_t>(2, corta.size()));
  }
  hora = hora.substr(0, 8);
  if (!hora.empty() && hora[0] == ':') hora = "00" + hora;
  if (hora.size() < 5) ErrorConversion(hora);
  const int32_t h = ComoEntero(hora.substr(0, 2), hora);
  const int32_t m = ComoEntero(hora.substr(3, 2), hora);
  const int32_t s = ComoEntero(hora.substr(hora.size() - 2), hora);
  return h * 3600 + m * 60 + s;
}

int32_t DiasDesde2000(const std::string& fecha) {
  const auto first = fecha.find_first_not_of(' ');
  if (first == std::string::npos) ErrorConversion(fecha);
  size_t pos = first;
  auto ymd = LeeFecha(fecha, pos);
  if (!ymd) ErrorConversion(fecha);
  // A time part after the date is accepted and ignored, as long as it reads as one.
  const std::string resto = fecha.substr(pos);
  if (resto.find_first_not_of(' ') != std::string::npos && !LeeComoHora(resto))
    ErrorConversion(fecha);
  return (sys_days(*ymd) - sys_days(kOrigen)).count();
}

std::string FechaDesdeDias(const std::string& dias) {
  const auto first = dias.find_first_not_of(' ');
  if (first == std::string::npos) ErrorConversion(dias);
  size_t pos = first;
  const bool negativo = dias[pos] == '-';
  if (negativo) ++pos;
  auto n = LeeNumero(dias, pos, 7);
  if (!n || dias.find_first_not_of(' ', pos) != std::string::npos) ErrorConversion(dias);
  const year_month_day ymd{sys_days(kOrigen) + days(negativo ? -*n : *n)};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()));
  return buf;
}
