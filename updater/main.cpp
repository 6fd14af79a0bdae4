// Nubapatch: the synchroniser's updater, started by Nubalink when another version is published.
// It takes no arguments. Its window is drawn by the terminal front-end when there is a terminal,
// and its texts and progress are logged otherwise.
#include "common/ErrorFinal.h"
#include "updater/Actualizacion.h"

int main() {
  return EjecutaPrograma([] {
    static Actualizacion formulario;
    return EjecutaActualizador(formulario);
  });
}
