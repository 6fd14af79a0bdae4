// Nubapatch's only window, Actualizacion: its first activation rebuilds the new synchroniser from
// the update database's chunk table, checks it, swaps it in for the installed one (the former kept
// as "Nubalink.bak"), starts the synchroniser and ends the program. The window is plain state; its
// progress bar is drawn by the front-end.
#pragma once

#include "common/Ajustes.h"
#include "common/clsConexion.h"
#include "platform/db/Connection.h"
#include "platform/trust/ExecutableCheck.h"
#include "updater/VentanaActualizacion.h"

class Actualizacion : public VentanaActualizacion {
 public:
  Actualizacion();

  // The role a release of the synchroniser is signed for.
  static constexpr std::string_view kRol = platform::trust::kRoleSynchroniser;

 protected:
  void Form_Load() override;
  void Rutina() override { ActualizaSincronizador(); }

 private:
  void ActualizaSincronizador();
  // Rebuilds `destino` from CloudArchivo and checks it; true when it holds a checked release,
  // rewritten as a new file from the bytes that passed.
  bool DescargaNuevaVersion(const std::string& destino);

  clsConexion Conexion;
  platform::db::Connection conexion_;
};

// The updater's settings file and keys.
const EsquemaAjustes& EsquemaActualizador();
// The updater's settings, read by the form's load event.
Ajustes& AjustesActualizador();
