// The listening socket of the tests' own servers: on 127.0.0.1 only, on a free port.
#pragma once

namespace nuba_test {

// A socket listening on a free loopback port (close-on-exec), the port in `port`. Throws
// std::runtime_error when none can be had.
int ListenOnLoopback(int backlog, int& port);

}  // namespace nuba_test
