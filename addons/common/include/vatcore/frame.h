// The binding frame shared by the five addons: export tables, argument checks with their
// three message families, asynchronous workers on the runtime's worker pool, and result
// conversion. Only an addon's binding.cpp includes this header; the cores never see Node-API.
#pragma once

#include <napi.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "vatcore/block_pool.h"

namespace vatcore::frame {

// ---- Errors -------------------------------------------------------------------------------

// Throws a plain host Error (never a TypeError) carrying `message`.
[[noreturn]] inline void Fail(Napi::Env env, const std::string& message) { throw Napi::Error::New(env, message); }

// "Object need argument \"<key>\"".
inline std::string MissingKeyMessage(const char* key) { return std::string("Object need argument \"") + key + "\""; }

// ---- Argument checks ----------------------------------------------------------------------

enum class Kind { kArrayBuffer, kNumber, kBoolean, kFunction, kObject };

// One type test: the argument's expected kind and how the message names it. The message is
// "Expected an <word> as <position> argument", or "Expected an <word>" without a position.
// `word` defaults to the kind's own name; a few exports test one kind and name another.
struct Check {
  Kind kind;
  const char* position;
  const char* word = nullptr;
};

inline const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kArrayBuffer:
      return "ArrayBuffer";
    case Kind::kNumber:
      return "Number";
    case Kind::kBoolean:
      return "Boolean";
    case Kind::kFunction:
      return "Function";
    case Kind::kObject:
      return "Object";
  }
  return "";
}

inline std::string TypeMessage(const Check& check) {
  std::string message = std::string("Expected an ") + (check.word ? check.word : KindName(check.kind));
  if (check.position != nullptr) message += std::string(" as ") + check.position + " argument";
  return message;
}

inline bool HasKind(const Napi::Value& value, Kind kind) {
  switch (kind) {
    case Kind::kArrayBuffer:
      return value.IsArrayBuffer();
    case Kind::kNumber:
      return value.Type() == napi_number;
    case Kind::kBoolean:
      return value.Type() == napi_boolean;
    case Kind::kFunction:
      return value.Type() == napi_function;
    case Kind::kObject: {
      const napi_valuetype type = value.Type();
      return type == napi_object || type == napi_function;
    }
  }
  return false;
}

// At least `minimum` arguments; surplus arguments are ignored. The message is fixed text.
inline void RequireAtLeast(const Napi::CallbackInfo& info, size_t minimum, const char* message) {
  if (info.Length() < minimum) Fail(info.Env(), message);
}

// Exactly `count` arguments.
inline void RequireExactly(const Napi::CallbackInfo& info, size_t count, const char* message) {
  if (info.Length() != count) Fail(info.Env(), message);
}

// Type tests on arguments 0, 1, 2, ... in order, stopping at the first failure.
// RequireTypesFrom starts at argument `first`, so a shared list of leading checks and each
// export's own remaining ones can be tested one after the other.
template <typename Checks>
inline void RequireTypesFrom(const Napi::CallbackInfo& info, size_t first, const Checks& checks) {
  size_t index = first;
  for (const Check& check : checks) {
    if (!HasKind(info[index], check.kind)) Fail(info.Env(), TypeMessage(check));
    ++index;
  }
}
inline void RequireTypesFrom(const Napi::CallbackInfo& info, size_t first, std::initializer_list<Check> checks) {
  RequireTypesFrom<std::initializer_list<Check>>(info, first, checks);
}
inline void RequireTypes(const Napi::CallbackInfo& info, std::initializer_list<Check> checks) {
  RequireTypesFrom(info, 0, checks);
}

// Presence of every key of an options object, in test order, stopping at the first missing one.
inline void RequireKeys(const Napi::Object& options, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!options.Has(key)) Fail(options.Env(), MissingKeyMessage(key));
  }
}

// GroupToBitmap of both analysis addons: the callback is tested before anything is looked up
// (the exports test no types), and a layer or group the stack does not hold is refused.
inline void RequireGroupCallback(const Napi::CallbackInfo& info) {
  if (!HasKind(info[2], Kind::kFunction)) Fail(info.Env(), TypeMessage({Kind::kFunction, "2"}));
}
[[noreturn]] inline void FailNoSuchGroup(Napi::Env env, uint32_t layerIndex, uint32_t groupId) {
  Fail(env, "No group " + std::to_string(groupId) + " in analysed layer " + std::to_string(layerIndex));
}

// ---- Conversions --------------------------------------------------------------------------
// An untested argument of the wrong kind fails inside Node-API; node-addon-api turns that
// status into the host exception (a TypeError for the *-expected statuses).

inline uint32_t ToUint32(const Napi::Value& value) { return value.As<Napi::Number>().Uint32Value(); }
inline double ToDouble(const Napi::Value& value) { return value.As<Napi::Number>().DoubleValue(); }
inline bool ToBool(const Napi::Value& value) { return value.As<Napi::Boolean>().Value(); }

// width × height pixels of `bytesPerPixel` bytes, counted without overflow: dimensions whose
// byte count does not fit in 64 bits throw an Error naming them, before anything is read or
// queued (a wrapped product would let a short buffer pass the size check).
inline uint64_t PixelBytes(Napi::Env env, uint64_t width, uint64_t height, uint64_t bytesPerPixel) {
  uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(width, height, &pixels) || __builtin_mul_overflow(pixels, bytesPerPixel, &bytes)) {
    Fail(env, "Image of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels is too large: its size in bytes does not fit in 64 bits");
  }
  return bytes;
}

// The bytes of an ArrayBuffer, after checking that it holds at least `needed` bytes: a short
// buffer throws an Error naming both sizes, so nothing is ever read past its end.
inline const uint8_t* BytesAtLeast(const Napi::Value& value, uint64_t needed, const char* what) {
  Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
  const uint64_t length = buffer.ByteLength();
  if (length < needed) {
    Fail(value.Env(), std::string("ArrayBuffer too small: ") + what + " need " + std::to_string(needed) +
                          " bytes, the buffer holds " + std::to_string(length));
  }
  return static_cast<const uint8_t*>(buffer.Data());
}

// The bytes of an ArrayBuffer or of any view on one (a TypedArray, Buffer or DataView) in
// `data` and `length`, and true; false, with nothing set, for any other value. A detached
// buffer, or a view on one, has no bytes (length 0).
inline bool ViewBytes(const Napi::Value& value, const uint8_t*& data, uint64_t& length) {
  void* bytes = nullptr;
  size_t size = 0;
  if (value.IsArrayBuffer()) {
    Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
    bytes = buffer.Data();
    size = buffer.ByteLength();
  } else if (value.IsTypedArray()) {
    // The data pointer Node-API gives already includes the view's byte offset.
    size = value.As<Napi::TypedArray>().ByteLength();
    const napi_status status = napi_get_typedarray_info(value.Env(), value, nullptr, nullptr, &bytes, nullptr, nullptr);
    NAPI_THROW_IF_FAILED(value.Env(), status, false);
  } else if (value.IsDataView()) {
    const napi_status status = napi_get_dataview_info(value.Env(), value, &size, &bytes, nullptr, nullptr);
    NAPI_THROW_IF_FAILED(value.Env(), status, false);
  } else {
    return false;
  }
  data = static_cast<const uint8_t*>(bytes);
  length = bytes == nullptr ? 0 : size;
  return true;
}

// A pooled copy of the first `bytes` bytes of `source` (made on the host thread, so the
// caller may reuse its buffer as soon as the call returns).
inline Block CopyToBlock(const uint8_t* source, uint64_t bytes) {
  if (bytes > SIZE_MAX) throw std::bad_alloc();
  Block block = BlockPool::Shared().Acquire(static_cast<size_t>(bytes));
  if (bytes != 0) std::memcpy(block.data(), source, static_cast<size_t>(bytes));
  return block;
}

// ---- Results ------------------------------------------------------------------------------

inline Napi::Value CopyBuffer(Napi::Env env, const void* data, size_t bytes) {
  return Napi::Buffer<uint8_t>::Copy(env, static_cast<const uint8_t*>(data), bytes);
}
inline Napi::Value CopyBuffer(Napi::Env env, const GrowableBytes& bytes) {
  return CopyBuffer(env, bytes.data(), bytes.size());
}
template <typename T>
inline Napi::Value CopyBuffer(Napi::Env env, const std::vector<T>& elements) {
  return CopyBuffer(env, elements.data(), elements.size() * sizeof(T));
}

// A Buffer over the first `bytes` bytes of `block`, without copying them: the Buffer takes the
// block over and gives it back to its pool when the garbage collector frees the Buffer. (Where
// the runtime refuses buffers over outside memory, the bytes are copied and the block returned
// at once.) Result arrays of a layer's size are handed over this way: a fresh copy would cost
// more in new pages than the encoding itself. A block far larger than its contents (a large
// pooled block reused for a small result) is not kept alive for them: those bytes are copied.
inline Napi::Value BlockBuffer(Napi::Env env, Block&& block, size_t bytes) {
  if (bytes == 0) return Napi::Buffer<uint8_t>::New(env, 0);
  if (block.capacity() - bytes > bytes + (size_t{64} << 10)) {
    Napi::Value copy = CopyBuffer(env, block.data(), bytes);
    block.Reset();
    return copy;
  }
  auto* owned = new Block(std::move(block));
  try {
    return Napi::Buffer<uint8_t>::NewOrCopy(
        env, owned->data(), bytes, [](Napi::Env, uint8_t*, Block* hint) { delete hint; }, owned);
  } catch (...) {
    delete owned;
    throw;
  }
}
inline Napi::Value BlockBuffer(Napi::Env env, GrowableBytes&& bytes) {
  const size_t size = bytes.size();
  return BlockBuffer(env, bytes.Release(), size);
}

inline Napi::Value Number(Napi::Env env, double value) { return Napi::Number::New(env, value); }

// ---- Workers ------------------------------------------------------------------------------

// A Job is plain data plus two steps:
//   void Execute();                                        // worker-pool thread, no Node-API
//   std::vector<napi_value> Results(Napi::Env env);        // host thread, positional results
// Standard exceptions thrown by Execute reach the callback as one Error carrying what().
// A job may add a third step, void Finish(), run on the host thread after Results (or after a
// failure) and just before the callback: a job that holds its owner busy lets go of it there,
// so that the callback may use the owner again.
// A callback that throws is re-thrown into the host (uncaught); the worker is deleted anyway.
template <typename Job>
class JobWorker final : public Napi::AsyncWorker {
 public:
  JobWorker(const Napi::Function& callback, Job&& job) : Napi::AsyncWorker(callback), job_(std::move(job)) {}

 protected:
  void Execute() override { job_.Execute(); }

  void OnOK() override {
    Napi::Env env = Env();
    std::vector<napi_value> results = job_.Results(env);
    Finish();
    Napi::HandleScope scope(env);
    // `this` is undefined; the first argument is the first result (no error-first slot).
    Callback().Call(results);
  }

  void OnError(const Napi::Error& e) override {
    Finish();
    Napi::AsyncWorker::OnError(e);
  }

 private:
  void Finish() {
    if constexpr (requires(Job & job) { job.Finish(); }) job_.Finish();
  }

  Job job_;
};

// Creates the worker for `job` and queues it on the runtime's worker pool.
template <typename Job>
inline Napi::Value Queue(const Napi::Value& callback, Job&& job) {
  auto* worker = new JobWorker<Job>(callback.As<Napi::Function>(), std::move(job));
  try {
    worker->Queue();
  } catch (...) {
    delete worker;
    throw;
  }
  return callback.Env().Undefined();
}

// ---- Export table -------------------------------------------------------------------------

struct Export {
  const char* name;
  Napi::Value (*function)(const Napi::CallbackInfo&);
};

// Sets one unnamed native function per row on `exports`, in table order.
inline Napi::Object ExportAll(Napi::Env env, Napi::Object exports, std::initializer_list<Export> table) {
  for (const Export& row : table) exports.Set(row.name, Napi::Function::New(env, row.function));
  return exports;
}

}  // namespace vatcore::frame

// Registers `init` (Napi::Object(Napi::Env, Napi::Object), in any namespace) as the module's
// init under the module name "addon". Each binding.cpp ends with it.
#define VATCORE_REGISTER_ADDON(init)                                                                           \
  static Napi::Object VatcoreRegisterAddon(Napi::Env env, Napi::Object exports) { return init(env, exports); } \
  NODE_API_MODULE(addon, VatcoreRegisterAddon)
