// The client of the exam-results web API. No cycle uses it; start-up gives it its host.
#pragma once

#include <string>

class jsonBD {
 public:
  std::string base_url;
};

inline jsonBD ClienteApi;
