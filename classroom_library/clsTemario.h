// The syllabus contents for the classroom program: the syllabuses assigned to the current student,
// their topics, sub-topics and slides; the video and audio explanations that belong to them and
// the host's windows that show them; the wrapped media files (a media file behind a 10000-byte
// prefix block) and the slide files brought from the syllabus database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "classroom_library/Anfitrion.h"
#include "platform/db/Value.h"

namespace classroom_library {

// A result array that the caller owns: rows 0 to n, columns 0 to m; row 0 and column 0 stay
// empty. A method with rows to report re-dimensions and fills it; one without leaves it as it was.
using MatrizValores = std::vector<std::vector<platform::db::Value>>;
// A one-dimensional result array, cells 0 to n; cell 0 stays empty.
using ListaValores = std::vector<platform::db::Value>;

class clsTemario {
 public:
  int32_t Tema_IdTEMA = 0;         // for the host's use
  std::string Tema_Descripcion;    // for the host's use
  std::string Encabezado;          // heading of the last syllabus read by TemarioTemas
  int16_t VolumenVideo = 0;        // for the host's use
  bool VideoCargado = false;       // set to False when DesencriptaArchivo starts
  int16_t ContadorArchivo = 0;     // number of the last temporary media file
  std::string VideoVerReferencia;  // local path of the last video or audio obtained for viewing
  int32_t SegundosVideo = 0;       // length in seconds of the last video or audio found

  // The syllabuses assigned to the host's AlumnoActual: 0 without any; 1 with one, whose
  // IdTemario goes to the student's Temario (the array is not touched); otherwise their number,
  // with the array (0 To n, 0 To 2) holding heading and IdTemario.
  int16_t TemariosAsignados(MatrizValores& MatrizTemariosAsignados);
  // Sets Encabezado (kept when the syllabus has no row; a Null heading raises error 94) and fills
  // (0 To n, 0 To 2) with Tema and IdTema in IdOrden order.
  void TemarioTemas(int32_t IdTemario, MatrizValores& MatrizTemas);
  // The sub-topics in force of the topic: (0 To n, 0 To 3) with Subtema, IdSubtema, IdTema.
  void TemarioSubTemas(int32_t IdTema, MatrizValores& MatrizSubtema);
  // The slide numbers of the slide list chosen by the last Lamina_Ver, in IdOrden order.
  void Lamina_Carga(ListaValores& MatrizLaminas);

  // Deletes the temporary media files 1 to ContadorArchivo, every error ignored, and sets the
  // counter back to 0.
  void VideoLamina_Elimina();
  // Shows the video of an item (a question, topic or sub-topic number of at most 14 characters)
  // or of a slide video (its folder name, a backslash and the reference); without a video file,
  // the host's GestorTemarios shows the audio. True when a media reference was found.
  bool Video_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion, bool SoloTema,
                 const std::string& Pregunta = "", const std::string& Respuesta = "",
                 ControlImagen* Fotografia = nullptr);
  // Shows the audio explanation of the item, or says "No dispone de video". True when a media
  // reference was found. Without Fotografia the media window's picture is left as it is.
  bool MP3_Ver(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion, bool SoloTema,
               const std::string& Pregunta = "", const std::string& Respuesta = "",
               ControlImagen* Fotografia = nullptr);
  // Chooses the slide list of Lamina_Carga and shows the slide window. True once it is shown.
  bool Lamina_Ver(int32_t IndiceLamina, int16_t Idioma);

  // Brings a missing video (Tipo "Video", IndiceArchivo its file name) from the classroom
  // server's share, then writes the media of the wrapped file `archivoOrigen` into a fresh
  // temporary file kasedinev N (videos) or kasedinep N (Tipo "Publicidad", adverts) in the
  // program folder, N the new ContadorArchivo; earlier temporary files are deleted. True when the
  // temporary file was written; a source shorter than the prefix block gives an empty one.
  bool DesencriptaArchivo(const std::string& archivoOrigen, const std::string& Tipo,
                          const std::string& IndiceArchivo = "");

  // Shows the slide window and the sub-topic video of item "1" in language 1.
  void Video_Seleccionado(int32_t IdVideo);
  // Shows `Boton` with the Tag "Tipo,,,IdReferencia" when the slide has a linked video, else
  // hides it (its Tag kept).
  void BuscaLaminaVideoAsociado(const platform::db::Value& Lamina, ControlImagen& Boton);

  // Wraps the file `archivoOrigen` into `archivoDestino` (replaced only once complete): the
  // 10000-byte prefix block from the prefix file "ulmo" (zeros where it is missing or short),
  // then the source's bytes. Returns `archivoDestino`.
  std::string EncriptaArchivo(const std::string& archivoOrigen, const std::string& archivoDestino);

  // Brings slide `IndiceLamina` from laminas_qv to RecursosQV/Laminas once; a slide without rows
  // leaves no file.
  void CargaLamina(int32_t IndiceLamina);
  void LimpiaLaminas() {}

 private:
  // The media lookup of Video_Ver and MP3_Ver; `audio` chooses the audio explanation table.
  bool BuscaMedio(const std::string& IndiceVideo, int16_t Idioma, bool Explicacion, bool SoloTema,
                  bool audio);

  int16_t IdiomaLamina = 0;        // language of the current slide list
  int32_t IndiceLaminaActual = 0;  // sub-topic of the current slide list
  std::string ReferenciaMedio;     // media reference found by the last lookup
  bool ExplicacionLamina = false;  // the last slide video found is an explanation video
};

}  // namespace classroom_library
