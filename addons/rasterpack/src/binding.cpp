// rasterpack: one layer image in, one printer-format byte buffer out, plus pixel statistics.
#include <bit>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chitu_columns.h"
#include "chitu_v2_columns.h"
#include "gr1_columns.h"
#include "layer_codecs.h"
#include "photons_columns.h"
#include "slice_stats.h"
#include "sparkmaker_wow.h"
#include "vatcore/frame.h"
#include "vatcore/narrow.h"

namespace vatcore::rasterpack {
namespace {

// Pixel words are read as little-endian; the 16- and 32-bit results leave as their bytes.
static_assert(std::endian::native == std::endian::little);

using frame::Check;
using frame::Kind;
constexpr Kind kBuffer = Kind::kArrayBuffer;
constexpr Kind kNumber = Kind::kNumber;

void RequireSides(Napi::Env env, uint32_t width, uint32_t height, const char* what) {
  if (width > kMaxSide || height > kMaxSide) {
    frame::Fail(env, std::string(what) + " above 65535 is not supported (got " + std::to_string(width) + " x " +
                         std::to_string(height) + ")");
  }
}

// The pixels, the image size, its offset and the screen size: the first seven arguments of
// every screen encoder, tested in this order with these messages.
constexpr frame::Check kWindowChecks[] = {{kBuffer, "First"},   {kNumber, "Second"}, {kNumber, "Third"},
                                          {kNumber, "fourth"},  {kNumber, "fifth"},  {kNumber, "sixth"},
                                          {kNumber, "senventh"}};

// The caller's imageWidth × imageHeight pixel words, after checking that the ArrayBuffer holds them.
// They are read only on the host thread: the caller may reuse its buffer once the call returns.
const uint32_t* CheckedPixels(const Napi::Value& buffer, uint32_t imageWidth, uint32_t imageHeight) {
  const uint64_t bytes = frame::PixelBytes(buffer.Env(), imageWidth, imageHeight, 4);
  const std::string what = std::to_string(imageWidth) + " x " + std::to_string(imageHeight) + " pixels";
  return reinterpret_cast<const uint32_t*>(frame::BytesAtLeast(buffer, bytes, what.c_str()));
}

// A pooled copy of the first imageWidth × imageHeight × 4 bytes of the ArrayBuffer.
Block CopyPixels(const Napi::Value& buffer, uint32_t imageWidth, uint32_t imageHeight) {
  const uint64_t bytes = uint64_t{imageWidth} * imageHeight * 4;
  return frame::CopyToBlock(reinterpret_cast<const uint8_t*>(CheckedPixels(buffer, imageWidth, imageHeight)), bytes);
}

// The layer argument of the one-level encoders (Chitu, Photon S, SparkMaker WOW, GR1): the
// pixel words as above, or an object { litBits } whose litBits holds the layer's lit bits, an
// ArrayBuffer or any view on one: rows of ceil(imageWidth / 64) little-endian 64-bit words
// (LitBitImage). Any other value, an object without litBits included, is refused with the word
// form's message, so the word form's checks stay as they were.
struct LayerArgument {
  bool bits = false;
  const uint8_t* litBits = nullptr;  // the bit form's bytes, and their count
  uint64_t litBitsLength = 0;
};

bool IsLitBitsObject(const Napi::Value& value) {
  return value.Type() == napi_object && !value.IsArrayBuffer() && !value.IsTypedArray() && !value.IsDataView() &&
         !value.IsArray() && value.As<Napi::Object>().Has("litBits");
}

// The type tests of `checks` on the arguments from 0, where the first (the layer) also passes
// as an object { litBits } whose litBits is an ArrayBuffer or a view on one.
LayerArgument RequireLayerTypes(const Napi::CallbackInfo& info, std::span<const Check> checks) {
  LayerArgument layer;
  if (!IsLitBitsObject(info[0])) {
    frame::RequireTypesFrom(info, 0, checks);
    return layer;
  }
  layer.bits = true;
  if (!frame::ViewBytes(info[0].As<Napi::Object>().Get("litBits"), layer.litBits, layer.litBitsLength)) {
    frame::Fail(info.Env(), "Expected an ArrayBuffer or a TypedArray as litBits of the First argument");
  }
  frame::RequireTypesFrom(info, 1, checks.subspan(1));
  return layer;
}

// The caller's lit bits of an imageWidth × imageHeight layer, after checking that litBits holds
// them. Read only on the host thread, as the pixel words are.
LitBitImage CheckedLitBits(Napi::Env env, const LayerArgument& layer, uint32_t imageWidth, uint32_t imageHeight) {
  const uint64_t needed = LitBitImage::Bytes(imageWidth, imageHeight);
  if (layer.litBitsLength < needed) {
    frame::Fail(env, "litBits too small: " + std::to_string(imageWidth) + " x " + std::to_string(imageHeight) +
                         " pixels need " + std::to_string(needed) + " bytes (" + std::to_string(imageHeight) +
                         " rows of " + std::to_string(LitBitImage::RowWords(imageWidth) * 8) +
                         " bytes), litBits holds " + std::to_string(layer.litBitsLength));
  }
  return {layer.litBits, imageWidth, imageHeight};
}

ScreenWindow ReadWindow(const Napi::CallbackInfo& info) {
  ScreenWindow w;
  w.imageWidth = frame::ToUint32(info[1]);
  w.imageHeight = frame::ToUint32(info[2]);
  w.offsetX = frame::ToUint32(info[3]);
  w.offsetY = frame::ToUint32(info[4]);
  w.screenWidth = frame::ToUint32(info[5]);
  w.screenHeight = frame::ToUint32(info[6]);
  RequireSides(info.Env(), w.screenWidth, w.screenHeight, "screenWidth or screenHeight");
  return w;
}

// Chitu, Photon S and SparkMaker WOW: one screen window in, one byte buffer out. The image's
// lit bits (a 32nd of its bytes) are packed on the host thread in place of a copy of the image,
// or, given as bits, the window's part of them is copied; the worker codes the runs from them,
// and the result Buffer takes over the encoder's block.
struct ScreenJob {
  void (*encode)(const PackedColumns&, const ScreenWindow&, GrowableBytes&);
  ScreenWindow window;
  PackedColumns packed;
  GrowableBytes out;

  void Execute() {
    encode(packed, window, out);
    packed = PackedColumns();
  }
  std::vector<napi_value> Results(Napi::Env env) { return {frame::BlockBuffer(env, std::move(out))}; }
};

// The eight-argument screen encoders differ only in their coding and two messages.
Napi::Value QueueScreenJob(const Napi::CallbackInfo& info, const char* countMessage, const char* callbackPosition,
                           void (*encode)(const PackedColumns&, const ScreenWindow&, GrowableBytes&)) {
  frame::RequireAtLeast(info, 8, countMessage);
  const LayerArgument layer = RequireLayerTypes(info, kWindowChecks);
  frame::RequireTypesFrom(info, 7, {{Kind::kFunction, callbackPosition}});
  const ScreenWindow w = ReadWindow(info);
  PackedColumns packed =
      layer.bits ? PackColumnScan(CheckedLitBits(info.Env(), layer, w.imageWidth, w.imageHeight), w)
                 : PackColumnScan(CheckedPixels(info[0], w.imageWidth, w.imageHeight), w, kSingleLevelThreshold);
  return frame::Queue(info[7], ScreenJob{encode, w, std::move(packed), GrowableBytes()});
}

Napi::Value PixelToChituColums(const Napi::CallbackInfo& info) {
  return QueueScreenJob(info, "Expected exactly 8 arguments", "nineth", EncodeChituColumns);
}

Napi::Value PixelsToPhotonSColums(const Napi::CallbackInfo& info) {
  return QueueScreenJob(info, "Expected exactly height argument", "eigth", EncodePhotonSColumns);
}

Napi::Value PixelsToSparkMakerWow(const Napi::CallbackInfo& info) {
  return QueueScreenJob(info, "Expected exactly height argument", "eigth", EncodeSparkMakerWow);
}

// When every level's bits fit one sweep's budget, they are packed on the host thread and the
// image is not copied; otherwise the worker packs them sweep by sweep from a pooled copy.
struct ChituV2Job {
  ScreenWindow window;
  uint8_t levelCount;
  bool rowOrder;
  PackedLevels packed;
  Block pixels;
  ChituV2Chunks out;

  void Execute() {
    if (pixels.data() != nullptr) {
      EncodeChituV2(pixels.as<uint32_t>(), window, levelCount, rowOrder, out);
      pixels.Reset();
    } else {
      AppendChituV2Chunks(packed, window, rowOrder, out);
      packed = PackedLevels();
    }
  }
  std::vector<napi_value> Results(Napi::Env env) {
    return {frame::BlockBuffer(env, std::move(out.bytes)), frame::CopyBuffer(env, out.starts),
            frame::CopyBuffer(env, out.lengths)};
  }
};

// Nine arguments pass the count test, and the tenth (the callback) then fails its type test.
Napi::Value PixelToChituV2Colums(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 9, "Expected exactly 9 arguments");
  frame::RequireTypesFrom(info, 0, kWindowChecks);
  frame::RequireTypesFrom(info, 7,
                          {{kNumber, "eight"}, {Kind::kBoolean, "nineth", "Number"}, {Kind::kFunction, "tenth"}});
  const ScreenWindow w = ReadWindow(info);
  const uint8_t levelCount = StoredLevelCount(frame::ToUint32(info[7]));
  const bool rowOrder = frame::ToBool(info[8]);
  ChituV2Job job{w, levelCount, rowOrder, PackedLevels(), Block(), ChituV2Chunks()};
  if (ChituV2LevelsPerSweep(w, levelCount, rowOrder) >= levelCount) {
    job.packed =
        PackChituV2Levels(CheckedPixels(info[0], w.imageWidth, w.imageHeight), w, levelCount, rowOrder, 0, levelCount);
  } else {
    job.pixels = CopyPixels(info[0], w.imageWidth, w.imageHeight);
  }
  return frame::Queue(info[9], std::move(job));
}

// The image's lit bits are packed (or copied) on the host thread, as for the screen encoders.
struct Gr1Job {
  uint32_t offsetX, offsetY;
  LitBitPlane plane;
  GrowableBytes out;

  void Execute() {
    EncodeGr1Columns(plane, offsetX, offsetY, out);
    plane = LitBitPlane();
  }
  std::vector<napi_value> Results(Napi::Env env) { return {frame::BlockBuffer(env, std::move(out))}; }
};

Napi::Value PixelToGR1Columns(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 6, "Expected exactly 6 argument");
  constexpr Check kChecks[] = {{kBuffer, "First"},  {kNumber, "Second"}, {kNumber, "Third"},
                               {kNumber, "fourth"}, {kNumber, "fifth"},  {Kind::kFunction, "sixth"}};
  const LayerArgument layer = RequireLayerTypes(info, kChecks);
  const uint32_t imageWidth = frame::ToUint32(info[1]);
  const uint32_t imageHeight = frame::ToUint32(info[2]);
  const uint32_t offsetX = frame::ToUint32(info[3]);
  const uint32_t offsetY = frame::ToUint32(info[4]);
  RequireSides(info.Env(), imageWidth, imageHeight, "imageWidth or imageHeight");
  LitBitPlane plane = layer.bits
                          ? PackGr1Image(CheckedLitBits(info.Env(), layer, imageWidth, imageHeight))
                          : PackGr1Image(CheckedPixels(info[0], imageWidth, imageHeight), imageWidth, imageHeight);
  return frame::Queue(info[5], Gr1Job{offsetX, offsetY, std::move(plane), GrowableBytes()});
}

// Synchronous: measures the caller's buffer in place and returns the result object.
Napi::Value AnalyseSlice(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 5, "Expected exactly one argument");
  frame::RequireTypes(
      info, {{kBuffer, "First"}, {kNumber, "Second"}, {kNumber, "Third"}, {kNumber, "fourth"}, {kNumber, "fifth"}});
  const uint32_t imageWidth = frame::ToUint32(info[1]);
  const uint32_t imageHeight = frame::ToUint32(info[2]);
  const float factorA = NarrowToFloat(frame::ToDouble(info[3]));
  const float factorB = NarrowToFloat(frame::ToDouble(info[4]));
  RequireSides(info.Env(), imageWidth, imageHeight, "imageWidth or imageHeight");
  const std::string what = std::to_string(imageWidth) + " x " + std::to_string(imageHeight) + " pixels";
  const uint8_t* bytes =
      frame::BytesAtLeast(info[0], frame::PixelBytes(info.Env(), imageWidth, imageHeight, 4), what.c_str());
  const SliceStats stats = MeasureSlice(bytes, imageWidth, imageHeight, factorA, factorB);
  Napi::Object result = Napi::Object::New(info.Env());
  result.Set("numPixelsNotBlack", frame::Number(info.Env(), stats.numPixelsNotBlack));
  result.Set("layerVolume", frame::Number(info.Env(), stats.layerVolume));
  return result;
}

// ---- Layer codecs: EncodeLayer and DecodeLayer ----------------------------------------------
// Argument faults are thrown: a TypeError for a wrong kind, a RangeError for a value out of
// range, an Error for a buffer too small. Faults in the layer data reach the callback.

[[noreturn]] void FailType(Napi::Env env, const std::string& message) { throw Napi::TypeError::New(env, message); }
[[noreturn]] void FailRange(Napi::Env env, const std::string& message) { throw Napi::RangeError::New(env, message); }

LayerFormat FormatArgument(const Napi::Value& value, bool decoding) {
  if (!value.IsString()) FailType(value.Env(), "Expected a String as format");
  const std::string name = value.As<Napi::String>().Utf8Value();
  const std::optional<LayerFormat> format = LayerFormatByName(name);
  if (!format || (!decoding && *format == LayerFormat::kRle1)) {
    FailRange(value.Env(), "unknown layer format \"" + name + "\" (known: goo, ctb, pw0, photons" +
                               (decoding ? ", rle1" : "") + ")");
  }
  return *format;
}

// The bytes of an ArrayBuffer or of any view on one.
std::span<const uint8_t> BytesArgument(const Napi::Value& value, const char* name) {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (!frame::ViewBytes(value, data, length)) {
    FailType(value.Env(), std::string("Expected an ArrayBuffer or a typed array as ") + name);
  }
  return {data, static_cast<size_t>(length)};
}

uint32_t WholeArgument(const Napi::Value& value, const char* name, double low, double high) {
  if (value.Type() != napi_number) FailType(value.Env(), std::string("Expected a Number as ") + name);
  const double v = frame::ToDouble(value);
  if (!(v >= low && v <= high && v == std::floor(v))) {
    FailRange(value.Env(), std::string(name) + " must be a whole number from " + std::to_string(uint64_t(low)) +
                               " to " + std::to_string(uint64_t(high)));
  }
  return static_cast<uint32_t>(v);
}

// width and height from arguments `first` and `first + 1`, each 1 to 2^31, their product at
// most 2^31 pixels.
size_t SizeArguments(const Napi::CallbackInfo& info, size_t first, uint32_t& width, uint32_t& height) {
  constexpr double kMax = static_cast<double>(kMaxLayerPixels);
  width = WholeArgument(info[first], "width", 1, kMax);
  height = WholeArgument(info[first + 1], "height", 1, kMax);
  if (uint64_t{width} * height > kMaxLayerPixels) {
    FailRange(info.Env(), "width x height must be at most " + std::to_string(kMaxLayerPixels) + " pixels (got " +
                              std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  return static_cast<size_t>(uint64_t{width} * height);
}

void RequireCallback(const Napi::Value& value) {
  if (value.Type() != napi_function) FailType(value.Env(), "Expected a Function as callback");
}

// The input is copied on the host thread (the caller may reuse its buffer once the call
// returns); the worker codes it, and the result Buffer takes over the codec's block.
struct LayerCodecJob {
  bool decode;
  LayerFormat format;
  uint32_t width, height, sets;
  Block input;
  size_t inputSize;
  LayerBytes out;

  void Execute() {
    out = decode ? DecodeLayer(format, input.data(), inputSize, width, height, sets)
                 : EncodeLayer(format, input.data(), width, height);
    input.Reset();
  }
  std::vector<napi_value> Results(Napi::Env env) { return {frame::BlockBuffer(env, std::move(out.block), out.size)}; }
};

Napi::Value EncodeLayerExport(const Napi::CallbackInfo& info) {
  frame::RequireExactly(info, 5, "Expected exactly five arguments");
  const LayerFormat format = FormatArgument(info[0], false);
  const std::span<const uint8_t> grey = BytesArgument(info[1], "grey");
  uint32_t width = 0, height = 0;
  const size_t pixels = SizeArguments(info, 2, width, height);
  RequireCallback(info[4]);
  if (grey.size() < pixels) {
    frame::Fail(info.Env(), "grey too small: " + std::to_string(width) + " x " + std::to_string(height) +
                                " pixels need " + std::to_string(pixels) + " bytes, grey holds " +
                                std::to_string(grey.size()));
  }
  return frame::Queue(info[4], LayerCodecJob{false, format, width, height, 1, frame::CopyToBlock(grey.data(), pixels),
                                             pixels, LayerBytes()});
}

Napi::Value DecodeLayerExport(const Napi::CallbackInfo& info) {
  frame::RequireExactly(info, 6, "Expected exactly six arguments");
  const LayerFormat format = FormatArgument(info[0], true);
  const std::span<const uint8_t> data = BytesArgument(info[1], "data");
  uint32_t width = 0, height = 0;
  SizeArguments(info, 2, width, height);
  uint32_t sets = 1;
  if (format == LayerFormat::kRle1) {
    sets = WholeArgument(info[4], "sets", 1, 255);
  } else if (info[4].Type() != napi_number) {
    FailType(info.Env(), "Expected a Number as sets");
  }
  RequireCallback(info[5]);
  return frame::Queue(info[5], LayerCodecJob{true, format, width, height, sets,
                                             frame::CopyToBlock(data.data(), data.size()), data.size(), LayerBytes()});
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return frame::ExportAll(env, exports,
                          {{"PixelToGR1Columns", PixelToGR1Columns},
                           {"PixelsToSparkMakerWow", PixelsToSparkMakerWow},
                           {"PixelToChituColums", PixelToChituColums},
                           {"PixelToChituV2Colums", PixelToChituV2Colums},
                           {"PixelsToPhotonSColums", PixelsToPhotonSColums},
                           {"AnalyseSlice", AnalyseSlice},
                           {"EncodeLayer", EncodeLayerExport},
                           {"DecodeLayer", DecodeLayerExport}});
}

}  // namespace
}  // namespace vatcore::rasterpack

VATCORE_REGISTER_ADDON(vatcore::rasterpack::Init)
