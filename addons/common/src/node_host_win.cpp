// Windows only, compiled into every addon. The addons import Node-API from "node.exe" through a
// delay-load import library; the first call into Node-API asks the hook below for that module,
// and the hook answers with the executable of the process itself. So an addon works in any host
// that exports Node-API from its executable, whatever the executable is called (an Electron app
// or a renamed node.exe).
#if defined(_WIN32)

#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI DelayLoadHook(unsigned notify, PDelayLoadInfo info) {
  if (notify == dliNotePreLoadLibrary && info != nullptr && info->szDll != nullptr &&
      lstrcmpiA(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleW(nullptr));
  }
  return nullptr;
}

// An addon is never unloaded: a worker's exit would otherwise unmap the code that the block
// pool's trimming thread still runs. Pinning the module keeps it for the life of the process.
const bool kPinned = [] {
  HMODULE self = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCWSTR>(&DelayLoadHook), &self) != 0;
}();

}  // namespace

// Replaces the runtime's empty hook (the delay-load helper reads this variable; delayimp.h
// declares it extern "C").
PfnDliHook __pfnDliNotifyHook2 = DelayLoadHook;

#endif
