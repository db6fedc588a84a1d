// Layer images as the packer reads them: a black-and-white image stored one bit a pixel reads
// as the same grey bytes as the same image stored 8 bits a pixel, whatever its width and its
// bit order, and other one-bit images read as Qt converts them.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plain_png.h"
#include "qt_image_source.h"

namespace vatcore::layerpack {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Pixels(const GreyView& view) {
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < view.height; ++y)
    out.insert(out.end(), view.pixels + y * view.stride, view.pixels + y * view.stride + view.width);
  return out;
}

// A pattern with runs of both values and lone pixels, different on every row.
bool Lit(int x, int y) { return ((x * 7 + y * 3) % 11 < 4) != (x > y); }

class ImageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("layerpack-image-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Save(const QImage& image, const std::string& name) {
    const std::string file = (dir_ / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    return file;
  }

  fs::path dir_;
};

TEST_F(ImageFolder, OneBitLayersReadAsTheirGreyTwins) {
  for (const int width : {1, 7, 8, 9, 63, 64, 65, 1440}) {
    for (const QImage::Format format : {QImage::Format_Mono, QImage::Format_MonoLSB}) {
      const int height = 5;
      QImage grey(width, height, QImage::Format_Grayscale8);
      QImage mono(width, height, format);
      mono.setColorTable({0xff000000u, 0xffffffffu});
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          grey.scanLine(y)[x] = Lit(x, y) ? 255 : 0;
          mono.setPixel(x, y, Lit(x, y) ? 1 : 0);
        }
      }
      QtImageSource source;
      GreyView want, got;
      ASSERT_TRUE(source.LoadLayer(Save(grey, "grey.png"), std::nullopt, want));
      const std::vector<uint8_t> wantPixels = Pixels(want);
      ASSERT_TRUE(source.LoadLayer(Save(mono, "mono.png"), std::nullopt, got));
      EXPECT_EQ(Pixels(got), wantPixels) << "width " << width;
      // The image read straight from memory, bit order and colour table as built here.
      const std::string bmp = (dir_ / "mono.bmp").string();
      ASSERT_TRUE(mono.save(QString::fromStdString(bmp), "BMP"));
      ASSERT_TRUE(source.LoadLayer(bmp, std::nullopt, got));
      EXPECT_EQ(Pixels(got), wantPixels) << "width " << width << ", bmp";
    }
  }
}

TEST_F(ImageFolder, OneBitImagesWithOtherColoursReadAsQtConvertsThem) {
  QImage mono(37, 4, QImage::Format_Mono);
  mono.setColorTable({0xff204060u, 0xffc0a080u});
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 37; ++x) mono.setPixel(x, y, Lit(x, y) ? 1 : 0);
  }
  const std::string file = Save(mono, "colours.png");
  QImage reread;
  ASSERT_TRUE(reread.load(QString::fromStdString(file)));
  const QImage want = reread.convertToFormat(QImage::Format_Grayscale8);
  QtImageSource source;
  GreyView got;
  ASSERT_TRUE(source.LoadLayer(file, std::nullopt, got));
  ASSERT_EQ(got.width, 37u);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 37; ++x) EXPECT_EQ(got.pixels[y * got.stride + x], want.constScanLine(y)[x]) << x << "," << y;
  }
}

// ---- the plain PNG reader -----------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& body) {
  Put32(out, static_cast<uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Put32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A PNG file of raw rows (each with its filter byte) as given, deflated by zlib.
Bytes MakePng(uint32_t width, uint32_t height, uint8_t depth, const Bytes& raw, uint8_t interlace = 0) {
  Bytes out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  Bytes header;
  Put32(header, width);
  Put32(header, height);
  header.insert(header.end(), {depth, 0, 0, 0, interlace});
  PutChunk(out, "IHDR", header);
  uLongf size = compressBound(raw.size());
  Bytes data(size);
  EXPECT_EQ(compress(data.data(), &size, raw.data(), raw.size()), Z_OK);
  data.resize(size);
  PutChunk(out, "IDAT", data);
  PutChunk(out, "IEND", {});
  return out;
}

// The file with only its IHDR, IDAT and IEND chunks (what Qt adds besides dropped).
Bytes Plain(const Bytes& png) {
  Bytes out(png.begin(), png.begin() + 8);
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length =
        uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 | uint32_t{png[at + 2]} << 8 | png[at + 3];
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    if (type == "IHDR" || type == "IDAT" || type == "IEND")
      out.insert(out.end(), png.begin() + at, png.begin() + at + 12 + length);
    at += 12 + length;
  }
  return out;
}

Bytes FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The pixels of a decoded image, one byte each (a one-bit image's as 0 and 255).
Bytes Pixels(const PlainGreyImage& image) {
  Bytes out;
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* row = image.Row(y);
      out.push_back(image.depth == 8 ? row[x] : ((row[x / 8] >> (7 - x % 8)) & 1u) * 255);
    }
  }
  return out;
}

// Rows of `rowBytes` bytes, row y filtered with filter type y % 5 (one byte a pixel or less).
Bytes FilterRows(const Bytes& rows, size_t rowBytes) {
  Bytes raw;
  const size_t height = rows.size() / rowBytes;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t type = static_cast<uint8_t>(y % 5);
    raw.push_back(type);
    for (size_t x = 0; x < rowBytes; ++x) {
      const int a = x == 0 ? 0 : rows[y * rowBytes + x - 1];
      const int b = y == 0 ? 0 : rows[(y - 1) * rowBytes + x];
      const int c = x == 0 || y == 0 ? 0 : rows[(y - 1) * rowBytes + x - 1];
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      const int predictor[] = {0, a, b, (a + b) / 2, paeth};
      raw.push_back(static_cast<uint8_t>(rows[y * rowBytes + x] - predictor[type]));
    }
  }
  return raw;
}

// Qt's own decoding of a file, as 8-bit grey bytes.
Bytes QtPixels(const Bytes& png) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"));
  image = image.convertToFormat(QImage::Format_Grayscale8);
  Bytes out;
  for (int y = 0; y < image.height(); ++y)
    out.insert(out.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
  return out;
}

// One and eight bits a pixel, every filter type, widths around byte and word edges, and a file
// Qt writes (its extra chunks dropped): decoded as Qt decodes them.
TEST_F(ImageFolder, PlainReaderDecodesAsQtDoes) {
  for (const uint32_t width : {1u, 7u, 9u, 64u, 333u}) {
    const uint32_t height = 11;
    for (const uint8_t depth : {uint8_t{1}, uint8_t{8}}) {
      const size_t rowBytes = depth == 8 ? width : (width + 7) / 8;
      Bytes rows(rowBytes * height);
      for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + (i / rowBytes) * 101);
      const Bytes png = MakePng(width, height, depth, FilterRows(rows, rowBytes));
      PlainGreyImage got;
      ASSERT_TRUE(DecodePlainGreyPng(png, 1u << 20, got)) << width;
      EXPECT_EQ(Pixels(got), QtPixels(png)) << "width " << width << ", " << int{depth} << " bits";
    }
    QImage image(static_cast<int>(width), 7, QImage::Format_Grayscale8);
    for (int y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < width; ++x) image.scanLine(y)[x] = static_cast<uchar>((x * x + 7 * y) % 251);
    }
    const Bytes plain = Plain(FileBytes(Save(image, "qt.png")));
    PlainGreyImage got;
    ASSERT_TRUE(DecodePlainGreyPng(plain, 1u << 20, got)) << width;
    EXPECT_EQ(Pixels(got), QtPixels(plain)) << "width " << width << ", written by Qt";
  }
}

// Broken files, and sound files of another kind, are left to the general decoder.
TEST_F(ImageFolder, PlainReaderRefusesWhatItDoesNotFullyUnderstand) {
  const uint32_t width = 20, height = 3;
  const Bytes raw(height * (1 + (width + 7) / 8), 0);
  const Bytes good = MakePng(width, height, 1, raw);
  PlainGreyImage image;
  ASSERT_TRUE(DecodePlainGreyPng(good, 1u << 20, image));
  const size_t idat = 8 + 25;  // the IDAT chunk follows the signature and IHDR
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes extra(good.begin(), good.begin() + idat);
  PutChunk(extra, "tEXt", {'a', 0, 'b'});
  extra.insert(extra.end(), good.begin() + idat, good.end());
  Bytes longRows = raw;
  longRows.push_back(0);
  Bytes badFilter = raw;
  badFilter[0] = 5;
  const struct {
    const char* what;
    Bytes file;
    uint64_t maxPixels;
  } cases[] = {
      {"empty", {}, 1u << 20},
      {"another signature", changed(1, 'Q'), 1u << 20},
      {"a wrong checksum", changed(idat + 9, static_cast<uint8_t>(good[idat + 9] ^ 1)), 1u << 20},
      {"cut short", Bytes(good.begin(), good.end() - 5), 1u << 20},
      {"bytes after the end", trailing, 1u << 20},
      {"an extra chunk", extra, 1u << 20},
      {"interlaced", MakePng(width, height, 1, raw, 1), 1u << 20},
      {"2 bits a pixel", MakePng(width, height, 2, Bytes(height * 6, 0)), 1u << 20},
      {"more data than pixels", MakePng(width, height, 1, longRows), 1u << 20},
      {"less data than pixels", MakePng(width, height, 1, Bytes(raw.begin(), raw.end() - 1)), 1u << 20},
      {"an unknown filter", MakePng(width, height, 1, badFilter), 1u << 20},
      {"more pixels than allowed", good, width * height - 1},
  };
  for (const auto& c : cases) EXPECT_FALSE(DecodePlainGreyPng(c.file, c.maxPixels, image)) << c.what;
}

}  // namespace
}  // namespace vatcore::layerpack
