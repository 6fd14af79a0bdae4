// The database settings record: the classroom server's database names and its account, set at
// start-up and read by every operation afterwards.
#pragma once

#include <string>

class clsConfiguracionBD {
 public:
  std::string Contraseña;
  std::string usuario;
  std::string BaseDatos;
  std::string BaseDatosNubalink;
  std::string BaseDatosTest;
  std::string BaseDatosAlumnos;
};
