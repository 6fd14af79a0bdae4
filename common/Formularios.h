// Module Formularios: waiting while the program keeps handling its events, and the time and date
// texts of the school's databases (seconds since midnight, days since 2000-01-01).
#pragma once

#include <cstdint>
#include <string>

#include "common/ProgramVariant.h"

// Waits `segundos` whole seconds of the local clock, handling pending events (timer events run
// nested inside the wait) at least once. The wait lies between segundos - 1 and segundos seconds;
// a stop request of the process (platform/os StopSignal) ends it after that first round.
void Espera(int16_t segundos);

// "hh:mm:ss" for seconds since midnight. The synchroniser writes the hour 24 as "00"; the updaters
// write "24". Negative seconds give "00:00:00".
std::string SegundosAHora(int32_t segundos);
// The same in the routine of `variante`, whatever program runs: the classroom library always
// writes the updaters' text, also when its host program is none of them.
std::string SegundosAHora(int32_t segundos, ProgramVariant variante);

// Seconds since midnight of a time text ("hh:mm:ss", "h:mm:ss", ":mm:ss", a date and time, a
// 12-hour text marked with "p"). Rewrites `hora` in place as the routine normalises it. Raises
// error 13 when no hours, minutes or seconds can be read.
int32_t HoraASegundos(std::string& hora);

// Days from 2000-01-01 to the date in `fecha` ("yyyy-mm-dd" or "dd/mm/yyyy", a time part ignored),
// negative before 2000. Error 13 when it is not a date.
int32_t DiasDesde2000(const std::string& fecha);

// The date `dias` days after 2000-01-01 as "dd/mm/yyyy". Error 13 when `dias` is not a number.
std::string FechaDesdeDias(const std::string& dias);
