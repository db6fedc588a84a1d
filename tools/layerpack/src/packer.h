// One packing run from an input folder to a layer file: folder, settings, machine check, then
// the file, each step with its result code.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "image_source.h"
#include "result_code.h"

namespace vatcore::layerpack {

// One packing run: the input folder, the output path, and the encode buffer reused per layer.
class Packer {
 public:
  Packer(std::string inputFolder, std::string outputPath);

  // Makes the input folder the current directory (-1), reads "parameter.cfg" there (-2), checks
  // the machine (-3) and writes the layer file (0, -4 to -7), printing progress on `progress`.
  // A relative output path resolves against the input folder.
  ResultCode Run(ImageSource& images, std::ostream& progress);

 private:
  std::string inputFolder_;
  std::string outputPath_;
  std::vector<uint8_t> encodeBuffer_;
};

}  // namespace vatcore::layerpack
