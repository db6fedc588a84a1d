/*
 * Splits a layer's solid pixels into runs, links the runs of neighbouring rows into 4-connected
 * groups, measures each group and counts how it rests on the groups of the previous layer. Both
 * Scan forms differ only in how FindRuns gets 64-pixel masks; Finish then runs Link, Measure and
 * CountOverlaps in that order. The scanner's vectors (parent_, candidates_, lastEntry_, pairs_)
 * carry data between these steps and are reused from call to call. candidates_ is filled in run
 * order so that Measure can read it by run index.
 */
#include "scan/layer_scan.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "scan/pixel_encoding.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vatcore::scan {

namespace {

// Solid and candidate bits of `count` (≤ 64) pixels starting at `p`; bit i is pixel i.
inline void PixelMasks(const uint32_t* p, uint32_t count, uint64_t& solid, uint64_t& candidate) {
  uint64_t s = 0, c = 0;
  uint32_t i = 0;
#if defined(__SSE2__)
  // With SSE2 a full word of 64 pixels is tested four at a time: each comparison yields all-ones
  // lanes, andnot builds "opaque and red not zero" and "solid and blue not full", and movemask
  // packs the four lane sign bits into bits i to i + 3. Shorter words, and builds without SSE2, go
  // through the per-pixel loop from i = 0.
  if (count == 64) {
    const __m128i red = _mm_set1_epi32(0xFF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i blue = _mm_set1_epi32(0x00FF0000);
    const __m128i zero = _mm_setzero_si128();
    for (; i < 64; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i redZero = _mm_cmpeq_epi32(_mm_and_si128(v, red), zero);
      const __m128i opaque = _mm_cmpeq_epi32(_mm_and_si128(v, alpha), alpha);
      const __m128i isSolid = _mm_andnot_si128(redZero, opaque);
      const __m128i blueFull = _mm_cmpeq_epi32(_mm_and_si128(v, blue), blue);
      const __m128i isCandidate = _mm_andnot_si128(blueFull, isSolid);
      s |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(isSolid))) << i;
      c |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(isCandidate))) << i;
    }
  }
#endif
  for (; i < count; ++i) {
    s |= static_cast<uint64_t>(IsSolid(p[i])) << i;
    c |= static_cast<uint64_t>(IsCandidate(p[i])) << i;
  }
  solid = s;
  candidate = c;
}

// A shift by 64 is undefined, so n ≥ 64 is answered with all ones; LowBits(3) is 0b111.
inline uint64_t LowBits(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Path halving points each visited node at its grandparent. Unite only ever points a node at a
// smaller index, so the walk goes down and ends at the root.
inline uint32_t Find(std::vector<uint32_t>& parent, uint32_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

inline void Unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
  a = Find(parent, a);
  b = Find(parent, b);
  // The smaller index stays the root, so a group's root is its first run in row-major order.
  if (a < b) {
    parent[b] = a;
  } else if (b < a) {
    parent[a] = b;
  }
}

// Sorts each group's overlaps by previous id and merges entries of one previous id, packing
// the groups' ranges in `out.overlapStart` and trimming `out.overlaps`.
void SortAndMergeEachGroup(LayerScanResult& out) {
  // Compacts in place: a group writes at most end − begin entries from write ≤ begin, so writing
  // never overtakes unread entries. begin and end are read before start[g] is overwritten, and
  // start[g + 1] still holds its old value for the next group.
  std::vector<uint32_t>& start = out.overlapStart;
  uint32_t write = 0;
  for (size_t g = 0; g + 1 < start.size(); ++g) {
    const uint32_t begin = start[g], end = start[g + 1];
    start[g] = write;
    if (end - begin > 1) {
      std::sort(out.overlaps.begin() + begin, out.overlaps.begin() + end,
                [](const Overlap& l, const Overlap& r) { return l.previousId < r.previousId; });
    }
    for (uint32_t i = begin; i < end; ++i) {
      // The write > start[g] test keeps a merge out of the previous group's last entry. Example:
      // sorted ids 2, 2, 5 with counts 3, 4, 1 become (2, 7), (5, 1).
      if (write > start[g] && out.overlaps[write - 1].previousId == out.overlaps[i].previousId) {
        out.overlaps[write - 1].count += out.overlaps[i].count;
      } else {
        out.overlaps[write++] = out.overlaps[i];
      }
    }
  }
  start.back() = write;
  out.overlaps.resize(write);
}

}  // namespace

template <typename MasksOfRow>
void LayerScanner::FindRuns(uint16_t width, uint16_t height, LayerRuns& layer, MasksOfRow&& masksOfRow) {
  layer.width = width;
  layer.height = height;
  // rowStart has height + 1 entries, so the runs of row y are rowStart[y] to rowStart[y + 1], and
  // the last entry closes the final row.
  layer.rowStart.resize(static_cast<size_t>(height) + 1);
  layer.runs.clear();
  candidates_.clear();
  for (uint32_t y = 0; y < height; ++y) {
    // A row adds at most width runs, so this check before each row keeps every run index and
    // rowStart entry within 32 bits.
    if (layer.runs.size() > UINT32_MAX - width) throw std::length_error("too many runs in one layer");
    layer.rowStart[y] = static_cast<uint32_t>(layer.runs.size());
    bool inRun = false;
    // Carried across the words of a row: inRun tells whether the last pixel seen was solid,
    // candidatesBefore counts candidates in earlier words, and candidatesAtStart is that count
    // left of the open run's first pixel.
    uint32_t runStart = 0, candidatesBefore = 0, candidatesAtStart = 0;
    for (uint32_t base = 0; base < width; base += 64) {
      const uint32_t count = std::min<uint32_t>(64, width - base);
      uint64_t solid, candidate;
      masksOfRow(y, base, count, solid, candidate);
      // Bit i of `edges` is set where pixel i differs from the pixel before it.
      uint64_t edges = solid ^ ((solid << 1) | (inRun ? 1u : 0u));
      // The inRun carry compares pixel 0 with the last pixel of the previous word. Example: solid
      // 0b0110 with no open run gives 0b0110 ^ 0b1100 = 0b1010, so a run opens at bit 1 and closes
      // at bit 3, which gives the half-open run [base + 1, base + 3).
      while (edges != 0) {
        const uint32_t bit = static_cast<uint32_t>(std::countr_zero(edges));
        edges &= edges - 1;
        // A bit at position count only comes from shifting the word's last solid pixel up; it
        // marks no change inside the word, so the open run continues. Edges come lowest first, so
        // nothing valid follows it.
        if (bit >= count) break;
        // The difference between this count at a run's end and at its start is the run's candidate
        // count.
        const uint32_t before = candidatesBefore + static_cast<uint32_t>(std::popcount(candidate & LowBits(bit)));
        if (!inRun) {
          runStart = base + bit;
          candidatesAtStart = before;
        } else {
          layer.runs.push_back({static_cast<uint16_t>(runStart), static_cast<uint16_t>(base + bit), 0});
          candidates_.push_back(before - candidatesAtStart);
        }
        inRun = !inRun;
      }
      candidatesBefore += static_cast<uint32_t>(std::popcount(candidate));
    }
    // A run still open at the row's end is closed at width; runs never carry into the next row.
    if (inRun) {
      layer.runs.push_back({static_cast<uint16_t>(runStart), width, 0});
      candidates_.push_back(candidatesBefore - candidatesAtStart);
    }
  }
  layer.rowStart[height] = static_cast<uint32_t>(layer.runs.size());
}

void LayerScanner::Scan(const uint32_t* pixels, uint16_t width, uint16_t height, const LayerRuns* previous,
                        LayerScanResult& out) {
  FindRuns(width, height, out.runs,
           [&](uint32_t y, uint32_t base, uint32_t count, uint64_t& solid, uint64_t& candidate) {
             PixelMasks(pixels + static_cast<size_t>(y) * width + base, count, solid, candidate);
           });
  Finish(previous, out);
}

void LayerScanner::Scan(const LayerBits& bits, uint16_t width, uint16_t height, const LayerRuns* previous,
                        LayerScanResult& out) {
  const size_t wordsPerRow = BitPlaneWordsPerRow(width);
  FindRuns(width, height, out.runs,
           [&](uint32_t y, uint32_t base, uint32_t count, uint64_t& solid, uint64_t& candidate) {
             const size_t at = static_cast<size_t>(y) * wordsPerRow + base / 64;
             // Masking keeps the FindRuns contract: bits past the row's end in its last word are
             // dropped, and candidates count only where solid. Without a candidate plane every run
             // has 0 candidates.
             solid = bits.solid[at] & LowBits(count);
             candidate = bits.candidate != nullptr ? bits.candidate[at] & solid : 0;
           });
  Finish(previous, out);
}

void LayerScanner::Finish(const LayerRuns* previous, LayerScanResult& out) {
  // Link must set the ids before Measure sizes groups by the largest id. Measure must rebuild
  // groups before CountOverlaps adds to supportedPixel.
  Link(out.runs);
  Measure(out);
  // Without a previous layer every group gets an empty overlap range. GroupPairs also counts on
  // these zeros.
  out.overlapStart.assign(out.groups.size() + 1, 0);
  out.overlaps.clear();
  if (previous != nullptr && !previous->empty()) {
    // Checked after this layer is linked and measured, so on this exception out keeps those
    // results and has no overlaps.
    if (previous->width != out.runs.width || previous->height != out.runs.height) {
      throw std::invalid_argument("the previous layer has another size");
    }
    CountOverlaps(*previous, out);
  }
}

void LayerScanner::Link(LayerRuns& layer) {
  const uint32_t total = static_cast<uint32_t>(layer.runs.size());
  parent_.resize(total);
  for (uint32_t i = 0; i < total; ++i) parent_[i] = i;
  // Two cursors sweep each pair of adjacent rows over their x-sorted runs. Half-open runs are
  // united only when they share a column, so [2, 5) above [5, 7), touching only diagonally, stays
  // apart. The run that ends first can meet nothing further right, so its cursor moves on; both
  // move when the ends coincide.
  for (uint32_t y = 1; y < layer.height; ++y) {
    uint32_t a = layer.rowStart[y - 1];
    const uint32_t aEnd = layer.rowStart[y];
    uint32_t b = aEnd;
    const uint32_t bEnd = layer.rowStart[y + 1];
    while (a < aEnd && b < bEnd) {
      const Run& above = layer.runs[a];
      const Run& here = layer.runs[b];
      if (above.x1 <= here.x0) {
        ++a;
      } else if (here.x1 <= above.x0) {
        ++b;
      } else {
        Unite(parent_, a, b);
        if (above.x1 < here.x1) {
          ++a;
        } else if (here.x1 < above.x1) {
          ++b;
        } else {
          ++a;
          ++b;
        }
      }
    }
  }
  // Runs in row-major order: a run that is its own root starts a new group, so ids follow the
  // order in which a row-major visit first meets each group. parent_[i] becomes the root.
  uint32_t next = 0;
  // Every parent is a smaller or equal index. So when i is reached, its parent p was visited
  // earlier, parent_[p] already holds the final root, and that root's id was given before.
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t p = parent_[i];
    if (p == i) {
      layer.runs[i].id = ++next;
    } else {
      const uint32_t root = parent_[p];
      parent_[i] = root;
      layer.runs[i].id = layer.runs[root].id;
    }
  }
}

void LayerScanner::Measure(LayerScanResult& out) {
  const LayerRuns& layer = out.runs;
  uint32_t groupCount = 0;
  // The ids run from 1 to the largest with no gaps, so the largest is the group count; with no
  // runs only the placeholder remains.
  for (const Run& run : layer.runs) groupCount = std::max(groupCount, run.id);
  out.groups.assign(static_cast<size_t>(groupCount) + 1, GroupMeasure{});
  uint64_t total = 0;
  for (uint32_t y = 0; y < layer.height; ++y) {
    for (uint32_t r = layer.rowStart[y]; r < layer.rowStart[y + 1]; ++r) {
      const Run& run = layer.runs[r];
      GroupMeasure& g = out.groups[run.id];
      const uint32_t length = static_cast<uint32_t>(run.x1 - run.x0);
      Box& box = g.box;
      // Every run holds at least one pixel, so numPixel 0 marks the group's first run. Rows come
      // in rising y, so yMin is set once while yMax, exclusive like xMax, follows the latest row.
      if (g.numPixel == 0) {
        box.xMin = run.x0;
        box.xMax = run.x1;
        box.yMin = static_cast<uint16_t>(y);
      } else {
        box.xMin = std::min(box.xMin, run.x0);
        box.xMax = std::max(box.xMax, run.x1);
      }
      box.yMax = static_cast<uint16_t>(y + 1);
      g.numPixel += length;
      g.candidateCount += candidates_[r];
      total += length;
    }
  }
  out.pixelCount = total;
}

void LayerScanner::PairOverlaps(const LayerRuns& previous, LayerScanResult& out) {
  const LayerRuns& layer = out.runs;
  const size_t groupSlots = out.groups.size();
  lastEntry_.assign(groupSlots, UINT32_MAX);
  pairs_.clear();
  // Each row is paired with the same row of the previous layer, which Finish checked has the same
  // size. The sweep is the one Link uses, and an overlap found is never 0: here [3, 8) on below
  // [5, 10) counts min(10, 8) − max(5, 3) = 3.
  for (uint32_t y = 0; y < layer.height; ++y) {
    uint32_t a = previous.rowStart[y];
    const uint32_t aEnd = previous.rowStart[y + 1];
    uint32_t b = layer.rowStart[y];
    const uint32_t bEnd = layer.rowStart[y + 1];
    while (a < aEnd && b < bEnd) {
      const Run& below = previous.runs[a];
      const Run& here = layer.runs[b];
      if (below.x1 <= here.x0) {
        ++a;
        continue;
      }
      if (here.x1 <= below.x0) {
        ++b;
        continue;
      }
      const uint32_t count = static_cast<uint32_t>(std::min(below.x1, here.x1) - std::max(below.x0, here.x0));
      out.groups[here.id].supportedPixel += count;
      // Consecutive rows of one group usually rest on the same group below: merge those here.
      uint32_t& last = lastEntry_[here.id];
      if (last != UINT32_MAX && pairs_[last].overlap.previousId == below.id) {
        pairs_[last].overlap.count += count;
      } else {
        last = static_cast<uint32_t>(pairs_.size());
        pairs_.push_back({here.id, {below.id, count}});
      }
      if (below.x1 < here.x1) {
        ++a;
      } else if (here.x1 < below.x1) {
        ++b;
      } else {
        ++a;
        ++b;
      }
    }
  }
}

void LayerScanner::GroupPairs(LayerScanResult& out) {
  std::vector<uint32_t>& start = out.overlapStart;
  // Counting sort: group g's count goes into start[g + 1], and the prefix sums then make start[g]
  // its first slot. lastEntry_ holds one cursor per group, and each group's pairs keep their sweep
  // order.
  for (const Pair& pair : pairs_) ++start[pair.group + 1];
  for (size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  out.overlaps.resize(pairs_.size());
  std::vector<uint32_t>& next = lastEntry_;  // reused as the fill cursor of each group
  std::copy(start.begin(), start.end() - 1, next.begin());
  for (const Pair& pair : pairs_) out.overlaps[next[pair.group]++] = pair.overlap;
}

void LayerScanner::CountOverlaps(const LayerRuns& previous, LayerScanResult& out) {
  PairOverlaps(previous, out);
  GroupPairs(out);
  SortAndMergeEachGroup(out);
}

}  // namespace vatcore::scan
