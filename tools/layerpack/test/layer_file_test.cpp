#include "layer_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>

#include <unistd.h>

namespace vatcore::layerpack {
namespace {

using Bytes = std::vector<uint8_t>;

// Images held in memory by file name; records which sizes the writer asked for.
class FakeImages final : public ImageSource {
 public:
  std::map<std::string, Bytes> layers;  // file name → grey pixels of `width` × `height`
  uint32_t width = 4;
  uint32_t height = 2;
  bool hasPreview = true;
  uint32_t previewColour = 0xFF000000;
  std::vector<std::string> loaded;
  std::vector<std::optional<ImageSize>> requestedSizes;
  std::string outOfMemoryOn;        // LoadLayer of this file throws std::bad_alloc
  bool lendScratch = false;         // hand every layer out of one reused buffer, rows 3 bytes apart
  std::atomic<int> layerLoads = 0;  // LoadLayer calls so far (read while the writer runs)

  bool LoadPreview(const std::string& file, std::vector<uint32_t>& rgb) override {
    loaded.push_back(file);
    if (!hasPreview) return false;
    rgb.assign(size_t{kPreviewWidth} * kPreviewHeight, previewColour);
    return true;
  }
  bool LoadLayer(const std::string& file, std::optional<ImageSize> scaleTo, GreyView& image) override {
    loaded.push_back(file);
    requestedSizes.push_back(scaleTo);
    ++layerLoads;
    if (file == outOfMemoryOn) throw std::bad_alloc();
    const auto it = layers.find(file);
    if (it == layers.end()) return false;
    if (lendScratch) {
      const size_t stride = width + 3;
      scratch_.assign(stride * height, 0xEE);
      for (uint32_t y = 0; y < height; ++y) {
        std::copy_n(it->second.data() + size_t{y} * width, width, scratch_.data() + y * stride);
      }
      image = GreyView{scratch_.data(), width, height, stride, nullptr};
      return true;
    }
    image = GreyView{it->second.data(), width, height, width, nullptr};
    return true;
  }

 private:
  Bytes scratch_;
};

// Keeps what it is given; refuses everything once `capacity` bytes are reached.
class MemorySink final : public ByteSink {
 public:
  Bytes bytes;
  size_t capacity = SIZE_MAX;
  bool Write(const uint8_t* data, size_t size) override {
    if (size > capacity - bytes.size()) {
      bytes.insert(bytes.end(), data, data + (capacity - bytes.size()));
      return false;
    }
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
};

int32_t I32At(const Bytes& b, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(offset + static_cast<size_t>(i));
  return static_cast<int32_t>(v);
}

float F32At(const Bytes& b, size_t offset) { return std::bit_cast<float>(I32At(b, offset)); }

LayerFileJob Job(int32_t typeCode, int32_t totalLayer) {
  LayerFileJob job;
  job.typeCode = typeCode;
  for (size_t i = 0; i < kParameterCount; ++i) job.parameters[i] = static_cast<float>(i) + 0.5f;
  job.totalLayer = totalLayer;
  return job;
}

struct Written {
  ResultCode result;
  Bytes bytes;
  std::string progress;
};

Written Write(FakeImages& images, const LayerFileJob& job, size_t capacity = SIZE_MAX) {
  MemorySink sink;
  sink.capacity = capacity;
  std::ostringstream progress;
  std::vector<uint8_t> buffer;
  const ResultCode result = WriteLayerStream(sink, images, job, buffer, progress);
  return {result, sink.bytes, progress.str()};
}

void AddLayers(FakeImages& images, int count) {
  for (int i = 1; i <= count; ++i) images.layers[std::to_string(i) + ".png"] = Bytes(8, static_cast<uint8_t>(i * 16));
}

TEST(LayerFileHeader, FieldsAtTheirOffsets) {
  const Bytes h = HeaderBytes(Job(30, 7));
  ASSERT_EQ(h.size(), kHeaderSize);
  EXPECT_EQ(std::memcmp(h.data(), "Vantry3D", 8), 0);
  EXPECT_EQ((Bytes(h.begin() + 8, h.begin() + 12)), (Bytes{0x01, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(I32At(h, 12), 1);
  EXPECT_EQ(I32At(h, 16), 30);
  EXPECT_EQ(I32At(h, 20), 0);
  EXPECT_EQ(I32At(h, 24), 34);
  for (size_t i = 0; i < kParameterCount; ++i) EXPECT_EQ(F32At(h, 28 + 4 * i), static_cast<float>(i) + 0.5f);
  EXPECT_EQ(I32At(h, 164), 7);
  EXPECT_EQ(I32At(h, 168), 4);
}

TEST(LayerFilePreview, Rgb565BigEndianAfterLittleEndianSize) {
  std::vector<uint32_t> rgb(size_t{kPreviewWidth} * kPreviewHeight, 0);
  rgb[0] = 0x00FF8040;  // alpha ignored: R 31, G 32, B 8 → 0xFC08
  rgb[1] = 0xFFFFFFFF;
  rgb[119] = 0x12070301;  // low bits dropped: 0x0000
  rgb[120] = 0xFF0800F8;  // R 1, G 0, B 31 → 0x081F
  Bytes out;
  AppendPreviewBytes(rgb, out);
  ASSERT_EQ(out.size(), 8u + 120 * 150 * 2);
  EXPECT_EQ(I32At(out, 0), 120);
  EXPECT_EQ(I32At(out, 4), 150);
  EXPECT_EQ((Bytes(out.begin() + 8, out.begin() + 12)), (Bytes{0xFC, 0x08, 0xFF, 0xFF}));
  EXPECT_EQ((Bytes(out.begin() + 8 + 238, out.begin() + 8 + 242)), (Bytes{0x00, 0x00, 0x08, 0x1F}));
}

TEST(WriteLayerStream, NoLayersIsHeaderAndPreviewOnly) {
  for (int32_t total : {0, -3}) {
    FakeImages images;
    const Written w = Write(images, Job(10, total));
    EXPECT_EQ(w.result, kOk);
    EXPECT_EQ(w.bytes.size(), 180u + 36000u);
    EXPECT_EQ(w.progress, "");
    EXPECT_EQ(images.loaded, (std::vector<std::string>{"preview.png"}));
  }
}

TEST(WriteLayerStream, RecordsFollowThePreviewInLayerOrder) {
  FakeImages images;
  AddLayers(images, 12);
  const Written w = Write(images, Job(30, 12));
  ASSERT_EQ(w.result, kOk);
  // Each fake layer is 8 pixels of grey i × 16: one run, one byte (level | 8) for i < 16.
  size_t offset = 180 + 36000;
  for (int i = 1; i <= 12; ++i) {
    EXPECT_EQ(I32At(w.bytes, offset), 1) << "layer " << i;
    EXPECT_EQ(w.bytes.at(offset + 4), static_cast<uint8_t>((i * 16) | 8)) << "layer " << i;
    offset += 5;
  }
  EXPECT_EQ(w.bytes.size(), offset);
  EXPECT_EQ(images.loaded.back(), "12.png");
  // Step 1 with twelve layers: the last three lines all read 100.
  EXPECT_EQ(w.progress,
            "percent:10\npercent:20\npercent:30\npercent:40\npercent:50\npercent:60\n"
            "percent:70\npercent:80\npercent:90\npercent:100\npercent:100\npercent:100\n");
}

TEST(WriteLayerStream, LayersLentFromOneReusedBufferKeepTheirOwnPixels) {
  // The reader decodes ahead of the writer: pixels a source only lends must be kept before the
  // next layer is loaded over them. Two rows of four pixels per layer, each row its own level.
  FakeImages lent, owned;
  lent.lendScratch = true;
  for (FakeImages* images : {&lent, &owned}) {
    for (int i = 1; i <= 40; ++i) {
      Bytes pixels(8, static_cast<uint8_t>((i % 16) * 16));
      std::fill(pixels.begin() + 4, pixels.end(), static_cast<uint8_t>(((i + 5) % 16) * 16));
      images->layers[std::to_string(i) + ".png"] = pixels;
    }
  }
  const Written fromLent = Write(lent, Job(30, 40));
  ASSERT_EQ(fromLent.result, kOk);
  EXPECT_EQ(fromLent.bytes, Write(owned, Job(30, 40)).bytes);
  // Layer 1: four pixels at 0x10, four at 0x60.
  EXPECT_EQ(I32At(fromLent.bytes, 180 + 36000), 2);
  EXPECT_EQ(fromLent.bytes.at(180 + 36000 + 4), 0x14);
  EXPECT_EQ(fromLent.bytes.at(180 + 36000 + 5), 0x64);
}

TEST(WriteLayerStream, MachineTenScalesLayersMachineThirtyKeepsThem) {
  FakeImages images;
  AddLayers(images, 1);
  ASSERT_EQ(Write(images, Job(10, 1)).result, kOk);
  ASSERT_EQ(Write(images, Job(30, 1)).result, kOk);
  ASSERT_EQ(images.requestedSizes.size(), 2u);
  ASSERT_TRUE(images.requestedSizes[0]);
  EXPECT_EQ(images.requestedSizes[0]->width, 480u);
  EXPECT_EQ(images.requestedSizes[0]->height, 854u);
  EXPECT_FALSE(images.requestedSizes[1]);
}

TEST(WriteLayerStream, MissingPreviewLeavesTheHeader) {
  FakeImages images;
  images.hasPreview = false;
  AddLayers(images, 3);
  const Written w = Write(images, Job(10, 3));
  EXPECT_EQ(w.result, kPreviewUnloadable);
  EXPECT_EQ(w.bytes, HeaderBytes(Job(10, 3)));
  EXPECT_EQ(w.progress, "");
}

TEST(WriteLayerStream, MissingSeventhOfTenLeavesSixRecords) {
  FakeImages images;
  AddLayers(images, 10);
  images.layers.erase("7.png");
  const Written w = Write(images, Job(30, 10));
  EXPECT_EQ(w.result, kLayerUnloadable);
  EXPECT_EQ(w.bytes.size(), 180u + 36000u + 6 * 5);
  EXPECT_EQ(w.progress, "percent:10\npercent:20\npercent:30\npercent:40\npercent:50\npercent:60\n");
  EXPECT_EQ(images.loaded.back(), "7.png");
}

TEST(WriteLayerStream, AnUnloadableLayerKeepsTheRecordsBeforeItAndReadsNoFurther) {
  // A missing file and one too large for memory, first, in the middle and last of eight.
  struct Case {
    int layer;
    bool outOfMemory;
  };
  for (const Case c : {Case{1, false}, Case{4, true}, Case{5, false}, Case{8, true}}) {
    FakeImages images;
    AddLayers(images, 8);
    const std::string file = std::to_string(c.layer) + ".png";
    if (c.outOfMemory) {
      images.outOfMemoryOn = file;
    } else {
      images.layers.erase(file);
    }
    const Written w = Write(images, Job(30, 8));
    EXPECT_EQ(w.result, kLayerUnloadable) << file;
    EXPECT_EQ(w.bytes.size(), 180u + 36000u + 5 * size_t(c.layer - 1)) << file;
    EXPECT_EQ(w.progress.size(), std::string("percent:12\n").size() * size_t(c.layer - 1)) << file;
    EXPECT_EQ(images.loaded.back(), file);
  }
}

// Counts, at every write, how far the reading of layers is ahead of the records written.
class LeadSink final : public ByteSink {
 public:
  explicit LeadSink(const FakeImages& images) : images_(images) {}
  int records = 0;
  int largestLead = 0;
  bool Write(const uint8_t*, size_t size) override {
    if (size == 4 && written_ >= 180 + 36000) {  // a record's count: its layer is being written
      ++records;
      largestLead = std::max(largestLead, images_.layerLoads.load() - records);
    }
    written_ += size;
    return true;
  }

 private:
  const FakeImages& images_;
  size_t written_ = 0;
};

TEST(WriteLayerStream, LayersAreReadAtMostThreeAheadOfTheWriter) {
  // Two finished layers wait and a third is being read: memory stays bounded whatever the count.
  FakeImages images;
  AddLayers(images, 200);
  LeadSink sink(images);
  std::ostringstream progress;
  std::vector<uint8_t> buffer;
  ASSERT_EQ(WriteLayerStream(sink, images, Job(30, 200), buffer, progress), kOk);
  EXPECT_EQ(sink.records, 200);
  EXPECT_LE(sink.largestLead, 3);
  EXPECT_EQ(images.layerLoads.load(), 200);
}

TEST(WriteLayerStream, FewLayersPrintAfterEveryLayer) {
  FakeImages images;
  AddLayers(images, 3);
  EXPECT_EQ(Write(images, Job(30, 3)).progress, "percent:33\npercent:66\npercent:100\n");
}

TEST(WriteLayerStream, WriteFailureAnywhereIsReportedAndStopsProgress) {
  // Header, preview, a record's count and a record's code: each refused write is -7.
  const size_t full = 180 + 36000 + 3 * 5;
  for (size_t capacity :
       {size_t{0}, size_t{100}, size_t{172}, size_t{5000}, size_t{36180}, size_t{36182}, size_t{36184}, full - 1}) {
    FakeImages images;
    AddLayers(images, 3);
    const Written w = Write(images, Job(30, 3), capacity);
    EXPECT_EQ(w.result, kWriteFailed) << capacity;
    const size_t recordsDone = capacity < 36180 ? 0 : (capacity - 36180) / 5;
    EXPECT_EQ(w.progress.size(), std::string("percent:33\n").size() * recordsDone) << capacity;
  }
  FakeImages images;
  AddLayers(images, 3);
  EXPECT_EQ(Write(images, Job(30, 3), full).result, kOk);
}

class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() / ("layerpack_file_test_" + std::to_string(getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(WriteLayerFile, UnopenableOutputIsMinusFour) {
  TempDir dir;
  FakeImages images;
  std::ostringstream progress;
  std::vector<uint8_t> buffer;
  const std::string path = (dir.path() / "no such folder" / "out.bin").string();
  EXPECT_EQ(WriteLayerFile(path, images, Job(10, 0), buffer, progress), kOutputUnopenable);
  EXPECT_TRUE(images.loaded.empty());
}

TEST(WriteLayerFile, WritesTheSameBytesAsTheStream) {
  TempDir dir;
  FakeImages images;
  AddLayers(images, 4);
  std::ostringstream progress;
  std::vector<uint8_t> buffer;
  const std::filesystem::path path = dir.path() / "out.bin";
  ASSERT_EQ(WriteLayerFile(path.string(), images, Job(10, 4), buffer, progress), kOk);
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file, Write(images, Job(10, 4)).bytes);
}

TEST(WriteLayerFile, FullDiskIsMinusSevenNotSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no full device here";
  // The header alone waits in the stream buffer, so its loss shows only at close; a failed
  // preview keeps its own code. The preview itself is written through at once and fails there.
  FakeImages images;
  std::ostringstream progress;
  std::vector<uint8_t> buffer;
  images.hasPreview = false;
  EXPECT_EQ(WriteLayerFile("/dev/full", images, Job(10, 0), buffer, progress), kPreviewUnloadable);
  images.hasPreview = true;
  EXPECT_EQ(WriteLayerFile("/dev/full", images, Job(10, 0), buffer, progress), kWriteFailed);
  AddLayers(images, 20);
  EXPECT_EQ(WriteLayerFile("/dev/full", images, Job(10, 20), buffer, progress), kWriteFailed);
  EXPECT_EQ(progress.str(), "");
}

}  // namespace
}  // namespace vatcore::layerpack
