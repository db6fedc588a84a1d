// The role each cell of a placed group's bounding box played in the support placement, kept
// compactly for the group's bitmap: runs of candidate cells plus the chosen cells when that is
// smaller (the usual case: candidates form long stretches), else two bits per cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vatcore::supportscan {

enum class CellRole : uint8_t {
  kNotCandidate = 0,  // byte 0
  kExcluded = 1,      // a candidate off the grid or removed by thinning: byte 150
  kChosen = 2,        // a support: byte 255
  kActive = 3,        // an active sample never committed: byte 25
};

uint8_t RoleByte(CellRole role);

// Candidate cells [cx0, cx1) of box row cy.
struct CandidateRun {
  uint16_t cy, cx0, cx1;
};
// A cell of the box.
struct BoxCell {
  uint16_t cx, cy;
};

class CellRoles {
 public:
  CellRoles() = default;  // no placement: every cell is kNotCandidate
  // Every candidate cell is kExcluded except `chosen` (kChosen) and `active` (kActive).
  // `candidates` lists each candidate cell once, in row-major order.
  CellRoles(uint16_t boxWidth, uint16_t boxHeight, std::vector<CandidateRun> candidates,
            std::span<const BoxCell> chosen, std::span<const BoxCell> active = {});

  uint16_t boxWidth() const { return width_; }
  uint16_t boxHeight() const { return height_; }
  bool packed() const { return !packed_.empty(); }
  size_t StoredBytes() const;
  CellRole RoleAt(uint16_t cx, uint16_t cy) const;
  // Writes the bitmap bytes of the whole box (boxWidth × boxHeight, row-major) into `bitmap`.
  void Paint(uint8_t* bitmap) const;

 private:
  uint16_t width_ = 0, height_ = 0;
  std::vector<CandidateRun> runs_;
  std::vector<BoxCell> chosen_, active_;
  std::vector<uint8_t> packed_;  // 4 cells per byte, cell k in bits 2(k mod 4)
};

}  // namespace vatcore::supportscan
