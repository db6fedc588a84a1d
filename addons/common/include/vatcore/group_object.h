// The group object both analysis addons hand the host, one per group of a layer:
// { numPixel, supportedPixel, supports, xMin, yMin, xMax, yMax } in this property order.
#pragma once

#include <napi.h>

#include "scan/layer_scan.h"
#include "vatcore/frame.h"

namespace vatcore::frame {

inline Napi::Object GroupObject(Napi::Env env, const scan::GroupMeasure& measure, Napi::Array supports) {
  Napi::Object group = Napi::Object::New(env);
  group.Set("numPixel", Number(env, measure.numPixel));
  group.Set("supportedPixel", Number(env, measure.supportedPixel));
  group.Set("supports", supports);
  group.Set("xMin", Number(env, measure.box.xMin));
  group.Set("yMin", Number(env, measure.box.yMin));
  group.Set("xMax", Number(env, measure.box.xMax));
  group.Set("yMax", Number(env, measure.box.yMax));
  return group;
}

}  // namespace vatcore::frame
