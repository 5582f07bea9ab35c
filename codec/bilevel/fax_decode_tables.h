// Lookup tables of the bilevel line decoders: run-length codes through two 512-entry
// levels (the next 9 bits, then for codes longer than 9 bits, which all begin with four
// zeros, the 9 bits that follow those zeros). The two-dimensional mode codes of ITU-T T.4
// table 4 are told apart by their leading zeros (fax_decode_2d.h).
#pragma once

#include <cstdint>

namespace codec {

enum FaxRunKind : uint8_t { kRunTerminating, kRunMakeUp, kRunLong, kRunInvalid };

struct FaxRunEntry {
  uint16_t run;    // pixels
  uint8_t length;  // code bits (the whole code, also when found in the second level)
  uint8_t kind;    // FaxRunKind
};

struct FaxRunTables {
  FaxRunEntry first[2][512];
  FaxRunEntry second[2][512];
};

namespace detail {
// Built when the library loads, so the look-ups in the line loops pay no call or guard.
extern const FaxRunTables kFaxRunTables;
}  // namespace detail

inline const FaxRunTables& faxRunTables() {
  return detail::kFaxRunTables;
}

}  // namespace codec
