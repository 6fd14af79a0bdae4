// Display modes through XRandR: the modes of the primary output (or of the first connected one),
// and a switch of its CRTC, growing or shrinking the screen around it.
#include "platform/os/DisplayModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace platform::os {
namespace {

// X reports a refused request through an error handler; the default one ends the program.
bool& XFailed() {
  static bool failed = false;
  return failed;
}
int RecordXError(::Display*, XErrorEvent*) {
  XFailed() = true;
  return 0;
}

// One connection to the X server, with its screen resources and the output whose modes count.
class XSession {
 public:
  explicit XSession(const std::string& name) {
    const char* display_name = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    if (!display_name || !*display_name) return;
    dpy_ = XOpenDisplay(display_name);
    if (!dpy_) return;
    previous_handler_ = XSetErrorHandler(RecordXError);
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(dpy_, &event_base, &error_base)) return;
    root_ = DefaultRootWindow(dpy_);
    resources_ = XRRGetScreenResources(dpy_, root_);
    if (!resources_) return;
    RROutput primary = XRRGetOutputPrimary(dpy_, root_);
    for (int i = 0; i < resources_->noutput && !output_; ++i) {
      XRROutputInfo* info = XRRGetOutputInfo(dpy_, resources_, resources_->outputs[i]);
      if (!info) continue;
      bool chosen = info->connection == RR_Connected &&
                    (resources_->outputs[i] == primary || primary == None);
      if (chosen) {
        output_ = info;
        output_id_ = resources_->outputs[i];
      } else {
        XRRFreeOutputInfo(info);
      }
    }
    if (!output_ && primary != None) {  // a primary output that is not connected: take the first
      for (int i = 0; i < resources_->noutput && !output_; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(dpy_, resources_, resources_->outputs[i]);
        if (info && info->connection == RR_Connected) {
          output_ = info;
          output_id_ = resources_->outputs[i];
        } else if (info) {
          XRRFreeOutputInfo(info);
        }
      }
    }
  }
  ~XSession() {
    if (output_) XRRFreeOutputInfo(output_);
    if (resources_) XRRFreeScreenResources(resources_);
    if (dpy_) {
      XCloseDisplay(dpy_);
      XSetErrorHandler(previous_handler_);
    }
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Usable() const { return output_ != nullptr; }

  // Bits per pixel of the screen's depth (24-bit colour is stored in 32 bits, as Windows counts).
  int16_t Bits() const {
    int depth = DefaultDepth(dpy_, DefaultScreen(dpy_));
    int count = 0;
    int bits = depth;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy_, &count);
    for (int i = 0; i < count; ++i)
      if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
    if (formats) XFree(formats);
    return static_cast<int16_t>(bits);
  }

  const XRRModeInfo* Mode(RRMode id) const {
    for (int i = 0; i < resources_->nmode; ++i)
      if (resources_->modes[i].id == id) return &resources_->modes[i];
    return nullptr;
  }

  std::vector<DisplayMode> Modes() const {
    std::vector<DisplayMode> modes;
    if (!Usable()) return modes;
    int16_t bits = Bits();
    for (int i = 0; i < output_->nmode; ++i)
      if (const XRRModeInfo* mode = Mode(output_->modes[i]))
        modes.push_back(
            {static_cast<int32_t>(mode->width), static_cast<int32_t>(mode->height), bits});
    return modes;
  }

  bool Change(const DisplayMode& wanted, bool change_bits) {
    if (!Usable() || output_->crtc == None) return false;
    // X cannot change the colour depth of a running screen: only the current one is accepted.
    if (change_bits && wanted.bits != Bits()) return false;
    const XRRModeInfo* target = nullptr;
    for (int i = 0; i < output_->nmode && !target; ++i) {
      const XRRModeInfo* mode = Mode(output_->modes[i]);
      if (mode && static_cast<int32_t>(mode->width) == wanted.width &&
          static_cast<int32_t>(mode->height) == wanted.height)
        target = mode;
    }
    if (!target) return false;
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(dpy_, resources_, output_->crtc);
    if (!crtc) return false;
    int screen = DefaultScreen(dpy_);
    int old_width = DisplayWidth(dpy_, screen), old_height = DisplayHeight(dpy_, screen);
    int new_width = static_cast<int>(target->width), new_height = static_cast<int>(target->height);
    // The screen keeps its physical size in millimetres per pixel.
    auto mm = [](int pixels, int old_pixels, int old_mm) {
      return old_pixels > 0 && old_mm > 0 ? pixels * old_mm / old_pixels : pixels;
    };
    int mm_width = mm(new_width, old_width, DisplayWidthMM(dpy_, screen));
    int mm_height = mm(new_height, old_height, DisplayHeightMM(dpy_, screen));
    XFailed() = false;
    bool grow = new_width > old_width || new_height > old_height;
    if (grow) {
      XRRSetScreenSize(dpy_, root_, std::max(new_width, old_width),
                       std::max(new_height, old_height), mm_width, mm_height);
      XSync(dpy_, False);
    }
    Status status = XRRSetCrtcConfig(dpy_, resources_, output_->crtc, CurrentTime, 0, 0, target->id,
                                     crtc->rotation, &output_id_, 1);
    XRRFreeCrtcInfo(crtc);
    bool changed = status == RRSetConfigSuccess && !XFailed();
    if (changed && (new_width != old_width || new_height != old_height)) {
      XRRSetScreenSize(dpy_, root_, new_width, new_height, mm_width, mm_height);
    }
    XSync(dpy_, False);
    return changed && !XFailed();
  }

 private:
  ::Display* dpy_ = nullptr;
  int (*previous_handler_)(::Display*, XErrorEvent*) = nullptr;
  Window root_ = 0;
  XRRScreenResources* resources_ = nullptr;
  XRROutputInfo* output_ = nullptr;
  RROutput output_id_ = None;
};

class XRandr final : public platform::os::Display {
 public:
  explicit XRandr(std::string name) : name_(std::move(name)) {}
  std::vector<DisplayMode> Modes() override { return XSession(name_).Modes(); }
  bool ChangeMode(const DisplayMode& mode, bool change_bits) override {
    return XSession(name_).Change(mode, change_bits);
  }

 private:
  std::string name_;
};

platform::os::Display*& Installed() {
  static platform::os::Display* installed = nullptr;
  return installed;
}

}  // namespace

std::unique_ptr<Display> XRandrDisplay(std::string name) {
  return std::make_unique<XRandr>(std::move(name));
}

Display& DefaultDisplay() {
  if (Installed()) return *Installed();
  static std::unique_ptr<Display> system = XRandrDisplay();
  return *system;
}

void SetDefaultDisplay(Display* display) { Installed() = display; }

}  // namespace platform::os
