// Layer images as the packer reads them: a black-and-white image stored one bit a pixel reads
// as the same grey bytes as the same image stored 8 bits a pixel, whatever its width and its
// bit order, and other one-bit images read as Qt converts them.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <filesystem>
#include <string>
#include <vector>

#include "qt_image_source.h"

namespace layerpack {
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

class QtImageSourceTest : public ::testing::Test {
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

TEST_F(QtImageSourceTest, OneBitLayersReadAsTheirGreyTwins) {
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

TEST_F(QtImageSourceTest, OneBitImagesWithOtherColoursReadAsQtConvertsThem) {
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

}  // namespace
}  // namespace layerpack
