// Status-word bits and the section reply size that several of the first-series template's sources share
// (private to this folder).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv6 {

inline constexpr size_t kSectionBuffer = 1024;
inline constexpr uint16_t kW3FrontRead = 0x1;
inline constexpr uint16_t kW3RearRead = 0x2;
inline constexpr uint16_t kW3ImagesReady = 0x4;
inline constexpr uint16_t kSamplesReady = 2;

}  // namespace qv6
