/*
 * FileSink writes through a stdio stream: Open registers a regular file for removal on interrupt,
 * Write and Close turn stream errors into false, and the destructor closes.
 */
#include "byte_sink.h"

#include <sys/stat.h>

#include "interrupt.h"

namespace vatcore::layerpack {

FileSink::~FileSink() { Close(); }

bool FileSink::Open(const std::string& path) {
  // Reopening first closes any earlier stream.
  Close();
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) return false;
  // Only a regular file is removed on interrupt, never a device such as /dev/null.
  struct stat status = {};
  if (fstat(fileno(file_), &status) == 0 && S_ISREG(status.st_mode)) {
    path_ = path;
    RemoveOnInterrupt(path_.c_str());
  }
  return true;
}

bool FileSink::Write(const uint8_t* data, size_t size) {
  if (file_ == nullptr) return false;
  // An empty write still reports an earlier stream error.
  if (size == 0) return std::ferror(file_) == 0;
  return std::fwrite(data, 1, size, file_) == size && std::ferror(file_) == 0;
}

bool FileSink::Close() {
  if (file_ == nullptr) return true;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

}  // namespace vatcore::layerpack
