// slicekit: the mesh check and repair and the layer slicer, as one class.
//   new Slicer(corners, options)        repairs the mesh (on the calling thread) and opens a session
//   slicer.check, slicer.window         what the check found; the pixels layers are written within
//   slicer.slice(index, mask, callback) writes layer `index` into `mask` on a worker thread
//   slicer.sliceSync(index, mask)       the same on the calling thread
//   slicer.sliceRaster(index, mask, below, target, callback)
//                                       slices layer `index` into `mask` and rebuilds from it and
//                                       `below` (the layer below's mask) the rasters of `target`
//                                       ({ top, standsOn, sideRows, band, and any of words, grey,
//                                       solidBits, candidateBits, imageRows }), all on a worker
//                                       thread; its result also has `brightness`
// The mask is written in place: keep the ArrayBuffer unchanged, and do not detach or transfer
// it, until the callback has run; the same for every buffer of sliceRaster. One slice call at a
// time per slicer.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "layer_raster.h"
#include "layer_slicer.h"
#include "mesh_repair.h"
#include "vatcore/frame.h"

namespace vatcore::slicekit {
namespace {

// The largest image side accepted: far beyond any screen, small enough for 32-bit pixel counts.
constexpr double kMaxSide = 1 << 16;

double OptionNumber(const Napi::Object& options, const char* key) {
  const Napi::Value value = options.Get(key);
  if (value.Type() != napi_number) frame::Fail(options.Env(), std::string("Expected a Number as option ") + key);
  const double number = frame::ToDouble(value);
  if (!std::isfinite(number)) frame::Fail(options.Env(), std::string("Option ") + key + " must be finite");
  return number;
}

uint32_t OptionSide(const Napi::Object& options, const char* key) {
  const double side = OptionNumber(options, key);
  if (side < 1 || side > kMaxSide || side != std::floor(side)) {
    frame::Fail(options.Env(), std::string("Option ") + key + " must be a whole number of pixels from 1 to 65536");
  }
  return static_cast<uint32_t>(side);
}

SliceSettings ReadSettings(const Napi::Object& options) {
  frame::RequireKeys(options, {"centreX", "centreY", "zMin", "pitch", "width", "height", "layerHeight"});
  SliceSettings s;
  s.centreX = OptionNumber(options, "centreX");
  s.centreY = OptionNumber(options, "centreY");
  s.zMin = OptionNumber(options, "zMin");
  s.pitch = OptionNumber(options, "pitch");
  s.width = OptionSide(options, "width");
  s.height = OptionSide(options, "height");
  s.layerHeight = OptionNumber(options, "layerHeight");
  if (!(s.pitch > 0)) frame::Fail(options.Env(), "Option pitch must be above 0");
  if (!(s.layerHeight > 0)) frame::Fail(options.Env(), "Option layerHeight must be above 0");
  frame::PixelBytes(options.Env(), s.width, s.height, 1);
  if (options.Has("levels")) {
    const double levels = OptionNumber(options, "levels");
    if (levels != 1 && levels != 2 && levels != 4 && levels != 8 && levels != 16) {
      frame::Fail(options.Env(), "Option levels must be 1, 2, 4, 8 or 16");
    }
    s.levels = static_cast<uint32_t>(levels);
  }
  if (options.Has("gapPixels")) {
    s.gapPixels = OptionNumber(options, "gapPixels");
    if (s.gapPixels < 0) frame::Fail(options.Env(), "Option gapPixels must not be negative");
  }
  return s;
}

Napi::Object CheckObject(Napi::Env env, const MeshCheck& c) {
  Napi::Object o = Napi::Object::New(env);
  auto number = [&](const char* key, double v) { o.Set(key, frame::Number(env, v)); };
  number("facets", static_cast<double>(c.facets));
  number("degenerate", static_cast<double>(c.degenerate));
  number("vertices", static_cast<double>(c.vertices));
  number("edges", static_cast<double>(c.edges));
  number("openEdges", static_cast<double>(c.openEdges));
  number("nonManifoldEdges", static_cast<double>(c.nonManifoldEdges));
  number("disagreeingEdges", static_cast<double>(c.disagreeingEdges));
  number("unorientableEdges", static_cast<double>(c.unorientableEdges));
  number("shells", static_cast<double>(c.shells));
  number("cavities", static_cast<double>(c.cavities));
  number("flipped", static_cast<double>(c.flipped));
  o.Set("closed", Napi::Boolean::New(env, c.closed));
  number("volume", c.volume);
  return o;
}

Napi::Object ResultObject(Napi::Env env, const LayerResult& r) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("solid", frame::Number(env, static_cast<double>(r.solid)));
  o.Set("loops", frame::Number(env, r.loops.loops));
  o.Set("joined", frame::Number(env, r.loops.joined));
  o.Set("closedAcross", frame::Number(env, r.loops.closedAcross));
  return o;
}

class Slicer : public Napi::ObjectWrap<Slicer> {
 public:
  static Napi::Function Define(Napi::Env env) {
    return DefineClass(env, "Slicer",
                       {InstanceAccessor<&Slicer::GetCheck>("check"), InstanceAccessor<&Slicer::GetWindow>("window"),
                        InstanceMethod<&Slicer::Slice>("slice"), InstanceMethod<&Slicer::SliceSync>("sliceSync"),
                        InstanceMethod<&Slicer::SliceRaster>("sliceRaster"), InstanceMethod<&Slicer::Close>("close")});
  }

  // new Slicer(corners: ArrayBuffer of 32-bit floats, options: Object).
  explicit Slicer(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Slicer>(info) {
    frame::RequireAtLeast(info, 2, "Expected two arguments");
    frame::RequireTypes(info, {{frame::Kind::kArrayBuffer, "first"}, {frame::Kind::kObject, "second"}});
    settings_ = ReadSettings(info[1].As<Napi::Object>());
    Napi::ArrayBuffer buffer = info[0].As<Napi::ArrayBuffer>();
    const std::span<const float> corners(static_cast<const float*>(buffer.Data()), buffer.ByteLength() / 4);
    core_ = std::make_unique<LayerSlicer>(RepairMesh(corners), settings_);
  }

 private:
  // The running slice of a worker; the slicer is free again when the job is deleted.
  struct Busy {
    Slicer* owner = nullptr;
    Busy() = default;
    explicit Busy(Slicer* s) : owner(s) { owner->busy_ = true; }
    Busy(Busy&& other) noexcept : owner(std::exchange(other.owner, nullptr)) {}
    Busy& operator=(Busy&&) = delete;
    ~Busy() {
      if (owner != nullptr) owner->busy_ = false;
    }
  };

  struct SliceJob {
    Napi::Reference<Napi::Object> keepSlicer;
    Napi::Reference<Napi::ArrayBuffer> keepMask;
    Busy busy;
    LayerSlicer* core;
    uint32_t index;
    uint8_t* mask;
    LayerResult result;

    void Execute() { result = core->Slice(index, mask); }
    std::vector<napi_value> Results(Napi::Env env) { return {ResultObject(env, result)}; }
  };

  // A slice and the rasters rebuilt from it; the buffers are held until the job is deleted.
  struct RasterJob {
    Napi::Reference<Napi::Object> keepSlicer;
    std::vector<Napi::Reference<Napi::ArrayBuffer>> keepBuffers;
    Busy busy;
    LayerSlicer* core;
    uint32_t index;
    uint8_t* mask;
    const uint8_t* below;
    LayerRasterTarget target;
    LayerResult result;
    double brightness = 0;

    void Execute() {
      result = core->Slice(index, mask);
      brightness = BuildLayerRaster(mask, below, core->Window(), index, target);
      // With one level every lit pixel is 255: the sum is the solid count.
      if (!target.sumBrightness) brightness = static_cast<double>(result.solid);
    }
    std::vector<napi_value> Results(Napi::Env env) {
      Napi::Object o = ResultObject(env, result);
      o.Set("brightness", frame::Number(env, brightness));
      return {o};
    }
  };

  Napi::Value GetCheck(const Napi::CallbackInfo& info) {
    RequireOpen(info.Env());
    return CheckObject(info.Env(), core_->Check());
  }

  Napi::Value GetWindow(const Napi::CallbackInfo& info) {
    RequireOpen(info.Env());
    const RasterWindow& w = core_->Window();
    Napi::Object o = Napi::Object::New(info.Env());
    o.Set("x0", frame::Number(info.Env(), w.x0));
    o.Set("y0", frame::Number(info.Env(), w.y0));
    o.Set("x1", frame::Number(info.Env(), w.x1));
    o.Set("y1", frame::Number(info.Env(), w.y1));
    return o;
  }

  void RequireOpen(Napi::Env env) const {
    if (!core_) frame::Fail(env, "The slicer is closed");
  }

  // (index: Number, mask: ArrayBuffer of width × height bytes): the layer index and the mask.
  std::pair<uint32_t, uint8_t*> LayerArguments(const Napi::CallbackInfo& info) {
    RequireOpen(info.Env());
    if (busy_) frame::Fail(info.Env(), "The slicer is busy: wait for the callback of the previous slice");
    frame::RequireTypes(info, {{frame::Kind::kNumber, "first"}, {frame::Kind::kArrayBuffer, "second"}});
    const double index = frame::ToDouble(info[0]);
    if (!(index >= 0 && index <= 4294967295.0 && index == std::floor(index))) {
      frame::Fail(info.Env(), "Expected a layer index from 0 to 4294967295");
    }
    const uint64_t bytes = frame::PixelBytes(info.Env(), settings_.width, settings_.height, 1);
    auto* mask = const_cast<uint8_t*>(frame::BytesAtLeast(info[1], bytes, "the mask"));
    return {static_cast<uint32_t>(index), mask};
  }

  Napi::Value Slice(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 3, "Expected exactly three arguments");
    auto [index, mask] = LayerArguments(info);
    frame::RequireTypesFrom(info, 2, {{frame::Kind::kFunction, "third"}});
    SliceJob job{Napi::Persistent(Value()),
                 Napi::Persistent(info[1].As<Napi::ArrayBuffer>()),
                 Busy(this),
                 core_.get(),
                 index,
                 mask,
                 {}};
    return frame::Queue(info[2], std::move(job));
  }

  // (index, mask, below: ArrayBuffer of width × height bytes, target: Object, callback).
  Napi::Value SliceRaster(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 5, "Expected exactly five arguments");
    auto [index, mask] = LayerArguments(info);
    frame::RequireTypesFrom(
        info, 2,
        {{frame::Kind::kArrayBuffer, "third"}, {frame::Kind::kObject, "fourth"}, {frame::Kind::kFunction, "fifth"}});
    const Napi::Env env = info.Env();
    const uint64_t pixels = frame::PixelBytes(env, settings_.width, settings_.height, 1);
    const uint8_t* below = frame::BytesAtLeast(info[2], pixels, "the mask below");
    if (below == mask) frame::Fail(env, "The mask and the mask below must be different buffers");
    const Napi::Object target = info[3].As<Napi::Object>();
    frame::RequireKeys(target, {"top", "standsOn", "sideRows", "band"});
    const RasterWindow& window = core_->Window();
    const uint64_t windowPixels = uint64_t{window.Width()} * window.Height();
    std::vector<Napi::Reference<Napi::ArrayBuffer>> keep;
    // The named buffer of the target, at least `bytes` long, held for the job.
    auto buffer = [&](const char* key, uint64_t bytes) {
      const Napi::Value value = target.Get(key);
      if (!value.IsArrayBuffer()) frame::Fail(env, std::string("Expected an ArrayBuffer as ") + key);
      auto* data = const_cast<uint8_t*>(frame::BytesAtLeast(value, bytes, key));
      keep.push_back(Napi::Persistent(value.As<Napi::ArrayBuffer>()));
      return data;
    };
    const Napi::Value bandValue = target.Get("band");
    const double band = bandValue.Type() == napi_number ? frame::ToDouble(bandValue) : -1;
    if (!(band >= 0 && band <= 65535 && band == std::floor(band))) frame::Fail(env, "Expected a band from 0 to 65535");
    LayerRasterTarget t;
    // The optional whole-image rasters: absent or undefined when not wanted.
    auto optional = [&](const char* key, uint64_t bytes) -> void* {
      return target.Get(key).IsUndefined() ? nullptr : buffer(key, bytes);
    };
    const uint64_t planeBytes = uint64_t{settings_.height} * BitWordsPerRow(settings_.width) * 8;
    t.words = static_cast<uint32_t*>(optional("words", pixels * 4));
    t.greyWords = static_cast<uint32_t*>(optional("grey", pixels * 4));
    t.solidBits = static_cast<uint64_t*>(optional("solidBits", planeBytes));
    t.candidateBits = static_cast<uint64_t*>(optional("candidateBits", planeBytes));
    t.imageRows =
        static_cast<uint8_t*>(optional("imageRows", uint64_t{settings_.height} * ImageRowBytes(settings_.width)));
    t.sumBrightness = settings_.levels > 1;
    t.top = reinterpret_cast<uint16_t*>(buffer("top", windowPixels * 2));
    t.standsOn = reinterpret_cast<uint16_t*>(buffer("standsOn", windowPixels * 2));
    t.sideRow = buffer("sideRows", (static_cast<uint64_t>(band) + 1) * window.Width()) +
                static_cast<uint64_t>(band) * window.Width();
    keep.push_back(Napi::Persistent(info[1].As<Napi::ArrayBuffer>()));
    keep.push_back(Napi::Persistent(info[2].As<Napi::ArrayBuffer>()));
    RasterJob job{Napi::Persistent(Value()), std::move(keep), Busy(this), core_.get(), index, mask, below, t, {}};
    return frame::Queue(info[4], std::move(job));
  }

  Napi::Value SliceSync(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 2, "Expected exactly two arguments");
    auto [index, mask] = LayerArguments(info);
    return ResultObject(info.Env(), core_->Slice(index, mask));
  }

  // Frees the session's memory now instead of at garbage collection.
  Napi::Value Close(const Napi::CallbackInfo& info) {
    if (busy_) frame::Fail(info.Env(), "The slicer is busy: wait for the callback of the previous slice");
    core_.reset();
    return info.Env().Undefined();
  }

  SliceSettings settings_;
  std::unique_ptr<LayerSlicer> core_;
  bool busy_ = false;
};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("Slicer", Slicer::Define(env));
  return exports;
}

}  // namespace
}  // namespace vatcore::slicekit

VATCORE_REGISTER_ADDON(vatcore::slicekit::Init)
