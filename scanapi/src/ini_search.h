// The search for the API INI file at start.
#pragma once

#include <cstddef>
#include <string>

namespace zarn {

// The longest INI file path the API takes.
inline constexpr size_t kIniPathMax = 255;

// The given path, then "zarnscan.ini" in the Windows folder, in the current folder, and bare: the first
// that opens replaces `path`. False when none does.
bool FindIniFile(std::string& path);

}  // namespace zarn
