// A small addon that exercises the frame's paths the real addons reach only on rare failures
// (an exception inside Execute, options objects, conversions of untested arguments).
#include <stdexcept>
#include <string>

#include "vatcore/frame.h"

namespace {

using vatcore::frame::Check;
using vatcore::frame::Kind;

struct FailingJob {
  std::string message;
  void Execute() { throw std::runtime_error(message); }
  std::vector<napi_value> Results(Napi::Env) { return {}; }
};

// Fail(message, callback): Execute throws a standard exception carrying `message`.
Napi::Value Fail(const Napi::CallbackInfo& info) {
  vatcore::frame::RequireAtLeast(info, 2, "Expected exactly 2 argument");
  if (!vatcore::frame::HasKind(info[1], Kind::kFunction))
    vatcore::frame::Fail(info.Env(), "Expected an Function as 1 argument");
  return vatcore::frame::Queue(info[1], FailingJob{info[0].ToString().Utf8Value()});
}

struct SumJob {
  double a, b, sum = 0;
  void Execute() { sum = a + b; }
  std::vector<napi_value> Results(Napi::Env env) {
    return {vatcore::frame::Number(env, sum), vatcore::frame::Number(env, a)};
  }
};

// Sum({a, b}, callback): keys tested in order a, b; read as unsigned 32-bit numbers.
Napi::Value Sum(const Napi::CallbackInfo& info) {
  vatcore::frame::RequireAtLeast(info, 2, "Expected exactly 2 argument");
  vatcore::frame::RequireTypes(info, {{Kind::kObject, "0"}, {Kind::kFunction, "1"}});
  Napi::Object options = info[0].As<Napi::Object>();
  vatcore::frame::RequireKeys(options, {"a", "b"});
  const double b = vatcore::frame::ToUint32(options.Get("b"));
  const double a = vatcore::frame::ToUint32(options.Get("a"));
  return vatcore::frame::Queue(info[1], SumJob{a, b});
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  return vatcore::frame::ExportAll(env, exports, {{"Fail", Fail}, {"Sum", Sum}});
}

}  // namespace

NODE_API_MODULE(addon, Init)
