// slicekit: the mesh check and repair and the layer slicer, as one class.
//   new Slicer(corners, options)        repairs the mesh (on the calling thread) and opens a session
//   Slicer.open(corners, options, callback)
//                                       the same on a worker thread: the callback receives the
//                                       Slicer (or one Error); returns { cancel() }, which makes
//                                       the worker give the repair up (the callback then
//                                       receives "The opening of the slicer was cancelled")
//   options.supports                    optional: the supports' corners (ArrayBuffer or typed
//                                       array of 32-bit floats, 9 a facet, plate frame), welded
//                                       (not repaired) and sliced with the model, every layer
//                                       their union
//   slicer.check, slicer.window         what the check found; the pixels layers are written within
//   slicer.repairedCorners()            the repaired model, filled holes included: a Float32Array
//                                       of 9 floats a facet, model coordinates
//   slicer.slice(index, mask, callback) writes layer `index` into `mask` on a worker thread
//   slicer.sliceSync(index, mask)       the same on the calling thread
//   slicer.sliceRaster(index, mask, below, target, callback)
//                                       slices layer `index` into `mask` and rebuilds from it and
//                                       `below` (the layer below's mask) the rasters of `target`
//                                       ({ top, standsOn, sideRows, band, and any of words, grey,
//                                       solidBits, candidateBits, imageRows }); its result also
//                                       has `brightness`
//
// One slice call at a time per slicer. The slicer is busy from the moment a call starts reading
// its arguments (getters and Proxy traps of `target` run then) until its callback is called:
// close() and any slice call meanwhile throw "The slicer is busy: ...", from a getter as from
// anywhere else; from the callback itself both work. Every argument is read once, before
// anything is queued.
//
// The worker never touches the caller's buffers, so a buffer detached (transferred) or shrunk
// before the callback cannot make it write into freed memory: it slices into the slicer's own
// mask, and on the host thread, just before the callback, the window of that mask is copied into
// `mask` and (sliceRaster) the rasters are rebuilt into the caller's buffers. A buffer that is
// then detached or too small writes nothing and the callback receives an Error naming it.
//
// Slicer.open copies the corners and reads the options (as the constructor does, with its
// messages) before it returns: the caller may reuse or detach the buffer at once.
//
// When memory runs out the callback receives an Error naming the layer (1-based) and the stage,
// "Out of memory slicing layer 12 (joining outlines)"; the constructor throws, and Slicer.open's
// callback receives, "Out of memory repairing the mesh" or "Out of memory preparing the layers".
//
// The support structure, as a second class:
//   new SupportBuilder({ width, height, pitch, pitchY, layerHeight, layers })
//                                       pitch the pixel's width (along a row), pitchY its height
//                                       (along a column; pitch when left out), millimetres
//   builder.addLayer(index, solidBits)  adds the solid bit plane of layer `index` (layers 0, 1, 2 ...
//                                       in order, each once; an ArrayBuffer or a view of one,
//                                       height × ceil(width / 64) 64-bit words)
//   builder.build(points, sizes, callback)
//                                       builds the structure for `points` ([{ layer, x, y, island }],
//                                       x the column, y the row) with `sizes` (any SupportSizes
//                                       fields) on a worker thread; the callback receives the
//                                       result or one Error. Layers not added by then hold nothing,
//                                       and no layer can be added after it.
//   builder.close()
// Bad arguments throw a one-line TypeError or RangeError naming the argument. One build at a time:
// addLayer, build and close meanwhile throw "The support builder is busy: ...".
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "floating_check.h"
#include "layer_raster.h"
#include "layer_slicer.h"
#include "mesh_repair.h"
#include "print_check.h"
#include "support_columns.h"
#include "support_mesh.h"
#include "support_tree.h"
#include "vatcore/frame.h"

namespace vatcore::slicekit {
namespace {

// The largest image side accepted: far beyond any screen, small enough for 32-bit pixel counts.
constexpr double kMaxSide = 1 << 16;
// The widest gap joined first: a missing facet leaves a gap of about a facet, and every end
// within the gap of another is a candidate pair, so the joining time grows with its square.
constexpr double kMaxGapPixels = 256;
constexpr const char* kSupportsOutOfMemory = "Out of memory welding the supports";
constexpr const char* kTooManyCorners = "The model and its supports have too many corners (2^32 at most)";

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
  if (options.Has("pitchY")) {
    s.pitchY = OptionNumber(options, "pitchY");
    if (!(s.pitchY > 0)) frame::Fail(options.Env(), "Option pitchY must be above 0");
  }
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
    if (s.gapPixels > kMaxGapPixels) frame::Fail(options.Env(), "Option gapPixels must not be above 256");
  }
  return s;
}

// Option supports: the support mesh's corners (32-bit floats, 9 a facet, in the plate frame) from
// an ArrayBuffer or a view on one, copied; empty when the option is absent or undefined.
std::vector<float> ReadSupports(const Napi::Object& options) {
  const Napi::Env env = options.Env();
  if (!options.Has("supports")) return {};
  const Napi::Value value = options.Get("supports");
  if (value.IsUndefined()) return {};
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (!frame::ViewBytes(value, data, length))
    frame::Fail(env, "Expected an ArrayBuffer or a typed array as option supports");
  if (length % 36 != 0) {
    frame::Fail(env, "Option supports must hold 9 floats a facet: " + std::to_string(length) +
                         " bytes is not a multiple of 36");
  }
  std::vector<float> corners;
  try {
    corners.resize(length / 4);
  } catch (const std::bad_alloc&) {
    frame::Fail(env, kSupportsOutOfMemory);
  }
  if (length > 0) std::memcpy(corners.data(), data, length);
  return corners;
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
  number("holes", static_cast<double>(c.holes));
  number("holesFilled", static_cast<double>(c.holesFilled));
  number("holesLeft", static_cast<double>(c.holesLeft));
  number("filledArea", c.filledArea);
  Napi::Array filled = Napi::Array::New(env, c.filled.size());
  for (uint32_t k = 0; k < c.filled.size(); ++k) {
    Napi::Object h = Napi::Object::New(env);
    h.Set("perimeter", frame::Number(env, c.filled[k].perimeter));
    h.Set("area", frame::Number(env, c.filled[k].area));
    h.Set("facets", frame::Number(env, c.filled[k].facets));
    filled.Set(k, h);
  }
  o.Set("filled", filled);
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

// A caller's ArrayBuffer held until the callback: at least `bytes` long when the call was made.
struct HeldBuffer {
  Napi::Reference<Napi::ArrayBuffer> buffer;
  uint64_t bytes = 0;
  std::string name;  // as messages name it: "the mask", "top", ...
};

// The bytes of `held` now, or null with `problem` set when it was detached or made smaller
// since the call (`layer` 0-based).
uint8_t* HeldBytes(Napi::Env env, const HeldBuffer& held, uint32_t layer, std::string& problem) {
  Napi::ArrayBuffer buffer = held.buffer.Value();
  bool detached = false;
  NAPI_THROW_IF_FAILED(env, napi_is_detached_arraybuffer(env, buffer, &detached), nullptr);
  const std::string when = " before layer " + std::to_string(uint64_t{layer} + 1) + " was written";
  if (detached) {
    problem = "ArrayBuffer detached: " + held.name + " was detached" + when;
    return nullptr;
  }
  const uint64_t length = buffer.ByteLength();
  if (length < held.bytes) {
    problem = "ArrayBuffer too small: " + held.name + " need " + std::to_string(held.bytes) +
              " bytes, the buffer holds " + std::to_string(length) + when;
    return nullptr;
  }
  return static_cast<uint8_t*>(buffer.Data());
}

// Copies the window of the slicer's mask into the caller's.
void CopyWindow(const uint8_t* from, uint8_t* to, const RasterWindow& w) {
  for (uint32_t y = w.y0; y < w.y1; ++y) {
    const size_t at = size_t{y} * w.stride + w.x0;
    std::memcpy(to + at, from + at, w.Width());
  }
}

// A session made on a worker thread by Slicer.open, handed to the constructor in an External.
struct Prepared {
  SliceSettings settings;
  std::unique_ptr<LayerSlicer> core;
};

class Slicer : public Napi::ObjectWrap<Slicer> {
 public:
  // The class, kept in the addon's instance data so that Slicer.open can construct one.
  static Napi::Function Define(Napi::Env env) {
    Napi::Function constructor =
        DefineClass(env, "Slicer",
                    {InstanceAccessor<&Slicer::GetCheck>("check"), InstanceAccessor<&Slicer::GetWindow>("window"),
                     InstanceMethod<&Slicer::Slice>("slice"), InstanceMethod<&Slicer::SliceSync>("sliceSync"),
                     InstanceMethod<&Slicer::SliceRaster>("sliceRaster"),
                     InstanceMethod<&Slicer::RepairedCorners>("repairedCorners"),
                     InstanceMethod<&Slicer::Close>("close"), StaticMethod<&Slicer::Open>("open")});
    env.SetInstanceData(new Napi::FunctionReference(Napi::Persistent(constructor)));
    return constructor;
  }

  // new Slicer(corners: ArrayBuffer of 32-bit floats, options: Object). Slicer.open constructs
  // with one External instead (host code cannot make one), whose session is taken over.
  explicit Slicer(const Napi::CallbackInfo& info) : Napi::ObjectWrap<Slicer>(info) {
    if (info.Length() == 1 && info[0].IsExternal()) {
      Prepared* prepared = info[0].As<Napi::External<Prepared>>().Data();
      settings_ = prepared->settings;
      core_ = std::move(prepared->core);
      return;
    }
    frame::RequireAtLeast(info, 2, "Expected two arguments");
    frame::RequireTypes(info, {{frame::Kind::kArrayBuffer, "first"}, {frame::Kind::kObject, "second"}});
    settings_ = ReadSettings(info[1].As<Napi::Object>());
    std::vector<float> supportCorners = ReadSupports(info[1].As<Napi::Object>());
    // Read after the options, whose getters could have detached it.
    Napi::ArrayBuffer buffer = info[0].As<Napi::ArrayBuffer>();
    const std::span<const float> corners(static_cast<const float*>(buffer.Data()), buffer.ByteLength() / 4);
    RepairedMesh mesh;
    try {
      mesh = RepairMesh(corners);
    } catch (const std::bad_alloc&) {
      frame::Fail(info.Env(), "Out of memory repairing the mesh");
    }
    RepairedMesh supports;
    try {
      supports = WeldMesh(supportCorners);
    } catch (const std::bad_alloc&) {
      frame::Fail(info.Env(), kSupportsOutOfMemory);
    } catch (const std::length_error&) {
      frame::Fail(info.Env(), kTooManyCorners);
    }
    std::vector<float>().swap(supportCorners);
    try {
      core_ = std::make_unique<LayerSlicer>(std::move(mesh), settings_, std::move(supports));
    } catch (const std::bad_alloc&) {
      frame::Fail(info.Env(), "Out of memory preparing the layers");
    } catch (const std::length_error&) {
      frame::Fail(info.Env(), kTooManyCorners);
    }
  }

 private:
  enum class State { kIdle, kReading, kRunning };

  // The repair and the layer preparation of Slicer.open, on a worker thread, over a copy of the
  // corners and of the supports' corners; `stop` is set by cancel().
  struct OpenJob {
    std::vector<float> corners;
    std::vector<float> supportCorners;
    SliceSettings settings;
    std::shared_ptr<std::atomic<bool>> stop;
    std::unique_ptr<LayerSlicer> core;

    void Execute() {
      RepairedMesh mesh;
      try {
        mesh = RepairMesh(corners, stop.get());
      } catch (const std::bad_alloc&) {
        throw std::runtime_error("Out of memory repairing the mesh");
      } catch (const RepairStopped&) {
        throw std::runtime_error(kCancelled);
      }
      std::vector<float>().swap(corners);
      RepairedMesh supports;
      try {
        supports = WeldMesh(supportCorners, stop.get());
      } catch (const std::bad_alloc&) {
        throw std::runtime_error(kSupportsOutOfMemory);
      } catch (const std::length_error&) {
        throw std::runtime_error(kTooManyCorners);
      } catch (const RepairStopped&) {
        throw std::runtime_error(kCancelled);
      }
      std::vector<float>().swap(supportCorners);
      if (stop->load(std::memory_order_relaxed)) throw std::runtime_error(kCancelled);
      try {
        core = std::make_unique<LayerSlicer>(std::move(mesh), settings, std::move(supports));
      } catch (const std::bad_alloc&) {
        throw std::runtime_error("Out of memory preparing the layers");
      } catch (const std::length_error&) {
        throw std::runtime_error(kTooManyCorners);
      }
    }
    std::vector<napi_value> Results(Napi::Env env) {
      Prepared prepared{settings, std::move(core)};
      const Napi::FunctionReference* constructor = env.GetInstanceData<Napi::FunctionReference>();
      return {constructor->New({Napi::External<Prepared>::New(env, &prepared)})};
    }
  };
  static constexpr const char* kCancelled = "The opening of the slicer was cancelled";

  // Slicer.open(corners: ArrayBuffer of 32-bit floats, options: Object, callback: Function).
  static Napi::Value Open(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    frame::RequireAtLeast(info, 3, "Expected three arguments");
    frame::RequireTypes(
        info,
        {{frame::Kind::kArrayBuffer, "first"}, {frame::Kind::kObject, "second"}, {frame::Kind::kFunction, "third"}});
    OpenJob job;
    job.settings = ReadSettings(info[1].As<Napi::Object>());
    job.supportCorners = ReadSupports(info[1].As<Napi::Object>());
    // Read after the options, whose getters could have detached it.
    Napi::ArrayBuffer buffer = info[0].As<Napi::ArrayBuffer>();
    const auto* from = static_cast<const float*>(buffer.Data());
    try {
      job.corners.assign(from, from + buffer.ByteLength() / 4);
      job.stop = std::make_shared<std::atomic<bool>>(false);
    } catch (const std::bad_alloc&) {
      frame::Fail(env, "Out of memory repairing the mesh");
    }
    Napi::Object opening = Napi::Object::New(env);
    opening.Set("cancel", Napi::Function::New(
                              env,
                              [stop = job.stop](const Napi::CallbackInfo& call) {
                                stop->store(true, std::memory_order_relaxed);
                                return call.Env().Undefined();
                              },
                              "cancel"));
    frame::Queue(info[2], std::move(job));
    return opening;
  }

  // The slicer held busy by one call: from its first argument read until its callback.
  class Busy {
   public:
    Busy() = default;
    explicit Busy(Slicer* s) : owner_(s) { owner_->state_ = State::kReading; }
    Busy(Busy&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Busy& operator=(Busy&&) = delete;
    ~Busy() { Release(); }
    // The arguments are read: the work is queued.
    void Running() { owner_->state_ = State::kRunning; }
    void Release() {
      if (owner_ != nullptr) std::exchange(owner_, nullptr)->state_ = State::kIdle;
    }

   private:
    Slicer* owner_ = nullptr;
  };

  // The slicer's own mask, whole-image sized; only the window is ever written or read, so the
  // pages outside it are never touched. Made on the worker thread at the first slice.
  uint8_t* OwnMask(uint32_t index) {
    if (!ownMask_) {
      try {
        ownMask_.reset(new uint8_t[size_t{settings_.width} * settings_.height]);
      } catch (const std::bad_alloc&) {
        throw SliceOutOfMemory(index, "making the slicer's mask");
      }
    }
    return ownMask_.get();
  }

  struct SliceJob {
    Napi::Reference<Napi::Object> keepSlicer;
    HeldBuffer mask;
    Busy busy;
    Slicer* slicer;
    uint32_t index;
    RasterWindow window;
    LayerResult result;

    void Execute() { result = slicer->core_->Slice(index, slicer->OwnMask(index)); }
    std::vector<napi_value> Results(Napi::Env env) {
      std::string problem;
      uint8_t* to = HeldBytes(env, mask, index, problem);
      if (to == nullptr) return {Napi::Error::New(env, problem).Value()};
      CopyWindow(slicer->ownMask_.get(), to, window);
      return {ResultObject(env, result)};
    }
    void Finish() { busy.Release(); }
  };

  // What a held buffer of sliceRaster is for.
  enum class Role { kMask, kBelow, kWords, kGrey, kSolidBits, kCandidateBits, kImageRows, kTop, kStandsOn, kSideRows };

  // A slice, then the rasters rebuilt from it into the target's buffers on the host thread.
  struct RasterJob {
    Napi::Reference<Napi::Object> keepSlicer;
    std::vector<std::pair<Role, HeldBuffer>> buffers;
    Busy busy;
    Slicer* slicer;
    uint32_t index;
    uint32_t band;
    RasterWindow window;
    bool sumBrightness;
    LayerResult result;

    void Execute() { result = slicer->core_->Slice(index, slicer->OwnMask(index)); }
    std::vector<napi_value> Results(Napi::Env env) {
      std::string problem;
      uint8_t* mask = nullptr;
      const uint8_t* below = nullptr;
      LayerRasterTarget t;
      t.sumBrightness = sumBrightness;
      for (const auto& [role, held] : buffers) {
        uint8_t* bytes = HeldBytes(env, held, index, problem);
        if (bytes == nullptr) return {Napi::Error::New(env, problem).Value()};
        PlaceBuffer(role, bytes, mask, below, t);
      }
      CopyWindow(slicer->ownMask_.get(), mask, window);
      double brightness = BuildLayerRaster(mask, below, window, index, t);
      // With one level every lit pixel is 255: the sum is the solid count.
      if (!sumBrightness) brightness = static_cast<double>(result.solid);
      Napi::Object o = ResultObject(env, result);
      o.Set("brightness", frame::Number(env, brightness));
      return {o};
    }
    // Points the masks or the target's field for `role` at `bytes`.
    void PlaceBuffer(Role role, uint8_t* bytes, uint8_t*& mask, const uint8_t*& below, LayerRasterTarget& t) const {
      switch (role) {
        case Role::kMask:
          mask = bytes;
          break;
        case Role::kBelow:
          below = bytes;
          break;
        case Role::kWords:
          t.words = reinterpret_cast<uint32_t*>(bytes);
          break;
        case Role::kGrey:
          t.greyWords = reinterpret_cast<uint32_t*>(bytes);
          break;
        case Role::kSolidBits:
          t.solidBits = reinterpret_cast<uint64_t*>(bytes);
          break;
        case Role::kCandidateBits:
          t.candidateBits = reinterpret_cast<uint64_t*>(bytes);
          break;
        case Role::kImageRows:
          t.imageRows = bytes;
          break;
        case Role::kTop:
          t.top = reinterpret_cast<uint16_t*>(bytes);
          break;
        case Role::kStandsOn:
          t.standsOn = reinterpret_cast<uint16_t*>(bytes);
          break;
        case Role::kSideRows:
          t.sideRow = bytes + uint64_t{band} * window.Width();
          break;
      }
    }
    void Finish() { busy.Release(); }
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

  void RequireIdle(Napi::Env env) const {
    if (state_ == State::kRunning) frame::Fail(env, "The slicer is busy: wait for the callback of the previous slice");
    if (state_ == State::kReading) frame::Fail(env, "The slicer is busy: a slice call is reading its arguments");
  }

  // (index: Number, mask: ArrayBuffer of width × height bytes): the layer index and the mask.
  // No host code runs here (the arguments are numbers and ArrayBuffers, no getters).
  std::pair<uint32_t, uint8_t*> LayerArguments(const Napi::CallbackInfo& info) {
    RequireOpen(info.Env());
    RequireIdle(info.Env());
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
    const uint32_t index = LayerArguments(info).first;
    frame::RequireTypesFrom(info, 2, {{frame::Kind::kFunction, "third"}});
    Busy busy(this);
    busy.Running();
    SliceJob job{
        Napi::Persistent(Value()),
        {Napi::Persistent(info[1].As<Napi::ArrayBuffer>()), uint64_t{settings_.width} * settings_.height, "the mask"},
        std::move(busy),
        this,
        index,
        core_->Window(),
        {}};
    return frame::Queue(info[2], std::move(job));
  }

  // (index, mask, below: ArrayBuffer of width × height bytes, target: Object, callback).
  Napi::Value SliceRaster(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 5, "Expected exactly five arguments");
    const uint32_t index = LayerArguments(info).first;
    frame::RequireTypesFrom(
        info, 2,
        {{frame::Kind::kArrayBuffer, "third"}, {frame::Kind::kObject, "fourth"}, {frame::Kind::kFunction, "fifth"}});
    const Napi::Env env = info.Env();
    const uint64_t pixels = frame::PixelBytes(env, settings_.width, settings_.height, 1);
    frame::BytesAtLeast(info[2], pixels, "the mask below");
    if (info[1].StrictEquals(info[2])) frame::Fail(env, "The mask and the mask below must be different buffers");
    // Busy from here: the target's getters and Proxy traps may call back into this slicer.
    Busy busy(this);
    const Napi::Object target = info[3].As<Napi::Object>();
    frame::RequireKeys(target, {"top", "standsOn", "sideRows", "band"});
    const TargetFields fields = ReadTarget(target);
    RequireOpen(env);

    const RasterWindow& window = core_->Window();
    std::vector<std::pair<Role, HeldBuffer>> held;
    held.emplace_back(Role::kMask, HeldBuffer{Napi::Persistent(info[1].As<Napi::ArrayBuffer>()), pixels, "the mask"});
    held.emplace_back(Role::kBelow,
                      HeldBuffer{Napi::Persistent(info[2].As<Napi::ArrayBuffer>()), pixels, "the mask below"});
    const uint32_t band = BandOf(env, fields.band);
    HoldTargetBuffers(env, fields, pixels, window, band, held);
    // The getters may have detached or shrunk the masks too.
    frame::BytesAtLeast(info[1], pixels, "the mask");
    frame::BytesAtLeast(info[2], pixels, "the mask below");
    busy.Running();
    RasterJob job{Napi::Persistent(Value()),
                  std::move(held),
                  std::move(busy),
                  this,
                  index,
                  band,
                  window,
                  settings_.levels > 1,
                  {}};
    return frame::Queue(info[4], std::move(job));
  }

  // The optional whole-image rasters of sliceRaster's target: absent or undefined when not wanted.
  static constexpr std::pair<const char*, Role> kOptionalRasters[] = {{"words", Role::kWords},
                                                                      {"grey", Role::kGrey},
                                                                      {"solidBits", Role::kSolidBits},
                                                                      {"candidateBits", Role::kCandidateBits},
                                                                      {"imageRows", Role::kImageRows}};

  // The fields of sliceRaster's target, each read once, before any is tested: after the last
  // read no host code runs until the job is queued.
  struct TargetFields {
    Napi::Value band;
    Napi::Value optional[std::size(kOptionalRasters)];
    Napi::Value top, standsOn, sideRows;
  };

  static TargetFields ReadTarget(const Napi::Object& target) {
    TargetFields fields;
    fields.band = target.Get("band");
    for (size_t k = 0; k < std::size(kOptionalRasters); ++k) fields.optional[k] = target.Get(kOptionalRasters[k].first);
    fields.top = target.Get("top");
    fields.standsOn = target.Get("standsOn");
    fields.sideRows = target.Get("sideRows");
    return fields;
  }

  // The side band: a whole Number from 0 to 65535.
  static uint32_t BandOf(Napi::Env env, const Napi::Value& band) {
    const double number = band.Type() == napi_number ? frame::ToDouble(band) : -1;
    if (!(number >= 0 && number <= 65535 && number == std::floor(number))) {
      frame::Fail(env, "Expected a band from 0 to 65535");
    }
    return static_cast<uint32_t>(number);
  }

  // Holds the target's buffers for the job (the optional rasters present, then top, standsOn and
  // sideRows), each checked to be an ArrayBuffer long enough now.
  void HoldTargetBuffers(Napi::Env env, const TargetFields& fields, uint64_t pixels, const RasterWindow& window,
                         uint32_t band, std::vector<std::pair<Role, HeldBuffer>>& held) const {
    auto hold = [&](Role role, const char* key, const Napi::Value& v, uint64_t bytes) {
      if (!v.IsArrayBuffer()) frame::Fail(env, std::string("Expected an ArrayBuffer as ") + key);
      frame::BytesAtLeast(v, bytes, key);
      held.emplace_back(role, HeldBuffer{Napi::Persistent(v.As<Napi::ArrayBuffer>()), bytes, key});
    };
    const uint64_t planeBytes = uint64_t{settings_.height} * BitWordsPerRow(settings_.width) * 8;
    const uint64_t optionalBytes[] = {pixels * 4, pixels * 4, planeBytes, planeBytes,
                                      uint64_t{settings_.height} * ImageRowBytes(settings_.width)};
    for (size_t k = 0; k < std::size(kOptionalRasters); ++k) {
      if (!fields.optional[k].IsUndefined()) {
        hold(kOptionalRasters[k].second, kOptionalRasters[k].first, fields.optional[k], optionalBytes[k]);
      }
    }
    const uint64_t windowPixels = uint64_t{window.Width()} * window.Height();
    hold(Role::kTop, "top", fields.top, windowPixels * 2);
    hold(Role::kStandsOn, "standsOn", fields.standsOn, windowPixels * 2);
    hold(Role::kSideRows, "sideRows", fields.sideRows, (uint64_t{band} + 1) * window.Width());
  }

  Napi::Value SliceSync(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 2, "Expected exactly two arguments");
    auto [index, mask] = LayerArguments(info);
    return ResultObject(info.Env(), core_->Slice(index, mask));
  }

  // The repaired model (filled holes included) as a Float32Array, 9 floats a facet.
  Napi::Value RepairedCorners(const Napi::CallbackInfo& info) {
    RequireOpen(info.Env());
    std::vector<float> corners;
    try {
      corners = core_->RepairedCorners();
    } catch (const std::bad_alloc&) {
      frame::Fail(info.Env(), "Out of memory copying the repaired mesh");
    }
    Napi::ArrayBuffer bytes = Napi::ArrayBuffer::New(info.Env(), corners.size() * sizeof(float));
    if (!corners.empty()) std::memcpy(bytes.Data(), corners.data(), corners.size() * sizeof(float));
    return Napi::Float32Array::New(info.Env(), corners.size(), bytes, 0);
  }

  // Frees the session's memory now instead of at garbage collection.
  Napi::Value Close(const Napi::CallbackInfo& info) {
    RequireIdle(info.Env());
    core_.reset();
    ownMask_.reset();
    return info.Env().Undefined();
  }

  SliceSettings settings_;
  std::unique_ptr<LayerSlicer> core_;
  std::unique_ptr<uint8_t[]> ownMask_;
  State state_ = State::kIdle;
};

// ---- SupportBuilder --------------------------------------------------------------------------

// A number as messages show it: whole numbers without a fraction.
std::string NumberText(double v) {
  char text[32];
  std::snprintf(text, sizeof text, v == std::floor(v) && std::fabs(v) < 1e15 ? "%.0f" : "%g", v);
  return text;
}

[[noreturn]] void FailType(Napi::Env env, const std::string& message) { throw Napi::TypeError::New(env, message); }
[[noreturn]] void FailRange(Napi::Env env, const std::string& message) { throw Napi::RangeError::New(env, message); }

// A Number field of `object` named `what` in messages; TypeError when absent or not a number.
double NumberField(const Napi::Object& object, const char* key, const std::string& what) {
  const Napi::Value value = object.Get(key);
  if (value.Type() != napi_number) FailType(object.Env(), "Expected a Number as " + what);
  return frame::ToDouble(value);
}

// A whole number from `low` to `high`, RangeError otherwise.
uint32_t WholeField(const Napi::Object& object, const char* key, const std::string& what, double low, double high) {
  const double v = NumberField(object, key, what);
  if (!(v >= low && v <= high && v == std::floor(v))) {
    FailRange(object.Env(), what + " must be a whole number from " + NumberText(low) + " to " + NumberText(high));
  }
  return static_cast<uint32_t>(v);
}

Napi::Array Point3(Napi::Env env, const Vec3& v) {
  Napi::Array a = Napi::Array::New(env, 3);
  a.Set(0u, frame::Number(env, v.x));
  a.Set(1u, frame::Number(env, v.y));
  a.Set(2u, frame::Number(env, v.z));
  return a;
}

const char* LandingName(Landing landing) {
  switch (landing) {
    case Landing::kPlate:
      return "plate";
    case Landing::kPad:
      return "pad";
    case Landing::kModel:
      return "model";
  }
  return "";
}

// An Array of `items`, each turned into a value by `toValue(item)`.
template <typename Item, typename ToValue>
Napi::Array ArrayOf(Napi::Env env, const std::vector<Item>& items, ToValue&& toValue) {
  Napi::Array a = Napi::Array::New(env, items.size());
  for (uint32_t k = 0; k < items.size(); ++k) a.Set(k, toValue(items[k]));
  return a;
}

Napi::Object TipObject(Napi::Env env, const SupportTip& t) {
  Napi::Object e = Napi::Object::New(env);
  e.Set("point", frame::Number(env, t.point));
  e.Set("top", Point3(env, t.top));
  e.Set("bottom", Point3(env, t.bottom));
  e.Set("topRadius", frame::Number(env, t.topRadius));
  e.Set("bottomRadius", frame::Number(env, t.bottomRadius));
  e.Set("inverted", Napi::Boolean::New(env, t.inverted));
  return e;
}

Napi::Object PillarObject(Napi::Env env, const SupportPillar& p) {
  Napi::Array segments = ArrayOf(env, p.segments, [&](const SupportSegment& g) {
    Napi::Object e = Napi::Object::New(env);
    e.Set("from", Point3(env, g.from));
    e.Set("to", Point3(env, g.to));
    e.Set("fromRadius", frame::Number(env, g.fromRadius));
    e.Set("toRadius", frame::Number(env, g.toRadius));
    return e;
  });
  Napi::Object e = Napi::Object::New(env);
  e.Set("point", frame::Number(env, p.point));
  e.Set("segments", segments);
  e.Set("landsOn", Napi::String::New(env, LandingName(p.landsOn)));
  return e;
}

Napi::Object BraceObject(Napi::Env env, const SupportBrace& b) {
  Napi::Object e = Napi::Object::New(env);
  Napi::Array points = Napi::Array::New(env, 2);
  points.Set(0u, frame::Number(env, b.pointA));
  points.Set(1u, frame::Number(env, b.pointB));
  e.Set("points", points);
  e.Set("from", Point3(env, b.from));
  e.Set("to", Point3(env, b.to));
  e.Set("radius", frame::Number(env, b.radius));
  return e;
}

Napi::Object BaseObject(Napi::Env env, const SupportBase& b) {
  Napi::Object e = Napi::Object::New(env);
  e.Set("point", frame::Number(env, b.point));
  e.Set("centre", Point3(env, b.centre));
  e.Set("radius", frame::Number(env, b.radius));
  e.Set("height", frame::Number(env, b.height));
  return e;
}

// An outline as an Array of [x, y] pairs.
Napi::Array OutlineArray(Napi::Env env, const std::vector<std::pair<double, double>>& corners) {
  return ArrayOf(env, corners, [&](const std::pair<double, double>& corner) {
    Napi::Array xy = Napi::Array::New(env, 2);
    xy.Set(0u, frame::Number(env, corner.first));
    xy.Set(1u, frame::Number(env, corner.second));
    return xy;
  });
}

Napi::Object PadObject(Napi::Env env, const PadPiece& piece) {
  Napi::Object e = Napi::Object::New(env);
  e.Set("outline", OutlineArray(env, piece.outline));
  e.Set("bottom", OutlineArray(env, piece.bottom));
  e.Set("thickness", frame::Number(env, piece.thickness));
  return e;
}

// The mesh's corners as a Float32Array, 9 floats a triangle.
Napi::Float32Array MeshArray(Napi::Env env, const SupportMesh& mesh) {
  Napi::ArrayBuffer bytes = Napi::ArrayBuffer::New(env, mesh.corners.size() * sizeof(float));
  if (!mesh.corners.empty()) std::memcpy(bytes.Data(), mesh.corners.data(), mesh.corners.size() * sizeof(float));
  return Napi::Float32Array::New(env, mesh.corners.size(), bytes, 0);
}

Napi::Object StructureObject(Napi::Env env, const SupportStructure& s, const SupportMesh& mesh) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("tips", ArrayOf(env, s.tips, [&](const SupportTip& t) { return TipObject(env, t); }));
  o.Set("pillars", ArrayOf(env, s.pillars, [&](const SupportPillar& p) { return PillarObject(env, p); }));
  o.Set("braces", ArrayOf(env, s.braces, [&](const SupportBrace& b) { return BraceObject(env, b); }));
  o.Set("bases", ArrayOf(env, s.bases, [&](const SupportBase& b) { return BaseObject(env, b); }));
  o.Set("pad", ArrayOf(env, s.pad, [&](const PadPiece& piece) { return PadObject(env, piece); }));
  o.Set("unsupported", ArrayOf(env, s.unsupported, [&](double v) { return frame::Number(env, v); }));
  o.Set("mesh", MeshArray(env, mesh));
  o.Set("triangles", frame::Number(env, static_cast<double>(mesh.Triangles())));
  o.Set("volume_mm3", frame::Number(env, mesh.volume));
  return o;
}

class SupportBuilder : public Napi::ObjectWrap<SupportBuilder> {
 public:
  static Napi::Function Define(Napi::Env env) {
    return DefineClass(
        env, "SupportBuilder",
        {InstanceMethod<&SupportBuilder::AddLayer>("addLayer"), InstanceMethod<&SupportBuilder::Build>("build"),
         InstanceMethod<&SupportBuilder::Close>("close")});
  }

  // new SupportBuilder({ width, height, pitch, pitchY, layerHeight, layers }).
  explicit SupportBuilder(const Napi::CallbackInfo& info) : Napi::ObjectWrap<SupportBuilder>(info) {
    const Napi::Env env = info.Env();
    if (!frame::HasKind(info[0], frame::Kind::kObject)) FailType(env, "Expected an Object as first argument");
    const Napi::Object options = info[0].As<Napi::Object>();
    width_ = WholeField(options, "width", "option width", 1, kMaxSide);
    height_ = WholeField(options, "height", "option height", 1, kMaxSide);
    const double pitch = NumberField(options, "pitch", "option pitch");
    if (!(pitch > 0 && std::isfinite(pitch))) FailRange(env, "option pitch must be a finite number above 0");
    double pitchY = pitch;
    if (!options.Get("pitchY").IsUndefined()) {
      pitchY = NumberField(options, "pitchY", "option pitchY");
      if (!(pitchY > 0 && std::isfinite(pitchY))) FailRange(env, "option pitchY must be a finite number above 0");
    }
    const double layerHeight = NumberField(options, "layerHeight", "option layerHeight");
    if (!(layerHeight > 0 && std::isfinite(layerHeight))) {
      FailRange(env, "option layerHeight must be a finite number above 0");
    }
    layers_ = WholeField(options, "layers", "option layers", 1, kMaxLayers);
    try {
      columns_ = std::make_unique<SupportColumns>(width_, height_, pitch, pitchY, layerHeight,
                                                  SupportColumns::CellPixelsFor(std::min(pitch, pitchY)));
    } catch (const std::bad_alloc&) {
      frame::Fail(env, "Out of memory making the support columns");
    }
  }

 private:
  // The most layers a builder takes: layer indices stay within 32-bit signed integers.
  static constexpr double kMaxLayers = 2147483646;

  void RequireUsable(Napi::Env env) const {
    if (!columns_) frame::Fail(env, "The support builder is closed");
    if (busy_) frame::Fail(env, "The support builder is busy: wait for the callback of the build");
  }

  // addLayer(index: Number, solidBits: ArrayBuffer or a view of one).
  Napi::Value AddLayer(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    RequireUsable(env);
    if (info[0].Type() != napi_number) FailType(env, "Expected a Number as the layer index");
    const double index = frame::ToDouble(info[0]);
    if (!(index >= 0 && index < layers_ && index == std::floor(index))) {
      FailRange(env, "Layer index " + NumberText(index) + " is not a layer from 0 to " + std::to_string(layers_ - 1));
    }
    if (columns_->Finished()) frame::Fail(env, "No layer can be added once build has run");
    if (index != nextLayer_) {
      FailRange(env, "Layer " + NumberText(index) + " out of order: layer " + std::to_string(nextLayer_) + " is next");
    }
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    if (!frame::ViewBytes(info[1], data, length)) FailType(env, "Expected an ArrayBuffer or TypedArray as solidBits");
    const uint64_t words = uint64_t{height_} * BitWordsPerRow(width_);
    if (length != words * 8) {
      FailRange(env, "solidBits holds " + std::to_string(length) + " bytes; a plane of " + std::to_string(width_) +
                         " x " + std::to_string(height_) + " pixels is " + std::to_string(words * 8));
    }
    // A view need not be 8-byte aligned.
    if (reinterpret_cast<uintptr_t>(data) % alignof(uint64_t) != 0) {
      aligned_.resize(words);
      std::memcpy(aligned_.data(), data, words * 8);
      data = reinterpret_cast<const uint8_t*>(aligned_.data());
    }
    columns_->AddLayer(static_cast<uint32_t>(index), reinterpret_cast<const uint64_t*>(data));
    ++nextLayer_;
    return env.Undefined();
  }

  std::vector<SupportPoint> ReadPoints(const Napi::Value& value) const {
    const Napi::Env env = value.Env();
    if (!value.IsArray()) FailType(env, "Expected an Array as points");
    const Napi::Array array = value.As<Napi::Array>();
    std::vector<SupportPoint> points;
    for (uint32_t k = 0; k < array.Length(); ++k) {
      const Napi::Value item = array.Get(k);
      const std::string name = "points[" + std::to_string(k) + "]";
      if (item.Type() != napi_object) FailType(env, "Expected an Object as " + name);
      const Napi::Object p = item.As<Napi::Object>();
      SupportPoint point{};
      point.layer = WholeField(p, "layer", name + ".layer", 0, layers_ - 1.0);
      point.column = WholeField(p, "x", name + ".x", 0, width_ - 1.0);
      point.row = WholeField(p, "y", name + ".y", 0, height_ - 1.0);
      point.island = p.Get("island").ToBoolean().Value();
      points.push_back(point);
    }
    return points;
  }

  static SupportSizes ReadSizes(const Napi::Value& value) {
    const Napi::Env env = value.Env();
    SupportSizes sizes;
    if (value.IsUndefined()) return sizes;
    if (value.Type() != napi_object) FailType(env, "Expected an Object as sizes");
    const Napi::Object o = value.As<Napi::Object>();
    for (const SupportSizeRange& r : SupportSizeRanges()) {
      if (o.Get(r.name).IsUndefined()) continue;
      const std::string what = std::string("sizes.") + r.name;
      if (r.field == nullptr) {
        sizes.sides = WholeField(o, r.name, what, r.low, r.high);
        continue;
      }
      sizes.*r.field = NumberField(o, r.name, what);
    }
    const Napi::Value pad = o.Get("pad");
    if (!pad.IsUndefined()) {
      if (pad.Type() != napi_boolean) FailType(env, "Expected a Boolean as sizes.pad");
      sizes.pad = frame::ToBool(pad);
    }
    if (const std::optional<std::string> problem = Check(sizes)) FailRange(env, "sizes." + *problem);
    return sizes;
  }

  struct BuildJob {
    Napi::Reference<Napi::Object> keepBuilder;
    SupportBuilder* builder;
    std::vector<SupportPoint> points;
    SupportSizes sizes;
    SupportStructure structure;
    SupportMesh mesh;

    void Execute() {
      try {
        structure = BuildSupports(points, *builder->columns_, sizes);
        mesh = MeshSupports(structure);
      } catch (const std::bad_alloc&) {
        throw std::runtime_error("Out of memory building the supports");
      }
    }
    std::vector<napi_value> Results(Napi::Env env) { return {StructureObject(env, structure, mesh)}; }
    void Finish() { builder->busy_ = false; }
  };

  // build(points: Array, sizes: Object or undefined, callback: Function).
  Napi::Value Build(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    RequireUsable(env);
    if (info[2].Type() != napi_function) FailType(env, "Expected a Function as callback");
    // Reading the points and sizes may run host code (getters): busy meanwhile.
    busy_ = true;
    BuildJob job{Napi::Persistent(Value()), this, {}, {}, {}, {}};
    try {
      job.points = ReadPoints(info[0]);
      job.sizes = ReadSizes(info[1]);
      if (!columns_) frame::Fail(env, "The support builder is closed");
      columns_->Finish();
      return frame::Queue(info[2], std::move(job));
    } catch (...) {
      busy_ = false;
      throw;
    }
  }

  Napi::Value Close(const Napi::CallbackInfo& info) {
    if (busy_) frame::Fail(info.Env(), "The support builder is busy: wait for the callback of the build");
    columns_.reset();
    std::vector<uint64_t>().swap(aligned_);
    return info.Env().Undefined();
  }

  uint32_t width_ = 0, height_ = 0, layers_ = 0;
  uint32_t nextLayer_ = 0;
  bool busy_ = false;
  std::unique_ptr<SupportColumns> columns_;
  std::vector<uint64_t> aligned_;
};

// The check that every group of a layer rests on the layer below, over a print's layers.
class FloatCheck : public Napi::ObjectWrap<FloatCheck> {
 public:
  static Napi::Function Define(Napi::Env env) {
    return DefineClass(env, "FloatCheck",
                       {InstanceMethod<&FloatCheck::Add>("add"), InstanceMethod<&FloatCheck::Close>("close")});
  }

  // ({ width, height }): the layer size in pixels.
  explicit FloatCheck(const Napi::CallbackInfo& info) : Napi::ObjectWrap<FloatCheck>(info) {
    frame::RequireExactly(info, 1, "Expected exactly one argument");
    frame::RequireTypes(info, {{frame::Kind::kObject, "first"}});
    const Napi::Object options = info[0].As<Napi::Object>();
    frame::RequireKeys(options, {"width", "height"});
    const uint32_t width = OptionSide(options, "width");
    const uint32_t height = OptionSide(options, "height");
    if (width > 65535 || height > 65535) frame::Fail(info.Env(), "Options width and height must be at most 65535");
    core_ = std::make_unique<FloatingCheck>(static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  }

 private:
  struct AddJob {
    Napi::Reference<Napi::Object> keepCheck;
    FloatCheck* check;
    std::vector<uint64_t> plane;
    std::vector<FloatingGroup> floating;

    void Execute() { floating = check->core_->Add(plane.data()); }
    std::vector<napi_value> Results(Napi::Env env) {
      Napi::Array list = Napi::Array::New(env, floating.size());
      for (size_t k = 0; k < floating.size(); ++k) {
        const FloatingGroup& g = floating[k];
        Napi::Object o = Napi::Object::New(env);
        o.Set("layer", frame::Number(env, uint64_t{g.layer} + 1));
        o.Set("numPixel", frame::Number(env, g.numPixel));
        o.Set("xMin", frame::Number(env, g.box.xMin));
        o.Set("yMin", frame::Number(env, g.box.yMin));
        o.Set("xMax", frame::Number(env, g.box.xMax));
        o.Set("yMax", frame::Number(env, g.box.yMax));
        list.Set(static_cast<uint32_t>(k), o);
      }
      return {list};
    }
    void Finish() { check->busy_ = false; }
  };

  // (index: the next layer, 0-based; solidBits: ArrayBuffer or typed array of the layer's solid
  // plane; callback): the plane is copied before this returns, scanned on a worker thread; the
  // callback receives the groups of the layer that rest on nothing, [{ layer (1-based),
  // numPixel, xMin, yMin, xMax, yMax }] (maxima exclusive), or an Error.
  Napi::Value Add(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    frame::RequireExactly(info, 3, "Expected exactly three arguments");
    frame::RequireTypes(info, {{frame::Kind::kNumber, "first"}});
    frame::RequireTypesFrom(info, 2, {{frame::Kind::kFunction, "third"}});
    if (!core_) frame::Fail(env, "The check is closed");
    if (busy_) frame::Fail(env, "The check is busy: wait for the callback of the previous layer");
    const double index = frame::ToDouble(info[0]);
    if (index != core_->NextLayer()) {
      frame::Fail(env,
                  "Expected layer " + std::to_string(core_->NextLayer()) + " next: layers are checked in order from 0");
    }
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!frame::ViewBytes(info[1], bytes, length))
      frame::Fail(env, "Expected an ArrayBuffer or a typed array as second argument");
    const uint64_t words = uint64_t{core_->Height()} * BitWordsPerRow(core_->Width());
    if (length < words * 8) {
      frame::Fail(env, "ArrayBuffer too small: the solid plane need " + std::to_string(words * 8) +
                           " bytes, the buffer holds " + std::to_string(length));
    }
    std::vector<uint64_t> plane(words);
    std::memcpy(plane.data(), bytes, words * 8);
    busy_ = true;
    AddJob job{Napi::Persistent(Value()), this, std::move(plane), {}};
    try {
      return frame::Queue(info[2], std::move(job));
    } catch (...) {
      busy_ = false;
      throw;
    }
  }

  Napi::Value Close(const Napi::CallbackInfo& info) {
    if (busy_) frame::Fail(info.Env(), "The check is busy: wait for the callback of the previous layer");
    core_.reset();
    return info.Env().Undefined();
  }

  std::unique_ptr<FloatingCheck> core_;
  bool busy_ = false;
};

// ---- PrintCheck ------------------------------------------------------------------------------

// The largest whole number a Number holds exactly.
constexpr double kMaxWhole = 9007199254740991.0;

// A whole number from `low` to `high` (both whole, at most kMaxWhole); the Number checks of
// OptionNumber first.
double OptionWhole(const Napi::Object& options, const char* key, double low, double high) {
  const double v = OptionNumber(options, key);
  if (!(v >= low && v <= high && v == std::floor(v))) {
    auto text = [](double whole) { return std::to_string(static_cast<uint64_t>(whole)); };
    frame::Fail(options.Env(),
                std::string("Option ") + key + " must be a whole number from " + text(low) + " to " + text(high));
  }
  return v;
}

Napi::Object BoxInto(Napi::Object o, const scan::Box& box) {
  const Napi::Env env = o.Env();
  o.Set("xMin", frame::Number(env, box.xMin));
  o.Set("yMin", frame::Number(env, box.yMin));
  o.Set("xMax", frame::Number(env, box.xMax));
  o.Set("yMax", frame::Number(env, box.yMax));
  return o;
}

// Layers 1-based, as in every summary.
double Layer1(uint32_t layer) { return static_cast<double>(layer) + 1; }

Napi::Object PeelObject(Napi::Env env, const PeelJump& p) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("layer", frame::Number(env, Layer1(p.layer)));
  o.Set("pixels", frame::Number(env, static_cast<double>(p.pixels)));
  o.Set("below", frame::Number(env, static_cast<double>(p.below)));
  o.Set("grown", frame::Number(env, static_cast<double>(p.grown)));
  return BoxInto(o, p.box);
}

Napi::Object CupObject(Napi::Env env, const SuctionCup& c) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("firstLayer", frame::Number(env, Layer1(c.firstLayer)));
  o.Set("lastLayer", frame::Number(env, Layer1(c.lastLayer)));
  o.Set("maxArea", frame::Number(env, static_cast<double>(c.maxArea)));
  o.Set("maxAreaLayer", frame::Number(env, Layer1(c.maxAreaLayer)));
  o.Set("pixels", frame::Number(env, static_cast<double>(c.pixels)));
  return BoxInto(o, c.box);
}

Napi::Object TrapObject(Napi::Env env, const ResinTrap& t) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("firstLayer", frame::Number(env, Layer1(t.firstLayer)));
  o.Set("lastLayer", frame::Number(env, Layer1(t.lastLayer)));
  o.Set("pixels", frame::Number(env, static_cast<double>(t.pixels)));
  BoxInto(o, t.box);
  o.Set("drainLayer", frame::Number(env, Layer1(t.drainLayer)));
  o.Set("drainX", frame::Number(env, t.drainX));
  o.Set("drainY", frame::Number(env, t.drainY));
  return o;
}

Napi::Object ThinObject(Napi::Env env, const ThinGroup& t) {
  Napi::Object o = Napi::Object::New(env);
  o.Set("firstLayer", frame::Number(env, Layer1(t.firstLayer)));
  o.Set("lastLayer", frame::Number(env, Layer1(t.lastLayer)));
  o.Set("pixels", frame::Number(env, static_cast<double>(t.pixels)));
  return BoxInto(o, t.box);
}

// { cups, traps, thin } of `f` into `o`.
void FindingsInto(Napi::Object o, const PrintCheckFindings& f) {
  const Napi::Env env = o.Env();
  o.Set("cups", ArrayOf(env, f.cups, [&](const SuctionCup& c) { return CupObject(env, c); }));
  o.Set("traps", ArrayOf(env, f.traps, [&](const ResinTrap& t) { return TrapObject(env, t); }));
  o.Set("thin", ArrayOf(env, f.thin, [&](const ThinGroup& t) { return ThinObject(env, t); }));
}

PrintCheckOptions ReadPrintCheckOptions(const Napi::Object& options) {
  frame::RequireKeys(options, {"width", "height", "x0", "y0", "x1", "y1", "cavities", "thinWidth", "thinMinPixels",
                               "peelFactor", "peelMinPixels", "minTrapPixels", "minCupPixels"});
  PrintCheckOptions o;
  const uint32_t width = OptionSide(options, "width");
  const uint32_t height = OptionSide(options, "height");
  if (width > 65535 || height > 65535) frame::Fail(options.Env(), "Options width and height must be at most 65535");
  o.width = static_cast<uint16_t>(width);
  o.height = static_cast<uint16_t>(height);
  o.x0 = static_cast<uint16_t>(OptionWhole(options, "x0", 0, width - 1));
  o.y0 = static_cast<uint16_t>(OptionWhole(options, "y0", 0, height - 1));
  o.x1 = static_cast<uint16_t>(OptionWhole(options, "x1", o.x0 + 1, width));
  o.y1 = static_cast<uint16_t>(OptionWhole(options, "y1", o.y0 + 1, height));
  const Napi::Value cavities = options.Get("cavities");
  if (!cavities.IsBoolean()) frame::Fail(options.Env(), "Expected a Boolean as option cavities");
  o.cavities = cavities.As<Napi::Boolean>().Value();
  const double thinWidth = OptionNumber(options, "thinWidth");
  if (!(thinWidth == 0 || (thinWidth >= 2 && thinWidth <= 255 && thinWidth == std::floor(thinWidth)))) {
    frame::Fail(options.Env(), "Option thinWidth must be 0 (off) or a whole number of pixels from 2 to 255");
  }
  o.thinWidth = static_cast<uint32_t>(thinWidth);
  o.peelFactor = OptionNumber(options, "peelFactor");
  if (!(o.peelFactor == 0 || (o.peelFactor > 1 && o.peelFactor <= 1000))) {
    frame::Fail(options.Env(), "Option peelFactor must be 0 (off) or above 1, up to 1000");
  }
  o.thinMinPixels = static_cast<uint64_t>(OptionWhole(options, "thinMinPixels", 0, kMaxWhole));
  o.peelMinPixels = static_cast<uint64_t>(OptionWhole(options, "peelMinPixels", 0, kMaxWhole));
  o.minTrapPixels = static_cast<uint64_t>(OptionWhole(options, "minTrapPixels", 0, kMaxWhole));
  o.minCupPixels = static_cast<uint64_t>(OptionWhole(options, "minCupPixels", 0, kMaxWhole));
  return o;
}

// The pre-print checks (cups, traps, peel jumps, thin features) over a print's layers.
class PrintCheckBinding : public Napi::ObjectWrap<PrintCheckBinding> {
 public:
  static Napi::Function Define(Napi::Env env) {
    return DefineClass(
        env, "PrintCheck",
        {InstanceMethod<&PrintCheckBinding::Add>("add"), InstanceMethod<&PrintCheckBinding::Finish>("finish"),
         InstanceMethod<&PrintCheckBinding::Close>("close")});
  }

  // ({ width, height, x0, y0, x1, y1, cavities, thinWidth, thinMinPixels, peelFactor,
  // peelMinPixels, minTrapPixels, minCupPixels }): every key required; see PrintCheckOptions.
  explicit PrintCheckBinding(const Napi::CallbackInfo& info) : Napi::ObjectWrap<PrintCheckBinding>(info) {
    frame::RequireExactly(info, 1, "Expected exactly one argument");
    frame::RequireTypes(info, {{frame::Kind::kObject, "first"}});
    core_ = std::make_unique<PrintCheck>(ReadPrintCheckOptions(info[0].As<Napi::Object>()));
  }

 private:
  // One Add (a plane) or the Finish (no plane) on the worker thread.
  struct Job {
    Napi::Reference<Napi::Object> keepCheck;
    PrintCheckBinding* check;
    std::vector<uint64_t> plane;
    PrintCheckFindings findings;
    uint32_t layer = 0;
    bool failed = false;

    void Execute() {
      try {
        findings = plane.empty() ? check->core_->Finish() : check->core_->Add(plane.data());
      } catch (const std::bad_alloc&) {
        failed = true;
        throw std::runtime_error(plane.empty() ? "Out of memory finishing the check"
                                               : "Out of memory checking layer " + std::to_string(layer + 1));
      }
    }
    std::vector<napi_value> Results(Napi::Env env) {
      Napi::Object o = Napi::Object::New(env);
      if (!plane.empty()) {
        o.Set("layer", frame::Number(env, Layer1(layer)));
        o.Set("solid", frame::Number(env, static_cast<double>(findings.solid)));
        o.Set("peel", findings.peel ? Napi::Value(PeelObject(env, *findings.peel)) : env.Null());
      }
      FindingsInto(o, findings);
      return {o};
    }
    void Finish() {
      check->busy_ = false;
      if (failed) check->failed_ = true;
    }
  };

  // Refuses a call on a closed, busy, finished or failed check.
  void RequireReady(Napi::Env env) const {
    if (!core_) frame::Fail(env, "The check is closed");
    if (busy_) frame::Fail(env, "The check is busy: wait for the callback of the previous call");
    if (failed_) frame::Fail(env, "The check failed: memory ran out");
    if (finished_) frame::Fail(env, "The check is finished");
  }

  Napi::Value Queue(const Napi::Value& callback, std::vector<uint64_t>&& plane) {
    busy_ = true;
    Job job{Napi::Persistent(Value()), this, std::move(plane), {}, core_->NextLayer()};
    try {
      return frame::Queue(callback, std::move(job));
    } catch (...) {
      busy_ = false;
      throw;
    }
  }

  // (index: the next layer, 0-based; solidBits: ArrayBuffer or typed array of the layer's solid
  // plane; callback): the plane is copied before this returns and checked on a worker thread;
  // the callback receives { layer (1-based), solid, peel, cups, traps, thin } or an Error.
  Napi::Value Add(const Napi::CallbackInfo& info) {
    const Napi::Env env = info.Env();
    frame::RequireExactly(info, 3, "Expected exactly three arguments");
    frame::RequireTypes(info, {{frame::Kind::kNumber, "first"}});
    frame::RequireTypesFrom(info, 2, {{frame::Kind::kFunction, "third"}});
    RequireReady(env);
    const double index = frame::ToDouble(info[0]);
    if (index != core_->NextLayer()) {
      frame::Fail(env,
                  "Expected layer " + std::to_string(core_->NextLayer()) + " next: layers are checked in order from 0");
    }
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!frame::ViewBytes(info[1], bytes, length))
      frame::Fail(env, "Expected an ArrayBuffer or a typed array as second argument");
    const PrintCheckOptions& o = core_->Options();
    const uint64_t words = uint64_t{o.height} * BitWordsPerRow(o.width);
    if (length < words * 8) {
      frame::Fail(env, "ArrayBuffer too small: the solid plane need " + std::to_string(words * 8) +
                           " bytes, the buffer holds " + std::to_string(length));
    }
    std::vector<uint64_t> plane(words);
    std::memcpy(plane.data(), bytes, words * 8);
    return Queue(info[2], std::move(plane));
  }

  // (callback): after the last layer; the callback receives { cups, traps, thin } still open
  // (those reaching the last layer) or an Error. Later calls but close() throw.
  Napi::Value Finish(const Napi::CallbackInfo& info) {
    frame::RequireExactly(info, 1, "Expected exactly one argument");
    frame::RequireTypes(info, {{frame::Kind::kFunction, "first"}});
    RequireReady(info.Env());
    finished_ = true;
    return Queue(info[0], {});
  }

  Napi::Value Close(const Napi::CallbackInfo& info) {
    if (busy_) frame::Fail(info.Env(), "The check is busy: wait for the callback of the previous call");
    core_.reset();
    return info.Env().Undefined();
  }

  std::unique_ptr<PrintCheck> core_;
  bool busy_ = false, finished_ = false, failed_ = false;
};

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("Slicer", Slicer::Define(env));
  exports.Set("FloatCheck", FloatCheck::Define(env));
  exports.Set("PrintCheck", PrintCheckBinding::Define(env));
  exports.Set("SupportBuilder", SupportBuilder::Define(env));
  return exports;
}

}  // namespace
}  // namespace vatcore::slicekit

VATCORE_REGISTER_ADDON(vatcore::slicekit::Init)
