// Waits that pump events, on the manual clock, and the time and day-count conversions.
#include <gtest/gtest.h>

#include <chrono>

#include "common/Formularios.h"
#include "common/ProgramVariant.h"
#include "platform/Error.h"
#include "platform/os/StopSignal.h"
#include "platform/ui/EventLoop.h"
#include "tests/support/Scoped.h"

using namespace nuba_test;
using namespace std::chrono;
namespace ui = platform::ui;

TEST(Espera, CountsAcrossMidnightAndRunsTimerEventsMeanwhile) {
  ScopedManualClock clock(ui::LocalTimePoint(2026, 12, 16, 23, 59, 30));
  int ticks = 0;
  ui::Timer timer("tick", 5000, [&] { ++ticks; });
  timer.SetEnabled(true);
  Espera(60);
  EXPECT_EQ(clock.clock.Now(), ui::LocalTimePoint(2026, 12, 17, 0, 0, 30));
  EXPECT_EQ(ticks, 12);
}

TEST(Espera, StartsCountingFromTheWholeSecond) {
  // Begun 0.7 s into a second, a wait of 2 seconds ends 1.3 s later.
  ScopedManualClock clock(ui::LocalTimePoint(2026, 12, 16, 12, 0, 0) + milliseconds(700));
  const auto start = clock.clock.Now();
  Espera(2);
  EXPECT_EQ(duration_cast<milliseconds>(clock.clock.Now() - start).count(), 1300);
}

TEST(Espera, ZeroOrLessHandlesPendingEventsOnceAndReturns) {
  ScopedManualClock clock(ui::LocalTimePoint(2026, 12, 16, 12, 0, 0));
  int ticks = 0;
  ui::Timer timer("tick", 1000, [&] { ++ticks; });
  timer.SetEnabled(true);
  clock.clock.Advance(milliseconds(1000));
  const auto before = clock.clock.Now();
  for (int16_t s : {0, -5}) {
    Espera(s);
    clock.clock.Advance(milliseconds(1000));
  }
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(clock.clock.Now(), before + seconds(2));
}

// A stop request ends a wait after its first round of events, whether it came before the wait or
// from a timer event inside it: a wait never holds the program's end back.
TEST(Espera, AStopRequestEndsTheWaitAfterItsFirstRoundOfEvents) {
  ScopedManualClock clock(ui::LocalTimePoint(2026, 12, 16, 12, 0, 0));
  int ticks = 0;
  ui::Timer timer("tick", 1000, [&] {
    if (++ticks == 3) platform::os::SetStopRequested(true);
  });
  timer.SetEnabled(true);
  const auto start = clock.clock.Now();
  Espera(60);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.clock.Now(), start + seconds(3));
  Espera(60);  // asked before the wait
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.clock.Now(), start + seconds(3));
  platform::os::SetStopRequested(false);
}

TEST(SegundosAHora, WritesTwoDigitFields) {
  const struct {
    int32_t seconds;
    std::string synchroniser, updater;
  } cases[] = {
      {0, "00:00:00", "00:00:00"},     {45310, "12:35:10", "12:35:10"},
      {86399, "23:59:59", "23:59:59"}, {86400, "00:00:00", "24:00:00"},
      {90000, "25:00:00", "25:00:00"}, {360000, "100:00:00", "100:00:00"},
      {-1, "00:00:00", "00:00:00"},
  };
  for (const auto& c : cases) {
    SetProgramVariant(ProgramVariant::Synchroniser);
    EXPECT_EQ(SegundosAHora(c.seconds), c.synchroniser) << c.seconds;
    SetProgramVariant(ProgramVariant::Updater);
    EXPECT_EQ(SegundosAHora(c.seconds), c.updater) << c.seconds;
  }
  SetProgramVariant(ProgramVariant::Synchroniser);
}

TEST(HoraASegundos, ReadsTheFormsItMeetsAndRewritesTheText) {
  const struct {
    std::string in;
    int32_t seconds;
    std::string rewritten;
  } cases[] = {
      {"16:20:24", 58824, "16:20:24"},
      {" 16:20:24", 58824, "16:20:24"},
      {"9:05:03", 32703, "09:05:03"},
      {":05:00", 300, "00:05:00"},
      {"2026-12-16 10:11:12", 36672, "10:11:12"},
      {"16/12/2026 23:59:59", 86399, "23:59:59"},
      {"03:45:00 p. m.", 56700, "15:45:00"},
      {"3:45:00 p. m.", 56700, "15:45:00"},
      {"00:00:00", 0, "00:00:00"},
      // Hour 24 is no time of day: not rewritten, read field by field.
      {"24:00:00", 86400, "24:00:00"},
  };
  for (const auto& c : cases) {
    std::string hora = c.in;
    EXPECT_EQ(HoraASegundos(hora), c.seconds) << c.in;
    EXPECT_EQ(hora, c.rewritten) << c.in;
  }
}

TEST(HoraASegundos, RaisesAConversionErrorWithoutDigits) {
  for (const std::string bad : {"", "abc", "  :  :  ", "xx:yy:zz"}) {
    std::string hora = bad;
    try {
      HoraASegundos(hora);
      ADD_FAILURE() << "no error for '" << bad << "'";
    } catch (const platform::Error& e) {
      EXPECT_EQ(e.Number(), platform::kErrTypeMismatch);
    }
  }
}

TEST(DayCounts, CountFromTheFirstOfJanuary2000) {
  const struct {
    std::string fecha;
    int32_t dias;
  } cases[] = {
      {"2000-01-01", 0},
      {"1999-12-31", -1},
      {"2001-01-01", 366},
      {"2026-12-14", 9844},
      {"14/12/2026", 9844},
      {"2026-12-14 18:30:00", 9844},
      {"2000-02-29", 59},
      {" 2000-03-01", 60},
      // The other forms of the date conversion: slashes after the year, dashes after the day,
      // and two-digit years read by the window 00-29 (20xx), 30-99 (19xx).
      {"2026/12/14", 9844},
      {"14-12-2026", 9844},
      {"31/12/99", -1},
      {"01/01/00", 0},
      {"14/12/26", 9844},
      {"01-01-29", 10593},
      {"01/01/30", -25567},
      {"1/1/2000", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(DiasDesde2000(c.fecha), c.dias) << c.fecha;

  const struct {
    std::string dias, fecha;
  } back[] = {{"9844", "14/12/2026"},
              {"0", "01/01/2000"},
              {"366", "01/01/2001"},
              {"-1", "31/12/1999"},
              {"59", "29/02/2000"}};
  for (const auto& b : back) EXPECT_EQ(FechaDesdeDias(b.dias), b.fecha) << b.dias;
}

TEST(DayCounts, RaiseAConversionErrorForWhatIsNoDateOrNumber) {
  for (const std::string bad : {"", "ayer", "2026-13-01", "31/02/2026", "2026-12-14 x",
                                "2026/12-14", "31/12/9x", "2026-12-14 24:00:00"})
    EXPECT_THROW(DiasDesde2000(bad), platform::Error) << bad;
  // The text in the error may come from a cloud row and end up in a log line: it is shown
  // printable and cut.
  try {
    DiasDesde2000("x\r\n" + std::string(5000, '9'));
    ADD_FAILURE() << "no error";
  } catch (const platform::Error& e) {
    EXPECT_EQ(e.Description(), "No coinciden los tipos: 'x??" + std::string(37, '9') + "...'");
  }
  for (const std::string bad : {"", "x", "12a"})
    EXPECT_THROW(FechaDesdeDias(bad), platform::Error) << bad;
}
