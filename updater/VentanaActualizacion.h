// The window layout that both updaters share, Actualizacion: a panel with the label "Estado de la
// descarga actual" and a progress bar, the one-time first activation, the single running instance
// and the start of the program's main. Each updater adds its own routine.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Form.h"

class VentanaActualizacion : public platform::ui::Form {
 public:
  platform::ui::PictureBox frmBarra;  // the panel that holds the label and the bar
  platform::ui::Label lblDescargaActual;
  platform::ui::ProgressBar BarraActualizacion;
  bool Activado = false;

 protected:
  explicit VentanaActualizacion(bool panel_visible);

  // First the program folder: one that others could change (platform::os::CheckProgramFolder)
  // ends the program with the critical message naming it, and nothing is started from it.
  // Ends the program at once, silently, when another `programa` runs from the program folder;
  // otherwise holds the lock until the program ends (a program it starts does not inherit it).
  // When the lock cannot be had at all (its file cannot be created on a full disk, say),
  // `sin_bloqueo` gets the reason: it tells, starts the installed program and ends, as for every
  // other set-up fault.
  static void InstanciaUnica(const char* programa,
                             const std::function<void(const std::string&)>& sin_bloqueo);

  // The first activation runs the routine once; later activations do nothing.
  void Form_Activate() override;
  virtual void Rutina() = 0;
};

// An updater's main: the updaters' variant of the common routines and their interactive
// connection policy, then the window shown (its first activation does the work and ends).
int EjecutaActualizador(VentanaActualizacion& ventana);
