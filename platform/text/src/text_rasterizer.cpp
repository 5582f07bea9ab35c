// Backend choice and the face substitution table.
#include "text/text_rasterizer.h"

#include <array>
#include <atomic>
#include <utility>

#include "platform/text.h"

namespace platform::text {
namespace {
// Process-wide and atomic, so any thread may set or read it; it starts as FreeType.
std::atomic<TextBackend> g_backend{TextBackend::FreeType};

// Windows faces and the installed families with the same advance widths.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kSubstitutes = {{
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"MS Sans Serif", "Liberation Sans"},
    {"MS Shell Dlg", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
}};
}  // namespace

void SetTextBackend(TextBackend backend) {
  g_backend.store(backend);
}
TextBackend CurrentTextBackend() {
  return g_backend.load();
}

// Matching ignores case, so "arial" maps too, and a face not in the table is returned unchanged.
std::string SubstituteFace(std::string_view face) {
  for (const auto& [windows, installed] : kSubstitutes)
    if (platform::EqualNoCase(face, windows)) return std::string(installed);
  return std::string(face);
}

// When FreeType gives null, the bitmap font is used instead, so the result is never null.
std::unique_ptr<TextRasterizer> CreateTextRasterizer(const FontSpec& spec) {
  if (CurrentTextBackend() == TextBackend::FreeType) {
    if (auto r = CreateFreeTypeRasterizer(spec)) return r;
  }
  return CreateBitmapRasterizer(spec);
}

}  // namespace platform::text
