// Docenpatch: the teacher program's updater. It takes no arguments. Its window is drawn by the
// terminal front-end when there is a terminal, and its texts and progress are logged otherwise.
#include "common/ErrorFinal.h"
#include "teacher_updater/Actualizacion.h"

int main() {
  return EjecutaPrograma([] {
    static Actualizacion formulario;
    return EjecutaActualizador(formulario);
  });
}
