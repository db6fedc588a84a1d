/*
 * Turns one group's candidate pixels into its support positions. Candidate runs are collected in
 * box coordinates, and the candidates that fall on grid points become active samples in a
 * SampleField. Two rounds of scoring and thinning follow: the big window down to 2N, then the
 * small window plus prior-support repulsion down to N. The survivors are read in row-major order;
 * they give the supports in layer coordinates and the chosen box cells, which go with the runs to
 * CellRoles.
 */
#include "support_placement.h"

#include "sample_elimination.h"
#include "sample_grid.h"
#include "scan/bit_plane.h"
#include "scan/pixel_encoding.h"
#include "vatcore/narrow.h"

namespace vatcore::supportscan {

namespace {

// Candidate stretches of the group in box coordinates, row-major.
std::vector<CandidateRun> CandidateRuns(const GroupPixels& group) {
  std::vector<CandidateRun> runs;
  const size_t wordsPerRow = scan::BitPlaneWordsPerRow(group.width);
  for (const GroupPixels::Span& span : group.spans) {
    // Spans are in layer coordinates; subtracting the box's minima gives the box coordinates the
    // grid works in.
    const uint16_t cy = static_cast<uint16_t>(span.y - group.box.yMin);
    auto add = [&](uint32_t start, uint32_t end) {
      runs.push_back({cy, static_cast<uint16_t>(start - group.box.xMin), static_cast<uint16_t>(end - group.box.xMin)});
    };
    if (group.pixels == nullptr) {
      // The span is solid, so its candidate bits are its candidate pixels.
      if (group.candidateBits != nullptr) {
        // The plane row for span.y starts span.y × wordsPerRow words in; only bits from x0 up to
        // the exclusive x1 are visited.
        scan::ForEachSetStretch(group.candidateBits + span.y * wordsPerRow, span.x0, span.x1, add);
      }
      continue;
    }
    const uint32_t* row = group.pixels + static_cast<size_t>(span.y) * group.width;
    uint32_t x = span.x0;
    while (x < span.x1) {
      while (x < span.x1 && scan::BlueOf(row[x]) == 0xFF) ++x;
      const uint32_t start = x;
      while (x < span.x1 && scan::BlueOf(row[x]) != 0xFF) ++x;
      if (x > start) add(start, x);
    }
  }
  return runs;
}

}  // namespace

Placement PlaceSupports(const GroupPixels& group, const PlacementRequest& request) {
  const uint16_t boxWidth = static_cast<uint16_t>(group.box.xMax - group.box.xMin);
  const uint16_t boxHeight = static_cast<uint16_t>(group.box.yMax - group.box.yMin);
  std::vector<CandidateRun> candidates = CandidateRuns(group);

  const SampleGrid grid(boxWidth, boxHeight, request.stepX, request.stepY);
  SampleField field(grid, request.order);
  // Active samples: candidate cells at grid points.
  for (const CandidateRun& run : candidates) {
    // Only box rows that are multiples of stepY carry a grid row.
    if (run.cy % request.stepY != 0) continue;
    const uint32_t gy = run.cy / static_cast<uint32_t>(request.stepY);
    const int64_t shift = grid.Shift(gy);
    // First grid column at or after cx0.
    int64_t gx = run.cx0 <= shift ? 0 : (run.cx0 - shift + request.stepX - 1) / request.stepX;
    // The loop stops at the row's last column or at the run's exclusive end cx1, whichever comes
    // first.
    for (; gx < grid.RowWidth(gy) && grid.CellX(gy, static_cast<uint32_t>(gx)) < run.cx1; ++gx) {
      field.Activate(gy, static_cast<uint32_t>(gx));
    }
  }

  const uint64_t wanted = request.supportCount;
  {
    const NeighbourWindow big(grid, SaturateToI32(request.bigRadius));
    field.ScoreWindow(big);
    // The first pass keeps twice the wanted count, leaving the second pass room to choose. Its
    // scores come from the big window only.
    field.Thin(2 * wanted, big);
  }
  const NeighbourWindow small(grid, SaturateToI32(request.smallRadius));
  field.ScoreWindow(small);  // starts every score again from 0
  // Repulsion goes after ScoreWindow, which would wipe it, and before Thin, so prior supports
  // steer which samples go.
  for (const SupportRef& prior : request.priorSupports)
    field.AddRepulsion(group.box.xMin, group.box.yMin, prior.x, prior.y);
  field.Thin(wanted, small);

  Placement placement;
  std::vector<BoxCell> chosen;
  // Thinning removes samples until at most N are active, so the active count bounds both output
  // vectors.
  chosen.reserve(field.activeCount());
  placement.supports.reserve(field.activeCount());
  for (uint32_t gy = 0; gy < grid.rows(); ++gy) {
    for (uint32_t gx = 0; gx < grid.RowWidth(gy); ++gx) {
      if (!field.IsActive(gy, gx)) continue;
      const uint16_t cx = static_cast<uint16_t>(grid.CellX(gy, gx));
      const uint16_t cy = static_cast<uint16_t>(grid.CellY(gy));
      chosen.push_back({cx, cy});
      placement.supports.push_back(
          {static_cast<uint16_t>(group.box.xMin + cx), static_cast<uint16_t>(group.box.yMin + cy)});
    }
  }
  // The runs are moved in; nothing here reads them afterwards.
  placement.roles = CellRoles(boxWidth, boxHeight, std::move(candidates), chosen);
  return placement;
}

}  // namespace vatcore::supportscan
