// Display modes of the default display: the sizes it offers and a switch to one of them. The
// system's backend is XRandR where an X display is reachable; without one the display offers no
// mode. Tests install a backend of their own for what a real X server cannot switch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::os {

struct DisplayMode {
  int32_t width = 0;
  int32_t height = 0;
  int16_t bits = 0;  // bits per pixel
};

class Display {
 public:
  virtual ~Display() = default;
  // The modes in the order the system enumerates them, one entry per refresh rate (a size offered
  // at 60 and 75 Hz comes twice); empty when there is no display.
  virtual std::vector<DisplayMode> Modes() = 0;
  // Switches the display, for this session only, to a listed mode of mode.width x mode.height
  // and, when `change_bits`, of mode.bits bits. False when the system refuses or has no such mode.
  virtual bool ChangeMode(const DisplayMode& mode, bool change_bits) = 0;
};

// The display the programs use: the one installed by SetDefaultDisplay, else XRandR on the display
// named by $DISPLAY (opened afresh on every call, so a display that comes or goes is seen).
Display& DefaultDisplay();
void SetDefaultDisplay(Display* display);  // nullptr restores the system's display

// XRandR on the X display `name` ("" for $DISPLAY). A display that cannot be opened lists no mode
// and refuses every change.
std::unique_ptr<Display> XRandrDisplay(std::string name = "");

}  // namespace platform::os
