#include "packer.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>
#include <utility>

#include "layer_file.h"
#include "machine.h"
#include "settings.h"

namespace vatcore::layerpack {

Packer::Packer(std::string inputFolder, std::string outputPath)
    : inputFolder_(std::move(inputFolder)), outputPath_(std::move(outputPath)) {}

ResultCode Packer::Run(ImageSource& images, std::ostream& progress) {
  std::error_code error;
  if (inputFolder_.empty()) return kFolderUnusable;
  std::filesystem::current_path(std::filesystem::path(inputFolder_), error);
  if (error) return kFolderUnusable;

  // A folder named "parameter.cfg" opens on some systems but is not a settings file.
  if (std::filesystem::is_directory("parameter.cfg", error)) return kSettingsUnreadable;
  Settings settings;
  try {
    std::ifstream file("parameter.cfg");
    if (!file.is_open()) return kSettingsUnreadable;
    settings = ReadSettings(file);
  } catch (const std::bad_alloc&) {
    // A settings file with a line too long to hold is as unreadable as a missing one.
    return kSettingsUnreadable;
  }

  const std::optional<Machine> machine = CheckMachine(settings);
  if (!machine) return kMachineMismatch;

  LayerFileJob job;
  job.typeCode = machine->typeCode;
  job.parameters = FillParameterBlock(machine->record, settings);
  job.totalLayer = ParseIntSetting(SettingText(settings, "totalLayer"));
  return WriteLayerFile(outputPath_, images, job, encodeBuffer_, progress);
}

}  // namespace vatcore::layerpack
