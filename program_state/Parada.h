// The error that a stop request raises between two records: the loop in hand ends before its next
// record, the tick ends the way its normal end does, and the program's unload follows from the top
// of the event loop.
#pragma once

#include "platform/Error.h"

class Parada : public platform::Error {
 public:
  Parada();
};
