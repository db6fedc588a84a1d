// The pre-print checks as a straightforward formulation on small stacks: every layer as a grid
// of booleans, the cavities by a 3D flood fill of the whole stack (traps) and of every stack
// printed up to layer k (cups: a cup at k is followed to the cavity that holds it at k + 1, and
// one cup ends where that is no longer a cup), the thin pixels by erosions and dilations pixel
// by pixel, then their 3D flood fill. Time grows with the square of the layer count. The tests
// and the fuzz target hold PrintCheck to it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "print_check.h"
#include "scan/bit_plane.h"

namespace vatcore::slicekit::testing {

struct PlainFindings {
  std::vector<uint64_t> solid;  // per layer
  std::vector<PeelJump> peel;
  std::vector<SuctionCup> cups;
  std::vector<ResinTrap> traps;
  std::vector<ThinGroup> thin;
};

class PlainStack {
 public:
  // Each plane is a bit plane of the full screen width, one bit per pixel and 64 pixels per word,
  // with rows starting on whole words. Only the window from x0 to x1 and y0 to y1 (upper bounds
  // exclusive) is copied into a byte grid, so every later step sees the window alone. Pixel px of
  // row py is bit px % 64 of word py * perRow + px / 64.
  PlainStack(const PrintCheckOptions& o, const std::vector<std::vector<uint64_t>>& planes)
      : o_(o), w_(o.x1 - o.x0), h_(o.y1 - o.y0), layers_(static_cast<uint32_t>(planes.size())) {
    const uint32_t perRow = scan::BitPlaneWordsPerRow(o.width);
    solid_.assign(static_cast<size_t>(layers_) * w_ * h_, 0);
    for (uint32_t k = 0; k < layers_; ++k) {
      for (uint32_t y = 0; y < h_; ++y) {
        for (uint32_t x = 0; x < w_; ++x) {
          const uint32_t px = o.x0 + x, py = o.y0 + y;
          solid_[At(k, x, y)] = planes[k][static_cast<size_t>(py) * perRow + px / 64] >> (px % 64) & 1;
        }
      }
    }
  }

  // Cells are stored layer by layer, then row by row, then column by column. Layer k therefore
  // occupies the block that starts at At(k, 0, 0) and spans w_ * h_ cells.
  size_t At(uint32_t k, uint32_t x, uint32_t y) const { return (static_cast<size_t>(k) * h_ + y) * w_ + x; }
  bool Solid(uint32_t k, uint32_t x, uint32_t y) const { return solid_[At(k, x, y)] != 0; }

  // Labels (from 1; 0 for pixels outside `set`) of the 3D groups of `set` over layers [0, top].
  std::vector<uint32_t> Label(const std::vector<uint8_t>& set, uint32_t top, uint32_t& count) const {
    // The result always has one entry per cell of the whole stack, even when top is lower; cells
    // above top stay 0.
    std::vector<uint32_t> label(set.size(), 0);
    count = 0;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> stack;
    // Seeds are taken in scan order (layer, then row, then column), so the numbering of groups is
    // the same on every run. Groups join only through the six face neighbours, never through edges
    // or corners.
    for (uint32_t k = 0; k <= top; ++k) {
      for (uint32_t y = 0; y < h_; ++y) {
        for (uint32_t x = 0; x < w_; ++x) {
          if (!set[At(k, x, y)] || label[At(k, x, y)] != 0) continue;
          label[At(k, x, y)] = ++count;
          stack.push_back({k, x, y});
          while (!stack.empty()) {
            const auto [pk, px, py] = stack.back();
            stack.pop_back();
            auto visit = [&](int64_t nk, int64_t nx, int64_t ny) {
              // The flood stays within layers 0 to top and inside the window. Cells of `set` above
              // top are never reached.
              if (nk < 0 || nk > top || nx < 0 || nx >= w_ || ny < 0 || ny >= h_) return;
              const size_t at = At(static_cast<uint32_t>(nk), static_cast<uint32_t>(nx), static_cast<uint32_t>(ny));
              if (!set[at] || label[at] != 0) return;
              label[at] = count;
              stack.push_back({static_cast<uint32_t>(nk), static_cast<uint32_t>(nx), static_cast<uint32_t>(ny)});
            };
            visit(pk, int64_t{px} - 1, py);
            visit(pk, int64_t{px} + 1, py);
            visit(pk, px, int64_t{py} - 1);
            visit(pk, px, int64_t{py} + 1);
            visit(int64_t{pk} - 1, px, py);
            visit(int64_t{pk} + 1, px, py);
          }
        }
      }
    }
    return label;
  }

  // Per-group totals in plane coordinates. The box maxima are exclusive, one past the last pixel.
  // `edge` means the group touches the window's border in x or y, and `plate` means it reaches
  // layer 0.
  struct Group {
    uint64_t pixels = 0;
    uint32_t first = UINT32_MAX, last = 0;
    bool edge = false, plate = false;
    uint16_t xMin = UINT16_MAX, yMin = UINT16_MAX, xMax = 0, yMax = 0;
    std::vector<uint64_t> area;  // per layer
  };
  std::vector<Group> Groups(const std::vector<uint32_t>& label, uint32_t count, uint32_t top) const {
    // Slot 0 stands for label 0, the cells outside `set`. It collects nothing and keeps pixels ==
    // 0, which is why callers skip groups with no pixels.
    std::vector<Group> groups(count + 1);
    for (Group& g : groups) g.area.assign(top + 1, 0);
    for (uint32_t k = 0; k <= top; ++k) {
      for (uint32_t y = 0; y < h_; ++y) {
        for (uint32_t x = 0; x < w_; ++x) {
          const uint32_t id = label[At(k, x, y)];
          if (id == 0) continue;
          Group& g = groups[id];
          ++g.pixels;
          ++g.area[k];
          g.first = std::min(g.first, k);
          g.last = std::max(g.last, k);
          g.edge = g.edge || x == 0 || y == 0 || x + 1 == w_ || y + 1 == h_;
          g.plate = g.plate || k == 0;
          g.xMin = std::min<uint16_t>(g.xMin, static_cast<uint16_t>(x + o_.x0));
          g.yMin = std::min<uint16_t>(g.yMin, static_cast<uint16_t>(y + o_.y0));
          g.xMax = std::max<uint16_t>(g.xMax, static_cast<uint16_t>(x + o_.x0 + 1));
          g.yMax = std::max<uint16_t>(g.yMax, static_cast<uint16_t>(y + o_.y0 + 1));
        }
      }
    }
    return groups;
  }
  static scan::Box BoxOf(const Group& g) { return {g.xMin, g.yMin, g.xMax, g.yMax}; }

  std::vector<uint8_t> Empty() const {
    std::vector<uint8_t> empty(solid_.size());
    for (size_t i = 0; i < solid_.size(); ++i) empty[i] = !solid_[i];
    return empty;
  }

  void Cavities(PlainFindings& out) const {
    if (layers_ == 0) return;
    const std::vector<uint8_t> empty = Empty();
    uint32_t count = 0;
    const std::vector<uint32_t> whole = Label(empty, layers_ - 1, count);
    for (const Group& g : Groups(whole, count, layers_ - 1)) {
      // A trap is an empty group sealed on every side. It must not touch the window border or
      // layer 0, and it must not reach the top layer, where it would still be open above. It must
      // also hold at least minTrapPixels.
      if (g.pixels == 0 || g.edge || g.plate || g.last + 1 == layers_ || g.pixels < o_.minTrapPixels) continue;
      // The trailing fields are left zero. Text does not print them, and DifferenceFromPlain
      // checks each trap's drain separately.
      out.traps.push_back({g.first, g.last, g.pixels, BoxOf(g), 0, 0, 0});
    }
    // The cups: node (k, group of the stack printed up to k) while it has pixels in k and no edge.
    struct Node {
      uint64_t pixels = 0, maxArea = 0;
      uint32_t first = UINT32_MAX, maxAreaLayer = UINT32_MAX;
      scan::Box box;
    };
    // Each k gets its own labelling of the empty cells in layers 0 to k, that is, the stack as it
    // stands once layer k is printed.
    std::vector<std::vector<uint32_t>> labels(layers_);
    std::vector<std::vector<Group>> groups(layers_);
    for (uint32_t k = 0; k < layers_; ++k) {
      uint32_t n = 0;
      labels[k] = Label(empty, k, n);
      groups[k] = Groups(labels[k], n, k);
    }
    // A group is a cup at k when it is still open in the newest layer (it has area in layer k) and
    // does not reach the window border. Touching the plate does not disqualify it.
    auto isCup = [&](uint32_t k, uint32_t id) { return groups[k][id].area[k] > 0 && !groups[k][id].edge; };
    // Accumulated over the nodes below that join each node.
    std::vector<std::vector<Node>> acc(layers_);
    // Nodes start empty. A node may already hold the first layer and the largest area passed up
    // from cups below it before its own layer is visited.
    for (uint32_t k = 0; k < layers_; ++k) acc[k].resize(groups[k].size());
    for (uint32_t k = 0; k < layers_; ++k) {
      for (uint32_t id = 1; id < groups[k].size(); ++id) {
        if (!isCup(k, id)) continue;
        Node& node = acc[k][id];
        const Group& g = groups[k][id];
        // When several cups below merge into this one, `first` keeps the earliest first layer
        // among them.
        node.first = std::min(node.first, k);
        // Strictly greater, so on equal areas the earlier layer is kept. Example: areas 12 at
        // layer 3 and 12 at layer 5 give maxAreaLayer 3.
        if (g.area[k] > node.maxArea) {
          node.maxArea = g.area[k];
          node.maxAreaLayer = k;
        }
        // The whole group printed up to k: every earlier node of it has joined.
        node.box = BoxOf(g);
        node.pixels = g.pixels;
        // The group that holds it at k + 1.
        uint32_t up = 0;
        if (k + 1 < layers_) {
          // labels[k] spans the whole stack but only holds labels in layers 0 to k. Requiring at
          // >= At(k, 0, 0) therefore picks a pixel of this group in layer k. The same cell's label
          // in the stack printed up to k + 1 names the group that contains it one layer later.
          for (size_t at = 0; at < labels[k].size() && up == 0; ++at) {
            if (labels[k][at] == id && at >= At(k, 0, 0)) up = labels[k + 1][at];
          }
        }
        // The cup carries on when that group is still a cup; otherwise it ends at k. up stays 0 at
        // the last layer, so every open cup there ends and is reported if it is large enough.
        if (up != 0 && isCup(k + 1, up)) {
          Node& parent = acc[k + 1][up];
          parent.first = std::min(parent.first, node.first);
          if (node.maxArea > parent.maxArea ||
              (node.maxArea == parent.maxArea && node.maxAreaLayer < parent.maxAreaLayer)) {
            parent.maxArea = node.maxArea;
            parent.maxAreaLayer = node.maxAreaLayer;
          }
        } else if (node.maxArea >= o_.minCupPixels) {
          out.cups.push_back({node.first, k, node.maxArea, node.maxAreaLayer, node.pixels, node.box});
        }
      }
    }
  }

  // One erosion or dilation step by a 3 × 3 square or cross of layer grid `in`; outside the
  // window is empty.
  std::vector<uint8_t> Morph(const std::vector<uint8_t>& in, bool erode, bool square) const {
    // Works on a single layer grid of w_ by h_ cells, in row-major order.
    std::vector<uint8_t> out(in.size());
    auto get = [&](int64_t x, int64_t y) -> bool {
      if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
      return in[static_cast<size_t>(y) * w_ + static_cast<size_t>(x)] != 0;
    };
    for (int64_t y = 0; y < h_; ++y) {
      for (int64_t x = 0; x < w_; ++x) {
        bool all = true, any = false;
        for (int64_t dy = -1; dy <= 1; ++dy) {
          for (int64_t dx = -1; dx <= 1; ++dx) {
            // The cross keeps only the centre and its four side neighbours.
            if (!square && dx != 0 && dy != 0) continue;
            const bool v = get(x + dx, y + dy);
            all = all && v;
            any = any || v;
          }
        }
        // An erosion keeps a pixel only if every cell it covers is solid; a dilation sets a pixel
        // if any cell it covers is solid.
        out[static_cast<size_t>(y) * w_ + static_cast<size_t>(x)] = erode ? all : any;
      }
    }
    return out;
  }

  void Thin(PlainFindings& out) const {
    if (o_.thinWidth == 0 || layers_ == 0) return;
    // r is thinWidth / 2 rounded down. Examples: thinWidth 3 gives 1 and thinWidth 4 gives 2.
    const uint32_t r = (o_.thinWidth - 1 + 1) / 2;
    std::vector<uint8_t> flagged(solid_.size(), 0);
    const size_t area = static_cast<size_t>(w_) * h_;
    for (uint32_t k = 0; k < layers_; ++k) {
      std::vector<uint8_t> layer(solid_.begin() + k * area, solid_.begin() + (k + 1) * area);
      std::vector<uint8_t> m = layer;
      // The erosions alternate square and cross, which is closer to a disc than either shape
      // alone. The dilations then run for twice as many steps. Example with r = 1: a 2-pixel-wide
      // bar does not survive one 3 × 3 erosion, so nothing regrows over it and all of it is
      // flagged.
      for (uint32_t s = 0; s < r; ++s) m = Morph(m, true, s % 2 == 0);
      for (uint32_t s = 0; s < 2 * r; ++s) m = Morph(m, false, s % 2 == 0);
      // Flagged pixels are solid pixels that the regrown grid does not cover.
      for (size_t i = 0; i < area; ++i) flagged[k * area + i] = layer[i] && !m[i];
    }
    uint32_t count = 0;
    // Flagged pixels are grouped in 3D across all layers, so one thin feature that runs through
    // many layers is a single finding.
    const std::vector<uint32_t> label = Label(flagged, layers_ - 1, count);
    for (const Group& g : Groups(label, count, layers_ - 1)) {
      if (g.pixels == 0 || g.pixels < o_.thinMinPixels) continue;
      out.thin.push_back({g.first, g.last, g.pixels, BoxOf(g)});
    }
  }

  void Peel(PlainFindings& out) const {
    for (uint32_t k = 0; k < layers_; ++k) {
      uint64_t n = 0, grown = 0;
      uint16_t xMin = UINT16_MAX, yMin = UINT16_MAX, xMax = 0, yMax = 0;
      for (uint32_t y = 0; y < h_; ++y) {
        for (uint32_t x = 0; x < w_; ++x) {
          if (!Solid(k, x, y)) continue;
          ++n;
          // `grown` counts pixels that are solid in layer k but empty in layer k - 1. The box
          // spans only those pixels.
          if (k > 0 && !Solid(k - 1, x, y)) {
            ++grown;
            xMin = std::min<uint16_t>(xMin, static_cast<uint16_t>(x + o_.x0));
            yMin = std::min<uint16_t>(yMin, static_cast<uint16_t>(y + o_.y0));
            xMax = std::max<uint16_t>(xMax, static_cast<uint16_t>(x + o_.x0 + 1));
            yMax = std::max<uint16_t>(yMax, static_cast<uint16_t>(y + o_.y0 + 1));
          }
        }
      }
      // The count is pushed before the checks below, so out.solid has one entry for every layer,
      // including layer 0.
      out.solid.push_back(n);
      if (k == 0 || o_.peelFactor == 0) continue;
      const uint64_t below = out.solid[k - 1];
      // Both the ratio and the absolute growth must be exceeded. Example: peelFactor 2,
      // peelMinPixels 50, below 100 and n 250 give a jump, since 250 > 200 and 250 >= 150. A zero
      // below gives a jump as soon as n reaches peelMinPixels.
      if (static_cast<double>(n) > o_.peelFactor * static_cast<double>(below) && n >= below + o_.peelMinPixels) {
        // An empty box is given when no pixel grew.
        out.peel.push_back({k, n, below, grown, grown ? scan::Box{xMin, yMin, xMax, yMax} : scan::Box{}});
      }
    }
  }

  // The cavity (whole stack) that pixel (x, y) of layer k, in plane pixels, belongs to; 0 for
  // solid or outside the window.
  uint32_t CavityAt(uint32_t k, uint32_t px, uint32_t py, std::vector<Group>& groups) const {
    // The labelling is rebuilt on every call. `groups` is filled with every cavity's totals even
    // when the return value is 0, and is indexed by the returned id.
    uint32_t count = 0;
    const std::vector<uint32_t> whole = Label(Empty(), layers_ - 1, count);
    groups = Groups(whole, count, layers_ - 1);
    if (k >= layers_ || px < o_.x0 || py < o_.y0 || px >= o_.x1 || py >= o_.y1) return 0;
    return whole[At(k, px - o_.x0, py - o_.y0)];
  }

  uint32_t Layers() const { return layers_; }

 private:
  PrintCheckOptions o_;
  uint32_t w_, h_, layers_;
  std::vector<uint8_t> solid_;
};

inline PlainFindings PlainPrintCheck(const PrintCheckOptions& o, const std::vector<std::vector<uint64_t>>& planes) {
  PlainStack stack(o, planes);
  PlainFindings out;
  // Peel runs first because it fills `solid`, one entry per layer. Cavities runs only when the
  // options enable it, and Thin returns at once when thinWidth is 0.
  stack.Peel(out);
  if (o.cavities) stack.Cavities(out);
  stack.Thin(out);
  return out;
}

// PrintCheck's findings over `planes`, each where it ended: a cup, trap or thin group with
// last layer k from Add(k + 1), or from Finish when k is the last layer.
struct GatheredFindings {
  PlainFindings all;
  std::string misplaced;  // the first finding delivered at the wrong call
};

inline GatheredFindings RunPrintCheck(const PrintCheckOptions& o, const std::vector<std::vector<uint64_t>>& planes) {
  GatheredFindings g;
  PrintCheck check(o);
  // endedAt is the last layer a finding may end at when it arrives with this call. The first
  // misplaced finding is recorded and later ones are ignored. Findings are still collected in
  // every case.
  auto take = [&](const PrintCheckFindings& f, uint32_t endedAt, bool finish) {
    auto check = [&](uint32_t last, const char* what) {
      if (g.misplaced.empty() && last != endedAt) {
        g.misplaced = std::string(what) + " ending at layer " + std::to_string(last) + " delivered " +
                      (finish ? "by Finish" : "with layer " + std::to_string(endedAt + 1));
      }
    };
    for (const SuctionCup& c : f.cups) check(c.lastLayer, "a cup");
    for (const ResinTrap& t : f.traps) check(t.lastLayer, "a trap");
    for (const ThinGroup& t : f.thin) check(t.lastLayer, "a thin group");
    // A trap can never end at the last layer, since it would still be open above. Any trap that
    // Finish returns is therefore misplaced.
    if (finish && !f.traps.empty() && g.misplaced.empty()) g.misplaced = "a trap delivered by Finish";
    g.all.cups.insert(g.all.cups.end(), f.cups.begin(), f.cups.end());
    g.all.traps.insert(g.all.traps.end(), f.traps.begin(), f.traps.end());
    g.all.thin.insert(g.all.thin.end(), f.thin.begin(), f.thin.end());
  };
  for (uint32_t k = 0; k < planes.size(); ++k) {
    PrintCheckFindings f = check.Add(planes[k].data());
    g.all.solid.push_back(f.solid);
    if (f.peel) g.all.peel.push_back(*f.peel);
    // Add for layer k may deliver only what ended at layer k - 1. For k = 0 the subtraction wraps
    // around to UINT32_MAX.
    take(f, k - 1, false);
  }
  take(check.Finish(), static_cast<uint32_t>(planes.size()) - 1, true);
  return g;
}

inline std::string BoxText(const scan::Box& b) {
  return std::to_string(b.xMin) + "," + std::to_string(b.yMin) + "-" + std::to_string(b.xMax) + "," +
         std::to_string(b.yMax);
}
inline std::string Text(const SuctionCup& c) {
  return "cup " + std::to_string(c.firstLayer) + "-" + std::to_string(c.lastLayer) + " max " +
         std::to_string(c.maxArea) + "@" + std::to_string(c.maxAreaLayer) + " px " + std::to_string(c.pixels) +
         " box " + BoxText(c.box);
}
inline std::string Text(const ResinTrap& t) {
  return "trap " + std::to_string(t.firstLayer) + "-" + std::to_string(t.lastLayer) + " px " +
         std::to_string(t.pixels) + " box " + BoxText(t.box);
}
inline std::string Text(const ThinGroup& t) {
  return "thin " + std::to_string(t.firstLayer) + "-" + std::to_string(t.lastLayer) + " px " +
         std::to_string(t.pixels) + " box " + BoxText(t.box);
}
inline std::string Text(const PeelJump& p) {
  return "peel " + std::to_string(p.layer) + " " + std::to_string(p.pixels) + "/" + std::to_string(p.below) +
         " grown " + std::to_string(p.grown) + " box " + BoxText(p.box);
}

// The findings of one kind as sorted lines, so lists compare whatever their order.
template <typename T>
std::vector<std::string> Lines(const std::vector<T>& items) {
  std::vector<std::string> lines;
  for (const T& item : items) lines.push_back(Text(item));
  // Sorting the lines makes the comparison ignore order. Duplicates are kept, so the counts of
  // equal findings must match too.
  std::sort(lines.begin(), lines.end());
  return lines;
}

template <typename T>
std::string ListDifference(const char* what, const std::vector<T>& fast, const std::vector<T>& plain) {
  const std::vector<std::string> a = Lines(fast), b = Lines(plain);
  // An empty string means the two lists agree, whatever the order of their findings.
  if (a == b) return "";
  std::string text = std::string(what) + ": PrintCheck gives";
  for (const std::string& line : a) text += " [" + line + "]";
  text += ", the plain check";
  for (const std::string& line : b) text += " [" + line + "]";
  return text;
}

// "" when PrintCheck agrees with the plain check over `planes` (and every trap's drain is a
// pixel of the trap in its lowest layer), else what differs.
inline std::string DifferenceFromPlain(const PrintCheckOptions& o, const std::vector<std::vector<uint64_t>>& planes) {
  const GatheredFindings fast = RunPrintCheck(o, planes);
  // The checks return the first difference found, in this order: misplaced delivery, solid counts,
  // then peel, cups, traps and thin.
  if (!fast.misplaced.empty()) return fast.misplaced;
  const PlainFindings plain = PlainPrintCheck(o, planes);
  if (fast.all.solid != plain.solid) return "the solid counts differ";
  for (const std::string& d :
       {ListDifference("peel", fast.all.peel, plain.peel), ListDifference("cups", fast.all.cups, plain.cups),
        ListDifference("traps", fast.all.traps, plain.traps), ListDifference("thin", fast.all.thin, plain.thin)}) {
    if (!d.empty()) return d;
  }
  if (!fast.all.traps.empty()) {
    const PlainStack stack(o, planes);
    for (const ResinTrap& t : fast.all.traps) {
      std::vector<PlainStack::Group> groups;
      const uint32_t id = stack.CavityAt(t.drainLayer, t.drainX, t.drainY, groups);
      // The drain must lie inside a cavity whose first and last layers, pixel count and box are
      // exactly those of the trap.
      const bool same = id != 0 && groups[id].first == t.firstLayer && groups[id].last == t.lastLayer &&
                        groups[id].pixels == t.pixels && PlainStack::BoxOf(groups[id]) == t.box;
      if (!same || t.drainLayer != t.firstLayer) return "the drain of [" + Text(t) + "] is not in its lowest layer";
    }
  }
  return "";
}

}  // namespace vatcore::slicekit::testing
