// The synchroniser's program-wide objects, alive from first use until the program ends: the
// program state, the database settings record, the string cipher, the classroom connection pair
// and the two log channels.
#pragma once

#include "common/Registro.h"
#include "common/clsConexion.h"
#include "common/clsEncripta.h"
#include "platform/db/Connection.h"
#include "program_state/clsConfiguracionBD.h"
#include "program_state/clsPrograma.h"

// A connection descriptor and the one connection object that it opens.
struct ParConexion {
  clsConexion Descriptor;
  platform::db::Connection Conexion;
};

inline clsPrograma Programa;
inline clsConfiguracionBD ConfiguracionBD;
inline clsEncripta Cifrado;
inline ParConexion ConexionAula;

inline Registro RegistroInicio;  // LOGS/Inicio_Log, open during start-up only
inline Registro RegistroCiclo;   // LOGS/cloud_log, open for the whole run
