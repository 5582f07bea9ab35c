// The window system the demonstration's windows and boxes live in.
#pragma once

#include "ui/window_system.h"

namespace demo {

inline platform::ui::WindowSystem& Ws() {
  return *platform::ui::WindowSystem::Current();
}

}  // namespace demo
