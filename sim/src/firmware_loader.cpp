// The simulated controller's boot loader, loader and firmware stages.
#include "sim/firmware_loader.h"

#include <algorithm>
#include <string_view>

#include "sim/later_series_device.h"

namespace sim {
namespace {

// The number of bytes from the start of the maker text that are searched for the version marker.
constexpr size_t kVersionWindow = 100;

// Returns the first place at or after from where text lies entirely before end, with end clamped
// to the memory size. When the text cannot fit the result is npos; for example, end 10 with a
// four-byte text from 7 fails because 7 is greater than 6.
size_t Find(const std::vector<uint8_t>& memory, std::string_view text, size_t from, size_t end) {
  end = std::min(end, memory.size());
  if (text.size() > end || from > end - text.size()) return std::string::npos;
  for (size_t at = from; at + text.size() <= end; ++at) {
    if (std::equal(text.begin(), text.end(), memory.begin() + static_cast<std::ptrdiff_t>(at))) return at;
  }
  return std::string::npos;
}

// Reads up to a NUL byte or the end of memory, so text without a terminator stops at the end of
// the buffer.
std::string TextAt(const std::vector<uint8_t>& memory, size_t at) {
  std::string text;
  while (at < memory.size() && memory[at] != 0) text.push_back(static_cast<char>(memory[at++]));
  return text;
}

}  // namespace

// Writes to any address other than the CPU reset are buffered per address, with a later write to
// the same address replacing the earlier one. A non-zero first byte at the reset address holds the
// CPU, and only a change from held to running counts as a release.
std::optional<FirmwareLoader::Stage> FirmwareLoader::OnMemoryWrite(uint16_t address,
                                                                   std::span<const uint8_t> data) {
  if (address != LaterSeriesDevice::kCpuResetAddress) {
    pending_[address].assign(data.begin(), data.end());
    return std::nullopt;
  }
  if (data.empty()) return std::nullopt;
  bool hold = data[0] != 0;
  bool released = inReset_ && !hold;
  inReset_ = hold;
  if (!released) return std::nullopt;
  // A release with buffered records advances the stage: from the loader stage the records become
  // the firmware image and the download count grows; from any other stage the loader starts. A
  // release with nothing buffered keeps the current stage but still reports it.
  if (!pending_.empty()) {
    if (stage_ == Stage::kLoader) {
      firmware_ = std::move(pending_);
      stage_ = Stage::kFirmware;
      ++firmwareDownloads_;
    } else {
      // The loader's records are not kept: nothing reads them once it runs.
      stage_ = Stage::kLoader;
    }
    pending_.clear();
  }
  return stage_;
}

// Lays the image out from its lowest address into a zero-filled buffer; for example, 4 bytes at
// 0x100 and 2 at 0x200 give 0x102 bytes. "VEK Corp" is searched for first and then "KWL ". The
// version is the text after a "Rev. " found within kVersionWindow bytes of the maker text; it
// stays empty when no marker is found.
std::optional<FirmwareLoader::RunningTexts> FirmwareLoader::TextsOf(
    const std::map<uint16_t, std::vector<uint8_t>>& image) {
  if (image.empty()) return std::nullopt;
  size_t low = image.begin()->first;
  size_t high = low;
  for (const auto& [address, bytes] : image) high = std::max(high, address + bytes.size());
  std::vector<uint8_t> memory(high - low, 0);
  for (const auto& [address, bytes] : image) {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + static_cast<std::ptrdiff_t>(address - low));
  }
  size_t maker = Find(memory, "VEK Corp", 0, memory.size());
  if (maker == std::string::npos) maker = Find(memory, "KWL ", 0, memory.size());
  if (maker == std::string::npos) return std::nullopt;
  RunningTexts texts;
  texts.manufacturer = TextAt(memory, maker);
  size_t rev = Find(memory, "Rev. ", maker, maker + kVersionWindow);
  if (rev != std::string::npos) texts.version = TextAt(memory, rev + 5);
  return texts;
}

}  // namespace sim
