// The synchronisation engine: one program-wide object whose operations move each kind of record
// between the school's databases and the cloud, through the remote-SQL web service, the online
// cloud database and the photo FTP server.
#pragma once

#include <string>

class clsCloud {
 public:
  std::string base_url;  // host of the remote-SQL web service ("host" or "host:port")
  std::string accion;    // path of the service's script

  // The school check of every tick: True when the cloud knows the school.
  bool comprobarBaseDatos();
  // The cloud cycle's operations, in their order.
  void subir_autoescuelas();
  void subir_profesores();
  void bajar_practicas();
  void sincronizar_vehiculos();
  void sincronizar_encuestas();
  void sincronizar_test();
  // The chat cycle's and the user cycle's operations.
  void sincronizar_chats();
  void sincronizar_usuarios();
};

// The engine object of the program.
inline clsCloud Cloud;
