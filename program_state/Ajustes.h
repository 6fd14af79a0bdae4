// The synchroniser's settings: its keys and defaults, read once from Nubalink.ini in the program
// folder (or the file named by NUBALINK_SETTINGS).
#pragma once

#include "common/Ajustes.h"

// The synchroniser's settings file and keys.
const EsquemaAjustes& EsquemaSincronizador();

// The program's settings, loaded at start-up before anything reads them.
Ajustes& AjustesPrograma();

// Whether a supervisor runs the program (setting Supervisado, "1" or "0"); raises
// platform::Error (5) for any other value.
bool ProgramaSupervisado();
