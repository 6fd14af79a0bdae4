// Docenpatch: the teacher program's updater. It takes no arguments. Its window is drawn by the
// terminal front-end when there is a terminal, and its texts and progress are logged otherwise.
#include "teacher_updater/Actualizacion.h"

int main() {
  static Actualizacion formulario;
  return EjecutaActualizador(formulario);
}
