// layerpack <input folder> <output file>: packs the sliced layer images, the preview and the
// settings of a folder into one printer layer file. Exit status 0 on success, -1 on any failure,
// 130 when interrupted (SIGINT or SIGTERM; the partial layer file is removed).
#include <iostream>

#include "interrupt.h"
#include "packer.h"
#include "qt_image_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "Error0: command-line arguments error" << std::endl;
    return -1;
  }
  vatcore::layerpack::InstallInterruptHandler();
  // Arguments are file names in the local encoding and are used as given.
  vatcore::layerpack::Packer packer(argv[1], argv[2]);
  vatcore::layerpack::QtImageSource images;
  const vatcore::layerpack::ResultCode result = packer.Run(images, std::cout);
  if (result < 0) {
    std::cout << "error code: " << static_cast<int>(result) << std::endl;
    return -1;
  }
  return 0;
}
