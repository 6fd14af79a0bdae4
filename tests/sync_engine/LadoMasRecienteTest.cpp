// The newer-side-wins comparison: days before seconds before fractions of a second, numbers not
// texts, the offsets on the local side only and independent of each other, the tie to the local
// side, and times that tell nothing.
#include "sync_engine/LadoMasReciente.h"

#include <gtest/gtest.h>

namespace {

struct Caso {
  const char* nombre;
  const char* local;
  const char* nube;
  motor::DesfaseReloj desfase;
  bool gana_local;
};

const Caso kCasos[] = {
    // Day 9999 against day 10000 (2027-05-18, 2027-05-19): numeric, so the cloud wins.
    {"day 9999 against 10000", "2027-05-18 12:00:00", "2027-05-19 01:00:00", {}, false},
    {"second 9999 against 10000", "2024-05-01 02:46:39", "2024-05-01 02:46:40", {}, false},
    {"equal times tie to local", "2024-05-01 10:00:00", "2024-05-01 10:00:00", {}, true},
    {"a later local day wins whatever the seconds",
     "2024-05-02 00:00:00",
     "2024-05-01 23:59:59",
     {},
     true},
    // 00:10:00 less 3600 s is -3000: the cloud's 300 s is later, and the day does not move.
    {"negative local second keeps its day",
     "2024-05-01 00:10:00",
     "2024-05-01 00:05:00",
     {0, 3600},
     false},
    {"the day offset makes the days equal",
     "2024-05-02 10:00:00",
     "2024-05-01 12:00:00",
     {1, 0},
     false},
    {"the day offset alone, local later",
     "2024-05-02 13:00:00",
     "2024-05-01 12:00:00",
     {1, 0},
     true},
    // 23:00 plus 7200 s is 90000, past the day's end, yet still the local day 2024-05-01.
    {"a second past midnight keeps its day",
     "2024-05-01 23:00:00",
     "2024-05-02 00:30:00",
     {0, -7200},
     false},
    {"offsets do not apply to the cloud",
     "2024-05-01 10:00:00",
     "2024-05-01 10:00:00",
     {0, 1},
     false},
    {"a date alone is midnight", "2024-05-01", "2024-05-01 00:00:00", {}, true},
    {"empty local time: the cloud wins", "", "2024-05-01 00:00:00", {}, false},
    {"empty cloud time: the local side wins", "2024-05-01 00:00:00", "", {}, true},
    {"zero local date: the cloud wins", "0000-00-00 00:00:00", "2001-01-01 00:00:00", {}, false},
    {"cloud time that is no date: the local side wins", "2001-01-01 00:00:00", "mañana", {}, true},
    {"neither has a time: the local side", "", "", {}, true},
    // A fraction of a second is part of the time, on either side.
    {"a cloud fraction past the local second",
     "2025-01-01 10:00:00",
     "2025-01-01 10:00:00.250",
     {},
     false},
    {"a year older, the cloud with a fraction",
     "2024-01-01 10:00:00",
     "2025-01-01 10:00:00.250",
     {},
     false},
    {"a later second beats a fraction", "2025-01-01 10:00:01", "2025-01-01 10:00:00.999", {}, true},
    {"fractions compared as numbers", "2025-01-01 10:00:00.5", "2025-01-01 10:00:00.25", {}, true},
    {"equal fractions tie to local", "2025-01-01 10:00:00.250", "2025-01-01 10:00:00.25", {}, true},
    {"a local fraction past the cloud second",
     "2025-01-01 10:00:00.001",
     "2025-01-01 10:00:00",
     {},
     true},
    {"the offsets leave the fraction",
     "2025-01-02 11:00:00.100",
     "2025-01-01 10:00:00.200",
     {1, 3600},
     false},
    {"a fraction that is no number tells nothing",
     "2025-01-01 10:00:00",
     "2025-01-01 10:00:00.x",
     {},
     true},
};

TEST(LadoMasReciente, DecidesByAdjustedDayThenSecond) {
  for (const Caso& c : kCasos)
    EXPECT_EQ(motor::GanaLocal(c.local, c.nube, c.desfase), c.gana_local) << c.nombre;
}

}  // namespace
