// The engine object's operations.
#include "sync_engine/clsCloud.h"

// Operations still to be built move nothing and log nothing.
bool clsCloud::comprobarBaseDatos() { return false; }
void clsCloud::subir_autoescuelas() {}
void clsCloud::subir_profesores() {}
void clsCloud::bajar_practicas() {}
void clsCloud::sincronizar_vehiculos() {}
void clsCloud::sincronizar_encuestas() {}
void clsCloud::sincronizar_test() {}
void clsCloud::sincronizar_chats() {}
void clsCloud::sincronizar_usuarios() {}
