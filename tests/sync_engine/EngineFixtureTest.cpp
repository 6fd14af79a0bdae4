// The engine's test fixture itself: the program-wide state it sets reaches the school's servers,
// and whatever one test leaves in that state is gone for the next.
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "program_state/Ajustes.h"
#include "program_state/Globales.h"
#include "sync_engine/clsCloud.h"
#include "tests/support/EngineFixture.h"

using namespace nuba_test;

namespace {

class EngineFixture : public EngineTest {};

}  // namespace

TEST_F(EngineFixture, TheStateReachesTheSchoolsCloudAndLog) {
  Run("Cloud", "INSERT INTO autoescuelas (id, nombre) VALUES (7, 'Uno')");
  const RespuestaRemota r = Cloud.ConsultaRemota("SELECT nombre FROM autoescuelas");
  ASSERT_TRUE(r.entregada);
  ASSERT_TRUE(r.respuesta && r.respuesta->EsLista());
  EXPECT_EQ(r.respuesta->Lista().Item(1).Objeto().Item("nombre").Texto(), "Uno");
  EXPECT_EQ(AjustesPrograma().Valor("BaseDatosCloudOnline"), school().Db("Online"));
  EXPECT_EQ(Cifrado.Desencripta(Cifrado.Encripta("x")), "x");  // the key is set
  RegistroCiclo.Escribe("linea");
  EXPECT_EQ(Log(), "linea\r\n");
}

TEST_F(EngineFixture, ResetLeavesNothingOfTheLastTest) {
  Cloud.tiempo_espera_ms = 1;
  Programa.NoTieneAutoescuela = true;
  ContadorIntentosConexion = 9;
  ResetProgramState();
  EXPECT_EQ(Cloud.base_url, "");
  EXPECT_EQ(Cloud.tiempo_espera_ms, clsCloud().tiempo_espera_ms);
  EXPECT_EQ(Programa.IdAutoescuela, 0);
  EXPECT_FALSE(Programa.NoTieneAutoescuela);
  EXPECT_EQ(ContadorIntentosConexion, 0);
  EXPECT_EQ(ConfiguracionBD.BaseDatosNubalink, "");
  EXPECT_EQ(ConexionAula.Descriptor.Tipo, "");
  EXPECT_FALSE(AjustesPrograma().Cargado());
  EXPECT_FALSE(RegistroCiclo.Abierto());
  EXPECT_THROW(Cifrado.Encripta("x"), platform::Error);  // no key
}
