// SentConfig: the settings blocks as last sent successfully to one scanner. A block whose payload has not
// changed is not sent again; one remembered only once the scanner has it is tried again at the next chance
// when its send failed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv6 {

template <size_t kBlocks>
class SentConfig {
 public:
  // The variation points: payload(type) is what the block would carry now, as compared (a series may put
  // settings behind it that a change of must send the block again); send(type) sends the block, non-zero
  // when it went out. 1 when every changed block went out, else 0.
  template <class Payload, class Send>
  int SendChanged(std::span<const uint16_t, kBlocks> types, Payload payload, Send send) {
    int result = 1;
    for (size_t i = 0; i < kBlocks; ++i) {
      std::vector<uint8_t> now = payload(types[i]);
      if (sent_[i] && *sent_[i] == now) continue;
      if (send(types[i])) {
        sent_[i] = std::move(now);
      } else {
        result = 0;
      }
    }
    return result;
  }

 private:
  std::array<std::optional<std::vector<uint8_t>>, kBlocks> sent_;
};

}  // namespace qv6
