// minimascan: reports, layer by layer, the islands of a print (groups that start in mid-air).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "minima_stack.h"
#include "scan/bit_plane.h"
#include "vatcore/analysis_stack.h"
#include "vatcore/bit_plane_args.h"
#include "vatcore/frame.h"
#include "vatcore/group_object.h"

namespace vatcore::minimascan {
namespace {

using frame::Kind;

using StackHandle = frame::StackHandle<MinimaStack>;
StackHandle& Stack(Napi::Env env) { return frame::InstanceStack<MinimaStack>(env); }

// InitAnalyseSlice(options): opens an analysis, freeing the layers of any earlier one. Without
// options.keepLayers only the last analysed layer is kept (GroupToBitmap answers for it alone).
Napi::Value InitAnalyseSlice(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 1, "Expected exactly 5 argument");
  frame::RequireTypes(info, {{Kind::kObject, "0"}});
  Napi::Object options = info[0].As<Napi::Object>();
  frame::RequireKeys(options, {"width", "height", "numLayer", "needBuffer", "miniPixelNumber"});
  // Stored as read: a value of the wrong type fails its conversion and keeps the ones before.
  MinimaStack& stack = *Stack(info.Env());
  MinimaOptions& o = stack.options();
  o.width = static_cast<uint16_t>(frame::ToUint32(options.Get("width")));
  o.height = static_cast<uint16_t>(frame::ToUint32(options.Get("height")));
  o.numLayer = frame::ToUint32(options.Get("numLayer"));
  o.needBuffer = frame::ToBool(options.Get("needBuffer"));
  stack.Clean();
  o.miniPixelNumber = frame::ToUint32(options.Get("miniPixelNumber"));
  // Optional: true when absent.
  o.keepLayers = true;
  if (options.Has("keepLayers") && !options.Get("keepLayers").IsUndefined()) {
    o.keepLayers = frame::ToBool(options.Get("keepLayers"));
  }
  return info.Env().Undefined();
}

struct AnalyseJob {
  StackHandle stack;
  Block pixels;     // the word form's raster, labelled in place with needBuffer
  Block solidBits;  // the bit form's solid plane (then `pixels` is empty)
  bool asBits;
  uint16_t layerIndex;
  MinimaOptions options;
  // Results, copied out of the stack at the end of Execute.
  uint64_t pixelCount = 0;
  std::vector<MinimaGroup> groups;

  void Execute() {
    MinimaStack::Report report;
    if (asBits) {
      report = stack->Analyse(options, solidBits.as<uint64_t>());
      solidBits.Reset();
    } else {
      uint32_t* labelled = options.needBuffer ? pixels.as<uint32_t>() : nullptr;
      report = stack->Analyse(options, pixels.as<uint32_t>(), labelled);
      if (!options.needBuffer) pixels.Reset();
    }
    pixelCount = report.pixelCount;
    groups = std::move(report.groups);
  }

  std::vector<napi_value> Results(Napi::Env env) {
    Napi::Array list = Napi::Array::New(env, groups.size() - 1);
    for (size_t g = 1; g < groups.size(); ++g) {
      const MinimaGroup& group = groups[g];
      Napi::Object o = frame::GroupObject(env, group.measure, Napi::Array::New(env, 0));
      o.Set("isMinima", Napi::Boolean::New(env, group.isMinima));
      list.Set(static_cast<uint32_t>(g - 1), o);
    }
    Napi::Object layer = Napi::Object::New(env);
    layer.Set("width", frame::Number(env, options.width));
    layer.Set("height", frame::Number(env, options.height));
    layer.Set("pixelCount", frame::Number(env, static_cast<double>(pixelCount)));
    layer.Set("groupCount", frame::Number(env, static_cast<double>(groups.size() - 1)));
    layer.Set("groups", list);

    Napi::Object result = Napi::Object::New(env);
    result.Set("pixelBuffer", env.Null());
    result.Set("width", frame::Number(env, options.width));
    result.Set("height", frame::Number(env, options.height));
    result.Set("sliceCount", frame::Number(env, options.numLayer));
    result.Set("needBuffer", Napi::Boolean::New(env, options.needBuffer));
    result.Set("layerIndex", frame::Number(env, layerIndex));
    result.Set("layer", layer);
    if (options.needBuffer) {
      result.Set("pixelBuffer", frame::CopyBuffer(env, pixels.data(), size_t{options.width} * options.height * 4));
    }
    return {result};
  }
};

// AnalyseSlice(layer, layerIndex, callback): scans the next layer of the print. `layer` is the
// RGBA pixel ArrayBuffer, or an object { solidBits } of bit planes (any other plane, such as
// candidateBits, is ignored: candidates mean nothing to the island rule).
Napi::Value AnalyseSlice(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 3, "Expected exactly 4 argument");
  const bool asBits = frame::IsBitPlaneLayer(info[0]);
  if (!asBits) frame::RequireTypes(info, {{Kind::kArrayBuffer, "0"}});
  frame::RequireTypesFrom(info, 1, {{Kind::kNumber, "1"}, {Kind::kFunction, "3"}});
  StackHandle stack = Stack(info.Env());
  const MinimaOptions options = stack->options();
  const uint16_t layerIndex = static_cast<uint16_t>(frame::ToUint32(info[1]));
  Block pixels, solidBits;
  if (asBits) {
    if (options.needBuffer) {
      frame::Fail(info.Env(), "needBuffer needs the layer as an ArrayBuffer of pixels, not as bit planes");
    }
    const std::string what = "a " + std::to_string(options.width) + " x " + std::to_string(options.height) + " layer";
    bool present = false;
    solidBits = frame::CopyBitPlane(info[0].As<Napi::Object>(), "solidBits",
                                    scan::BitPlaneBytes(options.width, options.height), what, false, present);
  } else {
    const uint64_t bytes = frame::PixelBytes(info.Env(), options.width, options.height, 4);
    const std::string what = std::to_string(options.width) + " x " + std::to_string(options.height) + " pixels";
    pixels = frame::CopyToBlock(frame::BytesAtLeast(info[0], bytes, what.c_str()), bytes);
  }
  return frame::Queue(
      info[2],
      AnalyseJob{std::move(stack), std::move(pixels), std::move(solidBits), asBits, layerIndex, options, 0, {}});
}

struct BitmapJob {
  GroupBitmapSource group;
  std::vector<uint8_t> bitmap;

  void Execute() { bitmap = MakeGroupBitmap(group); }
  std::vector<napi_value> Results(Napi::Env env) {
    return {frame::CopyBuffer(env, bitmap), frame::Number(env, group.box.width()),
            frame::Number(env, group.box.height())};
  }
};

// GroupToBitmap(layerIndex, groupId, callback): the group's box, 255 where the group lies.
Napi::Value GroupToBitmap(const Napi::CallbackInfo& info) {
  frame::RequireAtLeast(info, 3, "Expected exactly 3 argument");
  const uint32_t layerIndex = frame::ToUint32(info[0]) & 0xFFFFu;
  const uint32_t groupId = frame::ToUint32(info[1]);
  frame::RequireGroupCallback(info);
  GroupBitmapSource group;
  if (!Stack(info.Env())->FindGroupBitmap(layerIndex, groupId, group))
    frame::FailNoSuchGroup(info.Env(), layerIndex, groupId);
  return frame::Queue(info[2], BitmapJob{std::move(group), {}});
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return frame::ExportAnalysis<MinimaStack>(env, exports, {"AnalyseSlice", AnalyseSlice},
                                            {"InitAnalyseSlice", InitAnalyseSlice}, {"GroupToBitmap", GroupToBitmap});
}

}  // namespace
}  // namespace vatcore::minimascan

VATCORE_REGISTER_ADDON(vatcore::minimascan::Init)
