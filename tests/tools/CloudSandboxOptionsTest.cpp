// The cloud sandbox's command line, run as a real process: --help lists its options, and a
// database it cannot open for want of a password says which environment variable holds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/Program.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestServer.h"

using namespace nuba_test;

namespace {

class CloudSandboxOptions : public ::testing::Test {
 protected:
  int Run(const std::vector<std::string>& arguments) {
    const int status = tool_.Run(arguments);
    output_ = tool_.Output();
    return status;
  }

  ToolUnderTest tool_{NUBA_CLOUD_SANDBOX, "nuba-cloud-sandbox"};
  std::string output_;
};

}  // namespace

TEST_F(CloudSandboxOptions, HelpListsTheOptionsAndThePasswordVariable) {
  for (const char* opcion : {"--help", "-h"}) {
    SCOPED_TRACE(opcion);
    EXPECT_EQ(Run({opcion}), 0) << output_;
    for (const char* dice : {"--database NAME", "--db-server HOST:PORT", "--db-user USER",
                             "--port N", "NUBA_SANDBOX_DB_PASSWORD", "--max-request-line N",
                             "--fault-for TEXT", "--web-server apache|nginx"})
      EXPECT_NE(output_.find(dice), std::string::npos) << dice << "\n" << output_;
  }
}

TEST_F(CloudSandboxOptions, AMissingPasswordIsNamedWithItsVariable) {
  NUBA_REQUIRE_SERVER();
  // The test server's admin account has a password; none is given.
  const std::string guardada = std::getenv("NUBA_SANDBOX_DB_PASSWORD") ?: "";
  unsetenv("NUBA_SANDBOX_DB_PASSWORD");
  const std::string usuario = std::getenv("NUBA_TEST_MYSQL_USER");
  const int estado =
      Run({"--database", "mysql", "--db-server", Server().Address(), "--db-user", usuario});
  if (!guardada.empty()) setenv("NUBA_SANDBOX_DB_PASSWORD", guardada.c_str(), 1);
  EXPECT_EQ(estado, 1) << output_;
  EXPECT_NE(output_.find("cannot open the database"), std::string::npos) << output_;
  EXPECT_NE(output_.find("no password was given: put the password of " + usuario +
                         " in the environment variable NUBA_SANDBOX_DB_PASSWORD"),
            std::string::npos)
      << output_;
}
