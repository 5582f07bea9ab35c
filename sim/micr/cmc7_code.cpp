// The fifteen CMC-7 symbols.
#include "sim/micr/cmc7_code.h"

namespace sim::micr {

namespace {
// L marks a long gap and S a short one. Each symbol below has exactly two L entries, and the
// fifteen symbols use every one of the fifteen possible pairs of long gaps once, so a gap pattern
// names exactly one symbol.
constexpr bool L = true;
constexpr bool S = false;
constexpr Cmc7Symbol kSymbols[] = {
    {'0', {S, S, L, L, S, S}}, {'1', {L, S, S, S, L, S}}, {'2', {S, L, L, S, S, S}},
    {'3', {L, S, L, S, S, S}}, {'4', {L, S, S, L, S, S}}, {'5', {S, S, S, L, L, S}},
    {'6', {S, S, L, S, L, S}}, {'7', {L, L, S, S, S, S}}, {'8', {S, L, S, S, L, S}},
    {'9', {S, L, S, L, S, S}}, {':', {L, S, S, S, S, L}}, {';', {S, L, S, S, S, L}},
    {'<', {S, S, L, S, S, L}}, {'=', {S, S, S, L, S, L}}, {'>', {S, S, S, S, L, L}},
};
}  // namespace

std::span<const Cmc7Symbol> Cmc7Symbols() {
  return kSymbols;
}

// Linear search over the table; a space or any other character not in it gives nullptr, which the
// drawing and trace code treat as an empty position.
const Cmc7Symbol* FindCmc7Symbol(char symbol) {
  for (const Cmc7Symbol& s : kSymbols) {
    if (s.symbol == symbol) return &s;
  }
  return nullptr;
}

}  // namespace sim::micr
