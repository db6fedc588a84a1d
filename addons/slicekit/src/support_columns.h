// The model as columns, the occupancy the support structure is routed around: the screen cut into
// square cells of `cellPixels` × `cellPixels` pixels (rectangles in millimetres when the pixels
// are not square), and per cell the runs of consecutive layers in which any
// of its pixels is solid. Built bottom up from each layer's solid bit plane (rows of
// ceil(width / 64) little-endian words, bit x % 64 of word x / 64 for pixel x, as LayerRaster
// writes them). Memory grows with the runs, not with layers × cells.
//
// Plate frame, millimetres: origin at the screen centre, X towards higher columns, Y towards
// row 0, Z up; column c spans X from (c − width / 2) · pitch, row r spans Y down from
// (height / 2 − r) · pitchY; layer i spans Z from i · layerHeight to (i + 1) · layerHeight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vatcore::slicekit {

// A cell row of the layer-0 footprint: the first and last cell holding material there.
struct FootprintSpan {
  uint32_t cellRow;
  uint32_t firstCell;
  uint32_t lastCell;
};

// A rectangle of the plate, millimetres.
struct PlateRect {
  double x0, y0, x1, y1;
};

class SupportColumns {
 public:
  // A cell of about 0.15 mm at this pitch (from 1 to 64 pixels). With pixels that are not square,
  // given the smaller pitch, the cell is about 0.15 mm along its shorter side.
  static uint32_t CellPixelsFor(double pitch);

  // `width` × `height` pixels of `pitch` mm, layers `layerHeight` mm; all above 0.
  SupportColumns(uint32_t width, uint32_t height, double pitch, double layerHeight, uint32_t cellPixels);
  // Pixels `pitch` mm along a row (X) and `pitchY` mm along a column (Y).
  SupportColumns(uint32_t width, uint32_t height, double pitch, double pitchY, double layerHeight, uint32_t cellPixels);

  // Adds the solid plane of layer `layer` (height × ceil(width / 64) words). Layers come in
  // increasing order; a layer skipped holds nothing. Bits past the last column are ignored.
  // Costs a read of the plane plus a step per cell row and per touched cell.
  void AddLayer(uint32_t layer, const uint64_t* bits);
  // Closes the open runs and makes the runs searchable; queries need it, AddLayer is refused
  // (std::logic_error) after it.
  void Finish();
  bool Finished() const { return finished_; }

  // Whether any cell whose rectangle comes within `radius` of (x, y) (strictly nearer) holds
  // material in a layer that meets [z0, z1] (touching counts).
  bool Blocked(double x, double y, double radius, double z0, double z1) const;
  // The top of the highest material below `z` in the cells within `radius` of (x, y) (a run
  // reaching above `z` counts as `z`), or nothing.
  std::optional<double> HighestBelow(double x, double y, double radius, double z) const;
  // The cell rows holding material in layer 0, in increasing cell row order.
  std::vector<FootprintSpan> Footprint() const;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  // The pixel's width (X) and height (Y), millimetres.
  double Pitch() const { return pitch_; }
  double PitchY() const { return pitchY_; }
  double LayerHeight() const { return layerHeight_; }
  uint32_t CellPixels() const { return cellPixels_; }
  uint32_t CellsAcross() const { return cellsX_; }
  uint32_t CellsDown() const { return cellsY_; }
  // The rectangle of cell (cellColumn, cellRow), clipped to the screen.
  PlateRect CellRect(uint32_t cellColumn, uint32_t cellRow) const;
  // Every run as (cell, first layer, end layer exclusive), cell = cellRow · CellsAcross() +
  // cellColumn, in cell then layer order.
  struct Run {
    uint32_t cell;
    uint32_t start;
    uint32_t end;
  };
  std::vector<Run> Runs() const;
  size_t RunCount() const { return runs_.size(); }

 private:
  struct Span {
    uint32_t start;
    uint32_t end;
  };
  void Touch(uint32_t cell, uint32_t layer);
  void CloseStale(uint32_t layer);
  // The cells whose rectangles come within `radius` of (x, y), as a range of columns and rows;
  // false when none does.
  bool CellRange(double x, double y, double radius, uint32_t& cx0, uint32_t& cx1, uint32_t& cy0, uint32_t& cy1) const;
  bool Near(uint32_t cx, uint32_t cy, double x, double y, double radius) const;

  uint32_t width_, height_;
  double pitch_, pitchY_, layerHeight_;
  uint32_t cellPixels_;
  uint32_t cellsX_, cellsY_;
  size_t wordsPerRow_;
  bool finished_ = false;
  int64_t lastLayer_ = -1;

  // While building: per cell the layer its open run started at and the last layer it was seen
  // in (-1: none), the cells with an open run, and the closed runs in closing order.
  std::vector<int32_t> openSince_, lastSeen_;
  std::vector<uint32_t> open_;
  std::vector<Run> closed_;
  std::vector<uint64_t> rowBits_;

  // Built: the runs of cell c are runs_[first_[c] .. first_[c + 1]), by layer.
  std::vector<uint32_t> first_;
  std::vector<Span> runs_;
};

}  // namespace vatcore::slicekit
