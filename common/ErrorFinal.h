// The outermost level of every program: an error that nothing inside it handled ends the program
// with the critical message, the error's number and text, and a status that says it failed.
#pragma once

#include <functional>

// The exit status of a program that ends on an unhandled error.
constexpr int kSalidaErrorFinal = 1;

// Runs `programa` and returns its exit status; on an error that escapes it, shows the critical
// message and returns kSalidaErrorFinal.
int EjecutaPrograma(const std::function<int()>& programa);
