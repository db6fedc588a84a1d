// The byte sinks the layer file is written to: the interface, and the output file that is
// removed again when the program is interrupted. A failed write shows as false, never as an
// exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vatcore::layerpack {

// Where the layer file's bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `size` bytes; false once anything could not be written.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A file written from the start (created or truncated), removed if the program is interrupted
// while it is open or after (see interrupt.h). Write errors (a full disk, a removed
// drive) surface as false from Write or from Close.
class FileSink final : public ByteSink {
 public:
  FileSink() = default;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() override;

  // Opens `path` for writing; false when it cannot be opened.
  bool Open(const std::string& path);
  bool Write(const uint8_t* data, size_t size) override;
  // Flushes and closes; false when buffered bytes could not be written or closing failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  std::string path_;  // kept for the interrupt handler, which removes the file it names
};

}  // namespace vatcore::layerpack
