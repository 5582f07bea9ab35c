// The information boxes and beeps of the API and its back-ends, shown by the front end's hooks.
#include <atomic>
#include <cstdint>

#include "zarn/lifecycle.h"

namespace zarn {
namespace {

std::atomic<InfoBoxHook> g_infoBox{nullptr};
std::atomic<MessageBeepHook> g_beep{nullptr};

}  // namespace

void SetInfoBoxHook(InfoBoxHook hook) {
  g_infoBox.store(hook);
}
void ShowInfoBox(const char* caption, const char* text) {
  if (InfoBoxHook hook = g_infoBox.load()) hook(caption, text);
}
void SetMessageBeepHook(MessageBeepHook hook) {
  g_beep.store(hook);
}
void ApiMessageBeep(uint32_t type) {
  if (MessageBeepHook hook = g_beep.load()) hook(type);
}

}  // namespace zarn
