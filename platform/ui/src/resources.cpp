// The registry of resource modules: handles are indexes + 1, never reused.
#include "ui/resources.h"

#include <deque>
#include <mutex>

#include "platform/text.h"

namespace platform::ui {
namespace {

// Guards g_modules during registration and lookup. Pointers handed out are used after the lock is
// released, which relies on the deque's stable references.
std::mutex g_mutex;
std::deque<ResourceModule> g_modules;  // a deque keeps references stable as modules are added

// Handle n maps to g_modules[n-1]. Null, or any value above the count, gives null.
const ResourceModule* Module(HINSTANCE h) {
  const auto index = reinterpret_cast<uintptr_t>(h);
  std::lock_guard lock(g_mutex);
  return index >= 1 && index <= g_modules.size() ? &g_modules[index - 1] : nullptr;
}

// The name is compared without regard to case; if names repeat, the first entry wins.
template <class T>
const T* ByName(const std::vector<T>& list, std::string_view name) {
  for (const T& t : list)
    if (platform::EqualNoCase(t.name, name)) return &t;
  return nullptr;
}

}  // namespace

HINSTANCE RegisterResourceModule(ResourceModule module) {
  std::lock_guard lock(g_mutex);
  g_modules.push_back(std::move(module));
  // The handle is the new count, so the first module is 1 and a null handle never names a module.
  return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(g_modules.size()));
}

const DialogTemplate* FindDialog(HINSTANCE module, std::string_view name) {
  const ResourceModule* m = Module(module);
  return m ? ByName(m->dialogs, name) : nullptr;
}
const MenuTemplate* FindMenu(HINSTANCE module, std::string_view name) {
  const ResourceModule* m = Module(module);
  return m ? ByName(m->menus, name) : nullptr;
}
const AcceleratorTable* FindAccelerators(HINSTANCE module, std::string_view name) {
  const ResourceModule* m = Module(module);
  return m ? ByName(m->accelerators, name) : nullptr;
}

}  // namespace platform::ui
