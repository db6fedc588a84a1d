// supportscan's exports: AnalyseSlice, InitAnalyseSlice, GroupToBitmap, CleanPointer.
// Checks, conversions and results only; the analysis lives in the core (layer_analysis.h).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "group_bitmap.h"
#include "layer_analysis.h"
#include "layer_stack.h"
#include "scan/bit_plane.h"
#include "vatcore/analysis_stack.h"
#include "vatcore/bit_plane_args.h"
#include "vatcore/frame.h"
#include "vatcore/group_object.h"
#include "vatcore/narrow.h"

namespace vatcore::supportscan {
namespace {

constexpr const char* kCountMessage = "Expected exactly 5 argument";

using StackHandle = frame::StackHandle<LayerStack>;
StackHandle& Stack(Napi::Env env) { return frame::InstanceStack<LayerStack>(env); }

// ---- InitAnalyseSlice ---------------------------------------------------------------------

struct Refusal {
  std::string message;
};

// The optional choice among equally crowded samples (spread when absent or undefined).
PlacementOrder ReadPlacementOrder(Napi::Env env, const Napi::Object& options) {
  if (!options.Has("placementOrder") || options.Get("placementOrder").IsUndefined()) return PlacementOrder::kSpread;
  const Napi::Value order = options.Get("placementOrder");
  const std::string name = order.IsString() ? order.As<Napi::String>().Utf8Value() : std::string();
  if (name == "rowMajor") return PlacementOrder::kRowMajor;
  if (name != "spread") frame::Fail(env, "Object argument \"placementOrder\" must be \"spread\" or \"rowMajor\"");
  return PlacementOrder::kSpread;
}

// The float setting `key`, refused (Refusal) outside `range`.
float ReadSetting(const Napi::Object& options, const char* key, SettingRange range) {
  const float value = vatcore::NarrowToFloat(frame::ToDouble(options.Get(key)));
  if (!InRange(value, range)) {
    throw Refusal{std::string("Object argument \"") + key + "\" must be a finite number above 0"};
  }
  return value;
}

// Reads the options into `next` in this order: the sizes, supportStrength (checked before the
// flags, stored in its place among the settings), the flags (`reset` turns true once both are
// read), the float settings in kFloatSettings' order, the optional keepLayers. A value of the
// wrong type throws from its conversion, leaving in `next` what was stored before it.
void ReadOptions(const Napi::Object& options, StackOptions& next, bool& reset) {
  next.width = static_cast<uint16_t>(frame::ToUint32(options.Get("width")));
  next.height = static_cast<uint16_t>(frame::ToUint32(options.Get("height")));
  next.numLayer = frame::ToUint32(options.Get("numLayer"));
  const float supportStrength = ReadSetting(options, "supportStrength", SettingRange::kFiniteAboveZero);
  next.needBuffer = frame::ToBool(options.Get("needBuffer"));
  next.addSupport = frame::ToBool(options.Get("addSupport"));
  reset = true;
  for (const FloatSetting& setting : kFloatSettings) {
    next.settings.*setting.member = setting.member == &SupportSettings::supportStrength
                                        ? supportStrength
                                        : ReadSetting(options, setting.key, setting.range);
  }
  if (options.Has("keepLayers") && !options.Get("keepLayers").IsUndefined()) {
    next.keepLayers = frame::ToBool(options.Get("keepLayers"));
  }
}

Napi::Value InitAnalyseSlice(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 1, kCountMessage);
  frame::RequireTypes(info, {{frame::Kind::kObject, "0"}});
  const Napi::Object options = info[0].As<Napi::Object>();
  frame::RequireKeys(
      options, {"width", "height", "numLayer", "needBuffer", "addSupport", "supportStrength", "growthStrength",
                "strengthTransmited", "firstSupportMinStrength", "numberOfSamplePerSupport", "islandSupportMultiplier",
                "islandStrengthSupport", "smallRadius", "bigRadius", "strengthOfPlatePixel"});

  // A value of the wrong type stops the reading and what was stored before it stays stored (the
  // layers are freed once both flags are read). A setting out of its range is refused with
  // nothing stored, and so is an unknown placementOrder (read before anything else).
  LayerStack& stack = *Stack(info.Env());
  StackOptions next = stack.options();
  next.settings.placementOrder = ReadPlacementOrder(info.Env(), options);
  next.keepLayers = true;  // optional, read last
  bool reset = false;
  try {
    ReadOptions(options, next, reset);
  } catch (const Refusal& refusal) {
    frame::Fail(info.Env(), refusal.message);
  } catch (const Napi::Error&) {
    stack.Configure(next, reset);
    throw;
  }
  stack.Configure(next, true);
  return info.Env().Undefined();
}

// ---- AnalyseSlice -------------------------------------------------------------------------

// The layer as the host gave it: its pixel words, or its bit planes (candidate plane optional).
struct LayerInput {
  vatcore::Block pixels;
  vatcore::Block solidBits;
  vatcore::Block candidateBits;
  bool asBits = false;
  bool hasCandidates = false;
};

class AnalyseJob {
 public:
  AnalyseJob(StackHandle stack, LayerInput input, uint16_t width, uint16_t height, uint32_t numLayer, bool needBuffer,
             uint16_t layerIndex)
      : stack_(std::move(stack)), input_(std::move(input)), width_(width), height_(height), numLayer_(numLayer),
        needBuffer_(needBuffer), layerIndex_(layerIndex) {}

  void Execute() {
    if (input_.asBits) {
      const scan::LayerBits bits{input_.solidBits.as<uint64_t>(),
                                 input_.hasCandidates ? input_.candidateBits.as<uint64_t>() : nullptr};
      result_ = stack_->Analyse(bits, width_, height_);
    } else {
      result_ = stack_->Analyse(input_.pixels.as<uint32_t>(), width_, height_);
    }
  }

  std::vector<napi_value> Results(Napi::Env env) {
    Napi::Object out = Napi::Object::New(env);
    out.Set("pixelBuffer", env.Null());
    out.Set("topPixelBuffer", env.Null());
    out.Set("width", frame::Number(env, width_));
    out.Set("height", frame::Number(env, height_));
    out.Set("sliceCount", frame::Number(env, numLayer_));
    out.Set("needBuffer", Napi::Boolean::New(env, needBuffer_));
    out.Set("layerIndex", frame::Number(env, layerIndex_));
    out.Set("layer", LayerObject(env));
    if (needBuffer_ && result_.hasBuffers) {
      const size_t pixels = static_cast<size_t>(width_) * height_;
      out.Set("pixelBuffer", frame::CopyBuffer(env, input_.pixels.data(), pixels * 4));
      out.Set("topPixelBuffer", frame::CopyBuffer(env, result_.topPixels.data(), pixels * 4));
      out.Set("supportedPixels", frame::CopyBuffer(env, result_.blueMap.data(), pixels));
    }
    return {out};
  }

 private:
  Napi::Object LayerObject(Napi::Env env) const {
    const LayerReport& report = result_.report;
    Napi::Object layer = Napi::Object::New(env);
    layer.Set("width", frame::Number(env, report.width));
    layer.Set("height", frame::Number(env, report.height));
    layer.Set("pixelCount", frame::Number(env, static_cast<double>(report.pixelCount)));
    layer.Set("groupCount", frame::Number(env, report.groupCount));
    Napi::Array groups = Napi::Array::New(env, report.groups.size());
    for (size_t i = 0; i < report.groups.size(); ++i) {
      Napi::HandleScope scope(env);
      const GroupReport& g = report.groups[i];
      Napi::Array supports = Napi::Array::New(env, g.supportsCount);
      for (uint32_t k = 0; k < g.supportsCount; ++k) {
        const SupportReport& s = report.supports[g.supportsBegin + k];
        Napi::Object support = Napi::Object::New(env);
        support.Set("x", frame::Number(env, s.x));
        support.Set("y", frame::Number(env, s.y));
        support.Set("z", frame::Number(env, s.z));
        support.Set("isMinima", Napi::Boolean::New(env, s.isMinima));
        supports.Set(k, support);
      }
      groups.Set(static_cast<uint32_t>(i), frame::GroupObject(env, g.measure, supports));
    }
    layer.Set("groups", groups);
    return layer;
  }

  StackHandle stack_;
  LayerInput input_;
  uint16_t width_, height_;
  uint32_t numLayer_;
  bool needBuffer_;
  uint16_t layerIndex_;
  LayerResult result_;
};

// AnalyseSlice(layer, layerIndex, callback): `layer` is the RGBA pixel ArrayBuffer, or the
// object { solidBits, candidateBits } of bit planes (candidateBits optional: no candidates).
Napi::Value AnalyseSlice(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 3, kCountMessage);
  const bool asBits = frame::IsBitPlaneLayer(info[0]);
  if (!asBits) frame::RequireTypes(info, {{frame::Kind::kArrayBuffer, "0"}});
  frame::RequireTypesFrom(info, 1, {{frame::Kind::kNumber, "1"}, {frame::Kind::kFunction, "2"}});
  const uint16_t layerIndex = static_cast<uint16_t>(frame::ToUint32(info[1]));
  const StackHandle& stack = Stack(info.Env());
  const StackOptions options = stack->options();
  const std::string what = "a " + std::to_string(options.width) + " x " + std::to_string(options.height) + " layer";
  LayerInput input;
  if (asBits) {
    if (options.needBuffer) {
      frame::Fail(info.Env(), "needBuffer needs the layer as an ArrayBuffer of pixels, not as bit planes");
    }
    const Napi::Object planes = info[0].As<Napi::Object>();
    const uint64_t bytes = scan::BitPlaneBytes(options.width, options.height);
    bool present = false;
    input.asBits = true;
    input.solidBits = frame::CopyBitPlane(planes, "solidBits", bytes, what, false, present);
    input.candidateBits = frame::CopyBitPlane(planes, "candidateBits", bytes, what, true, input.hasCandidates);
  } else {
    const uint64_t bytes = frame::PixelBytes(info.Env(), options.width, options.height, 4);
    input.pixels = frame::CopyToBlock(frame::BytesAtLeast(info[0], bytes, what.c_str()), bytes);
  }
  return frame::Queue(info[2], AnalyseJob(stack, std::move(input), options.width, options.height, options.numLayer,
                                          options.needBuffer, layerIndex));
}

// ---- GroupToBitmap ------------------------------------------------------------------------

class BitmapJob {
 public:
  explicit BitmapJob(GroupBitmapSource source) : source_(std::move(source)) {}

  void Execute() { bitmap_ = MakeGroupBitmap(source_); }

  std::vector<napi_value> Results(Napi::Env env) {
    return {frame::CopyBuffer(env, bitmap_), frame::Number(env, source_.width), frame::Number(env, source_.height)};
  }

 private:
  GroupBitmapSource source_;
  std::vector<uint8_t> bitmap_;
};

Napi::Value GroupToBitmap(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 3, kCountMessage);
  const uint16_t layerIndex = static_cast<uint16_t>(frame::ToUint32(info[0]));
  const uint32_t groupId = frame::ToUint32(info[1]);
  frame::RequireGroupCallback(info);
  // The group's roles are copied here, so the worker never reads the stack.
  GroupBitmapSource source;
  if (!Stack(info.Env())->FindGroupBitmap(layerIndex, groupId, source)) {
    frame::FailNoSuchGroup(info.Env(), layerIndex, groupId);
  }
  return frame::Queue(info[2], BitmapJob(std::move(source)));
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return frame::ExportAnalysis<LayerStack>(env, exports, {"AnalyseSlice", AnalyseSlice},
                                           {"InitAnalyseSlice", InitAnalyseSlice}, {"GroupToBitmap", GroupToBitmap});
}

}  // namespace
}  // namespace vatcore::supportscan

VATCORE_REGISTER_ADDON(vatcore::supportscan::Init)
