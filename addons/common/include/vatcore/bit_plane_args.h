// The bit-plane form of a layer argument, shared by the bindings of the analysis addons: a plain
// object such as { solidBits, candidateBits } in place of the pixel ArrayBuffer, each plane an
// ArrayBuffer or any view of one (TypedArray, Buffer, DataView). The checks, their messages and
// the copies made on the host thread live here; the planes' layout is scan/bit_plane.h's.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>

#include "vatcore/block_pool.h"
#include "vatcore/frame.h"

namespace vatcore::frame {

// Whether a layer argument is given in the bit-plane form: an object, neither an ArrayBuffer, a
// view of one, an array nor a function, that has a "solidBits" property. Everything else keeps
// the word form's checks (and its "Expected an ArrayBuffer" message).
inline bool IsBitPlaneLayer(const Napi::Value& value) {
  return value.Type() == napi_object && !value.IsArrayBuffer() && !value.IsTypedArray() && !value.IsDataView() &&
         !value.IsArray() && value.As<Napi::Object>().Has("solidBits");
}

// A pooled copy of the first `needed` bytes of the plane `key` of `layer`, made before the call
// returns (the caller may reuse its planes at once). `what` names the layer ("a 32 x 16 layer").
// Refuses, with a plain Error naming the property: a missing (or undefined) plane unless
// `optional` ("Object need argument \"<key>\""); a value that is no ArrayBuffer or view; a plane
// shorter than `needed` bytes (naming both sizes). An optional plane that is missing, undefined
// or null gives an empty block and sets `present` false.
inline Block CopyBitPlane(const Napi::Object& layer, const char* key, uint64_t needed, const std::string& what,
                          bool optional, bool& present) {
  const Napi::Env env = layer.Env();
  const Napi::Value value = layer.Get(key);
  present = false;
  if (value.IsUndefined() || (optional && value.IsNull())) {
    if (!optional) Fail(env, MissingKeyMessage(key));
    return Block();
  }
  const uint8_t* data = nullptr;
  uint64_t length = 0;
  if (!ViewBytes(value, data, length)) {
    Fail(env, std::string("Expected an ArrayBuffer or TypedArray as \"") + key + "\" of 0 argument");
  }
  if (length < needed) {
    Fail(env, std::string("Bit plane too small: \"") + key + "\" of " + what + " need " + std::to_string(needed) +
                  " bytes, it holds " + std::to_string(length));
  }
  present = true;
  return CopyToBlock(data, needed);
}

}  // namespace vatcore::frame
