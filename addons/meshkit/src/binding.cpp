// meshkit: the convex hull of a point cloud, the welding of a triangle soup's vertices and
// one overall direction of a triangle list. Each export borrows the caller's ArrayBuffer of
// 32-bit floats (no copy) and holds a reference to it until its worker is deleted, so the
// garbage collector cannot free the memory while the worker reads it.
#include <iostream>

#include "global_normal.h"
#include "hull_of_points.h"
#include "vatcore/frame.h"
#include "vertex_weld.h"

namespace vatcore::meshkit {
namespace {

// The caller's floats, read in place on the worker thread. The reference keeps the
// ArrayBuffer alive; it is made and, when the worker is deleted, released on the host thread.
struct Borrowed {
  Napi::Reference<Napi::ArrayBuffer> keepAlive;
  FloatInput floats;

  static Borrowed Of(const Napi::Value& value) {
    Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
    return {Napi::Persistent(buffer), FloatInput::FromBytes(buffer.Data(), buffer.ByteLength())};
  }
};

// Two arguments exactly: an ArrayBuffer and the callback.
void CheckArguments(const Napi::CallbackInfo& info) {
  frame::RequireExactly(info, 2, "Expected exactly two argument");
  frame::RequireTypes(info, {{frame::Kind::kArrayBuffer, nullptr}, {frame::Kind::kFunction, "sixth"}});
}

struct GlobalNormalJob {
  Borrowed input;
  Direction result;

  void Execute() { result = meshkit::GlobalNormal(input.floats); }  // the core, not the export below
  std::vector<napi_value> Results(Napi::Env env) {
    Napi::Object object = Napi::Object::New(env);
    object.Set("x", frame::Number(env, result.x));
    object.Set("y", frame::Number(env, result.y));
    object.Set("z", frame::Number(env, result.z));
    return {object};
  }
};

struct QuickHullJob {
  Borrowed input;
  ConvexHull hull;

  void Execute() { hull = HullOfPoints(input.floats, std::cout, std::cerr); }
  std::vector<napi_value> Results(Napi::Env env) {
    const std::vector<uint32_t>& indices = hull.indexBuffer();
    WriteIndexBufferLine(std::cout, indices.size());
    std::span<const Vec3> vertices = hull.vertexBuffer();
    return {frame::CopyBuffer(env, indices), frame::CopyBuffer(env, vertices.data(), vertices.size_bytes())};
  }
};

struct IndexUniJob {
  Borrowed input;
  WeldResult weld;

  void Execute() { weld = WeldVertices(input.floats); }
  std::vector<napi_value> Results(Napi::Env env) {
    Napi::Value biggestIndex = frame::Number(env, static_cast<double>(weld.biggestIndex));
    Napi::Value uniqVertexCount = frame::Number(env, static_cast<double>(weld.uniqVertexCount));
    Napi::Object object = Napi::Object::New(env);
    // The Buffer takes the index block over: a copy into fresh memory would cost as much as
    // the welding.
    object.Set("indices", frame::BlockBuffer(env, std::move(weld.indices), static_cast<size_t>(weld.vertexCount) * 4));
    object.Set("biggestIndex", biggestIndex);
    object.Set("uniqVertexCount", uniqVertexCount);
    return {object};
  }
};

// GlobalNormal(floats, callback): callback({x, y, z}).
Napi::Value GlobalNormal(const Napi::CallbackInfo& info) {
  CheckArguments(info);
  return frame::Queue(info[1], GlobalNormalJob{Borrowed::Of(info[0]), {}});
}

// QuickHull(points, callback): callback(indexBuffer, vertexBuffer).
Napi::Value QuickHull(const Napi::CallbackInfo& info) {
  CheckArguments(info);
  return frame::Queue(info[1], QuickHullJob{Borrowed::Of(info[0]), {}});
}

// IndexUni(vertices, callback): callback({indices, biggestIndex, uniqVertexCount}).
Napi::Value IndexUni(const Napi::CallbackInfo& info) {
  CheckArguments(info);
  return frame::Queue(info[1], IndexUniJob{Borrowed::Of(info[0]), {}});
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return frame::ExportAll(env, exports,
                          {{"GlobalNormal", GlobalNormal}, {"QuickHull", QuickHull}, {"IndexUni", IndexUni}});
}

}  // namespace
}  // namespace vatcore::meshkit

VATCORE_REGISTER_ADDON(vatcore::meshkit::Init)
