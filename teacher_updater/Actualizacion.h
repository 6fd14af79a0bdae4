// Docenpatch's only window, Actualizacion: its first activation moves a checked new teacher
// program from the folder "Download" over the installed one (the former kept as
// "Docentix Profesor.bak", or put back when there is no valid new one), shows ten one-second
// progress steps and starts the teacher program.
#pragma once

#include "common/Ajustes.h"
#include "platform/trust/ExecutableCheck.h"
#include "updater/VentanaActualizacion.h"

class Actualizacion : public VentanaActualizacion {
 public:
  Actualizacion();

  // The role a release of the teacher program is signed for.
  static constexpr std::string_view kRol = platform::trust::kRoleTeacherProgram;

 protected:
  void Form_Load() override;
  void Rutina() override { ActualizaProfesor(); }

 private:
  void ActualizaProfesor();
};

// The teacher updater's settings file and keys.
const EsquemaAjustes& EsquemaActualizadorProfesor();
// Its settings, read by the form's load event.
Ajustes& AjustesActualizadorProfesor();
