// Which program the common routines are linked into. The synchroniser and the two updaters share
// these routines, but a few of them behave differently in the updaters' build (the closing of a
// recordset, the title of a message, the hour 24); each program says which it is once, at start.
#pragma once

enum class ProgramVariant {
  Synchroniser,  // Nubalink
  Updater,       // Nubapatch, Docenpatch and the classroom library they carry
};

ProgramVariant CurrentProgramVariant();
void SetProgramVariant(ProgramVariant variant);
