// What the two analysis addons (supportscan, minimascan) share in their bindings: one layer
// stack per instance of the module (the main thread and each worker thread has its own, so
// analyses in different threads never meet), CleanPointer, and the export table.
#pragma once

#include <napi.h>

#include <memory>

#include "vatcore/block_pool.h"
#include "vatcore/frame.h"

namespace vatcore::frame {

// A queued analysis holds the stack too: it outlives the instance if the thread ends while the
// analysis runs.
template <typename Stack>
using StackHandle = std::shared_ptr<Stack>;

template <typename Stack>
StackHandle<Stack>& InstanceStack(Napi::Env env) {
  return *env.GetInstanceData<StackHandle<Stack>>();
}

// CleanPointer(): frees every analysed layer (waiting for a running analysis), then gives the
// memory it leaves cached back to the system; arguments are ignored.
template <typename Stack>
Napi::Value CleanStack(const Napi::CallbackInfo& info) {
  InstanceStack<Stack>(info.Env())->Clean();
  BlockPool::Shared().Trim();
  return info.Env().Undefined();
}

// Gives this instance its stack and exports AnalyseSlice, InitAnalyseSlice, GroupToBitmap and
// CleanPointer, in this order.
template <typename Stack>
Napi::Object ExportAnalysis(Napi::Env env, Napi::Object exports, Export analyse, Export init, Export bitmap) {
  env.SetInstanceData(new StackHandle<Stack>(std::make_shared<Stack>()));
  return ExportAll(env, exports, {analyse, init, bitmap, {"CleanPointer", CleanStack<Stack>}});
}

}  // namespace vatcore::frame
