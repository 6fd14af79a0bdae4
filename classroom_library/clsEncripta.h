// The string cipher as the library carries it: the common cipher with the members for question
// texts. Not the synchroniser's class of the same name.
#pragma once

#include "common/clsEncripta.h"
#include "platform/db/Value.h"

namespace classroom_library {

class clsEncripta : public ::clsEncripta {
 public:
  // Cadena as text, unchanged (a Null raises error 94): stored question texts are not turned back.
  std::string DesencriptaPregunta(const platform::db::Value& Cadena) const;
  // The stored form of a question text: Encripta with this key, then the chunk escaping. A Null
  // raises error 94; with no key it fails as Encripta does.
  std::string EncriptaPregunta(const platform::db::Value& Cadena) const;
  // Rewrites the question bank PreguntasIdioma in the stored form, enciphered by the host's
  // Encriptador, then shows "Terminado". Each question is enciphered once, whatever engine holds
  // the bank and however often the conversion runs: its journal row in PreguntasConvertidas,
  // keyed by the bank's own key values, is written before its texts are rewritten, and a
  // question left pending by a failed run is given those same texts by the next. A question
  // counts as done only while it holds the texts its conversion gave (the row keeps their
  // digest): one loaded again in plain text under its key is converted again. A failure is
  // raised; the questions rewritten before it stay rewritten. A stored form too long for its
  // column is such a failure (the session runs in strict mode): that question keeps its text and
  // its pending journal row, and a later run, once the column is wide enough, gives it those
  // texts. The connection of ConexionPreguntas stays open. An empty table raises error 3021 and
  // changes nothing.
  void ConviertePreguntas();
};

}  // namespace classroom_library
