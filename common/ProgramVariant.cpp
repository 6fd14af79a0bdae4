// The program variant the common routines run in.
#include "common/ProgramVariant.h"

namespace {
ProgramVariant variant = ProgramVariant::Synchroniser;
}

ProgramVariant CurrentProgramVariant() { return variant; }
void SetProgramVariant(ProgramVariant v) { variant = v; }
