/*
 * Keeps each cell's role in one of two forms chosen at construction: the candidate runs with the
 * chosen and active cell lists, or two bits per cell, whichever takes fewer bytes. An empty
 * packed_ marks the list form, and both RoleAt and Paint test it to pick how they read. Paint
 * turns each role into its RoleByte.
 */
#include "cell_roles.h"

#include <algorithm>
#include <cstring>

namespace vatcore::supportscan {

uint8_t RoleByte(CellRole role) {
  switch (role) {
    case CellRole::kNotCandidate:
      return 0;
    case CellRole::kExcluded:
      return 150;
    case CellRole::kChosen:
      return 255;
    case CellRole::kActive:
      return 25;
  }
  // A value outside the four enumerators maps to 0, the same byte as kNotCandidate.
  return 0;
}

CellRoles::CellRoles(uint16_t boxWidth, uint16_t boxHeight, std::vector<CandidateRun> candidates,
                     std::span<const BoxCell> chosen, std::span<const BoxCell> active)
    : width_(boxWidth), height_(boxHeight) {
  const size_t cells = static_cast<size_t>(boxWidth) * boxHeight;
  const size_t packedBytes = (cells + 3) / 4;
  // Example: in a 10 × 10 box (100 cells, 25 packed bytes), with 6-byte runs and 4-byte cells, 3
  // runs and 1 chosen cell take 22 bytes, so the lists are kept.
  const size_t runBytes =
      (candidates.size() * sizeof(CandidateRun)) + (chosen.size() + active.size()) * sizeof(BoxCell);
  if (runBytes <= packedBytes) {
    runs_ = std::move(candidates);
    runs_.shrink_to_fit();
    chosen_.assign(chosen.begin(), chosen.end());
    active_.assign(active.begin(), active.end());
    return;
  }
  // At least one byte, so that packed_ is non-empty and marks this form even for an empty box.
  packed_.assign(std::max<size_t>(packedBytes, 1), 0);
  auto set = [&](size_t k, CellRole role) {
    uint8_t& byte = packed_[k >> 2];
    const unsigned shift = static_cast<unsigned>((k & 3) * 2);
    // Clears the cell's two bits, then writes the role into them.
    byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (static_cast<unsigned>(role) << shift));
  };
  for (const CandidateRun& run : candidates) {
    const size_t row = static_cast<size_t>(run.cy) * width_;
    // Candidates are written first so that the chosen and active writes below overwrite them; a
    // cell in both lists ends up active.
    for (size_t cx = run.cx0; cx < run.cx1; ++cx) set(row + cx, CellRole::kExcluded);
  }
  for (const BoxCell& cell : chosen) set(static_cast<size_t>(cell.cy) * width_ + cell.cx, CellRole::kChosen);
  for (const BoxCell& cell : active) set(static_cast<size_t>(cell.cy) * width_ + cell.cx, CellRole::kActive);
}

size_t CellRoles::StoredBytes() const {
  return packed_.size() + runs_.size() * sizeof(CandidateRun) + (chosen_.size() + active_.size()) * sizeof(BoxCell);
}

CellRole CellRoles::RoleAt(uint16_t cx, uint16_t cy) const {
  // Cells outside the box read as not a candidate in both forms.
  if (cx >= width_ || cy >= height_) return CellRole::kNotCandidate;
  if (!packed_.empty()) {
    const size_t k = static_cast<size_t>(cy) * width_ + cx;
    return static_cast<CellRole>((packed_[k >> 2] >> ((k & 3) * 2)) & 3u);
  }
  // The list form scans every list, so each lookup costs time in proportion to the list lengths.
  for (const BoxCell& cell : chosen_) {
    if (cell.cx == cx && cell.cy == cy) return CellRole::kChosen;
  }
  for (const BoxCell& cell : active_) {
    if (cell.cx == cx && cell.cy == cy) return CellRole::kActive;
  }
  for (const CandidateRun& run : runs_) {
    if (run.cy == cy && run.cx0 <= cx && cx < run.cx1) return CellRole::kExcluded;
  }
  return CellRole::kNotCandidate;
}

void CellRoles::Paint(uint8_t* bitmap) const {
  const size_t cells = static_cast<size_t>(width_) * height_;
  if (!packed_.empty()) {
    for (size_t k = 0; k < cells; ++k) {
      bitmap[k] = RoleByte(static_cast<CellRole>((packed_[k >> 2] >> ((k & 3) * 2)) & 3u));
    }
    return;
  }
  // The runs cover only candidate cells, so every other cell must be zeroed first; `bitmap` must
  // hold width × height bytes.
  if (cells != 0) std::memset(bitmap, 0, cells);
  for (const CandidateRun& run : runs_) {
    std::memset(bitmap + static_cast<size_t>(run.cy) * width_ + run.cx0, RoleByte(CellRole::kExcluded),
                static_cast<size_t>(run.cx1 - run.cx0));
  }
  for (const BoxCell& cell : chosen_)
    bitmap[static_cast<size_t>(cell.cy) * width_ + cell.cx] = RoleByte(CellRole::kChosen);
  for (const BoxCell& cell : active_)
    bitmap[static_cast<size_t>(cell.cy) * width_ + cell.cx] = RoleByte(CellRole::kActive);
}

}  // namespace vatcore::supportscan
