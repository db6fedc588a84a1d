// The checks a print needs before the printer starts, from its layers bottom up: the cavities
// that pull a vacuum on every peel (suction cups) or hold liquid resin once printed (resin
// traps), the layers whose area jumps over the one below (peel jumps), and the walls and pins
// too thin to print (thin features).
//
// Empty pixels join 4-connected within a layer and straight up and down between layers. The
// window holds every solid pixel; an empty pixel on its edge joins the outside, and above the
// last layer is the vat. A cavity is a 3D group of empty pixels. It is a cup at layer k while,
// as printed up to k, it has pixels in k and has not reached the window's edge; the plate
// closes it from below. It is a trap when the finished print closes it on every side: never on
// the edge, no pixel in layer 0 (the plate goes away) and none in the last layer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "scan/box.h"

namespace vatcore::slicekit {

struct PrintCheckOptions {
  uint16_t width = 0, height = 0;  // the plane
  uint16_t x0 = 0, y0 = 0;         // the window, within the plane
  uint16_t x1 = 0, y1 = 0;         // exclusive
  bool cavities = true;            // cups and traps
  uint32_t thinWidth = 0;          // 0 (off) or 2..255 pixels
  double peelFactor = 0;           // 0 (off) or above 1
  uint64_t thinMinPixels = 0;      // a thin group's pixels over all its layers
  uint64_t peelMinPixels = 0;      // the least growth of a peel jump
  uint64_t minTrapPixels = 0;      // a trap's pixels over all its layers
  uint64_t minCupPixels = 0;       // a cup's largest area facing the film
};

// Layer numbers are 0-based; boxes are in plane pixels, maxima exclusive.
struct PeelJump {
  uint32_t layer = 0;
  uint64_t pixels = 0, below = 0;
  uint64_t grown = 0;  // solid here and not below; `box` bounds them
  scan::Box box;
};

struct SuctionCup {
  uint32_t firstLayer = 0, lastLayer = 0;  // the layers over which it pulls
  uint64_t maxArea = 0;                    // its largest area facing the film ...
  uint32_t maxAreaLayer = 0;               // ... first reached at this layer
  uint64_t pixels = 0;                     // summed over its layers
  scan::Box box;
};

struct ResinTrap {
  uint32_t firstLayer = 0, lastLayer = 0;
  uint64_t pixels = 0;
  scan::Box box;
  // A pixel of the cavity in its lowest layer, near the middle of the cavity's part there.
  uint32_t drainLayer = 0;
  uint16_t drainX = 0, drainY = 0;
};

struct ThinGroup {
  uint32_t firstLayer = 0, lastLayer = 0;
  uint64_t pixels = 0;
  scan::Box box;
};

struct PrintCheckFindings {
  uint64_t solid = 0;  // solid pixels of the layer, within the window
  std::optional<PeelJump> peel;
  std::vector<SuctionCup> cups;
  std::vector<ResinTrap> traps;
  std::vector<ThinGroup> thin;
};

// Takes the layers bottom up as solid bit planes (rows of ceil(width / 64) words, bit x % 64 of
// word x / 64 is pixel x; pixels outside the window count as empty). Keeps the window's rows of
// the layer below and the runs of the live groups, never anything per layer printed.
class PrintCheck {
 public:
  // Throws std::invalid_argument when `options` break the ranges above.
  explicit PrintCheck(const PrintCheckOptions& options);
  ~PrintCheck();
  PrintCheck(const PrintCheck&) = delete;
  PrintCheck& operator=(const PrintCheck&) = delete;

  const PrintCheckOptions& Options() const { return options_; }
  // The layer the next Add takes.
  uint32_t NextLayer() const { return next_; }
  bool Finished() const { return finished_; }

  // Checks the next layer; returns the findings that ended with the layer below (cups closed or
  // opened to the side, traps, thin groups) and this layer's peel jump. Throws std::bad_alloc
  // when memory runs out, std::logic_error after Finish.
  PrintCheckFindings Add(const uint64_t* solid);
  // Ends the print: the cups and thin groups that reach the last layer (never a trap: above the
  // last layer is the vat). Add throws afterwards.
  PrintCheckFindings Finish();

 private:
  struct Cavities;
  struct Thin;

  void CopyWindow(const uint64_t* solid);
  void CheckPeel(PrintCheckFindings& out) const;

  PrintCheckOptions options_;
  uint32_t next_ = 0;
  bool finished_ = false;
  uint32_t words_ = 0;                  // words per window row (bit 0 is pixel x0)
  std::vector<uint64_t> here_, below_;  // the window's rows of this layer and the one below
  uint64_t belowCount_ = 0;
  std::unique_ptr<Cavities> cavities_;  // null when off
  std::unique_ptr<Thin> thin_;          // null when off
};

}  // namespace vatcore::slicekit
