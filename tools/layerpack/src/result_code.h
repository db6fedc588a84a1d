// The result codes of a packing run, as the program prints them.
#pragma once

#include <cstdint>

namespace vatcore::layerpack {

// Result of a packing run; the program prints a negative code as "error code: N".
enum ResultCode : int32_t {
  kOk = 0,
  kFolderUnusable = -1,      // the input folder cannot be made the current directory
  kSettingsUnreadable = -2,  // "parameter.cfg" missing or not openable
  kMachineMismatch = -3,     // unknown machine name, or sizes that do not match it
  kOutputUnopenable = -4,    // the layer file cannot be opened for writing
  kPreviewUnloadable = -5,   // "preview.png" missing or not a loadable image
  kLayerUnloadable = -6,     // a layer image missing or not a loadable image
  kWriteFailed = -7,         // the layer file could not be written completely
};

}  // namespace vatcore::layerpack
