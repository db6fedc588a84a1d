// What the layer stack keeps of every analysed layer: per group its measurements, strength,
// supports, prior supports and the roles of its box cells. The pixels themselves are not
// kept: only the last layer's runs are needed (by the next scan), and they live in the stack.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "cell_roles.h"
#include "scan/layer_scan.h"

namespace vatcore::supportscan {

// A support placed in some layer: its pixel and the layer's position in the stack. One pixel
// of one layer belongs to one group, so this identifies the support's cell.
struct SupportRef {
  uint16_t x = 0, y = 0;
  uint32_t layer = 0;
  bool operator==(const SupportRef&) const = default;
};

struct SupportPoint {
  uint16_t x, y;
};

struct StoredGroup {
  scan::GroupMeasure measure;  // as the scan measured it
  float strength = 0.0f;
  // The group's supports: the layer's supports[supportsBegin, supportsBegin + supportsCount).
  uint32_t supportsBegin = 0;
  uint32_t supportsCount = 0;
  uint32_t rolesIndex = kNoRoles;  // into the layer's roles, or kNoRoles when no placement ran
  bool isIsland = false;
  uint8_t priorCount = 0;
  uint8_t priorCursor = 0;  // next slot to overwrite once all four are used
  std::array<SupportRef, 4> priorSupports{};

  static constexpr uint32_t kNoRoles = UINT32_MAX;
};

// What a group keeps once the layer above has been analysed: only its bitmap reads it then.
struct GroupBox {
  scan::Box box;
  uint32_t rolesIndex = StoredGroup::kNoRoles;
};

struct StoredLayer {
  uint32_t index = 0;  // position in the stack
  uint16_t width = 0, height = 0;
  uint64_t pixelCount = 0;
  // Full records while this is the last layer (the next layer reads them); afterwards only
  // `boxes` (the supports stay in the cell roles).
  std::vector<StoredGroup> groups;  // element 0 is the placeholder; element i is group i
  std::vector<SupportPoint> supports;
  std::vector<GroupBox> boxes;
  bool compact = false;
  std::vector<CellRoles> roles;

  uint32_t groupCount() const { return static_cast<uint32_t>((compact ? boxes.size() : groups.size()) - 1); }
  GroupBox Box(uint32_t id) const {
    if (compact) return boxes[id];
    const StoredGroup& g = groups[id];
    return {g.measure.box, g.rolesIndex};
  }
  // Drops what only the layer above needed. Throws std::bad_alloc (the layer is then unchanged).
  void Compact() {
    if (compact) return;
    std::vector<GroupBox> kept(groups.size());
    for (size_t id = 0; id < groups.size(); ++id) kept[id] = Box(static_cast<uint32_t>(id));
    boxes = std::move(kept);
    compact = true;
    groups = {};
    supports = {};
  }
  // The 1-based layer number supports report as z (16 bits, as the host reads it).
  uint16_t z() const { return static_cast<uint16_t>(index + 1); }
};

}  // namespace vatcore::supportscan
