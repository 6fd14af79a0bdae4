// Text from outside (a cloud row, a server's message) as a log line takes it: printable and cut
// to a bound, so that no value can write a line of its own or flood the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest text from outside that a log line shows of one value.
inline constexpr size_t kLargoImprimible = 40;
// The longest server's or library's message (an error description, which may quote a row's
// values) that a log line shows.
inline constexpr size_t kLargoMensaje = 1000;

// `texto` with each control character (below 0x20, and DEL 0x7F) shown as "?"; beyond `largo`
// characters it is cut there and "..." follows.
std::string Imprimible(std::string_view texto, size_t largo = kLargoImprimible);
