// The catalogue entries, generated from the catalogue list.
#include "param_catalogue.h"

#include <iterator>

#include "zarn/params.h"

namespace zarn::catalogue {
namespace {

// clang-format off
#define A(k) IniKey{'A', k}
#define S(k) IniKey{'S', k}
#define L(k) IniKey{'L', k}
#define Q(k) IniKey{'Q', k}
#define V(k) IniKey{'V', k}
// clang-format on
#define ZARN_PARAM(id, name, section, key, flag, prev, dflt, written, ...) \
  Entry{id, section, key, flag, prev, dflt, written, {{__VA_ARGS__}}},
// The catalogue list is included once for each table, each time with a different row macro. The A
// to V wrappers tag each key with the section letter that SectionName turns back into a name.
constexpr Entry kEntries[] = {
#include "zarnbase/param_catalogue.def"
};
#undef A
#undef S
#undef L
#undef Q
#undef V

#define ZARN_STRING_PARAM(id, name, section, key, defaultValue, value) \
  StringEntry{id, section, key, defaultValue, value},
constexpr StringEntry kStringEntries[] = {
#include "zarnbase/param_catalogue.def"
};

}  // namespace

std::span<const Entry> Entries() {
  return kEntries;
}
std::span<const StringEntry> StringEntries() {
  return kStringEntries;
}

// The tables the API builds from the catalogue hold exactly its rows.
static_assert(std::size(kEntries) == kParamRecords);
// Adding or removing a row in the list without changing kParamRecords or kStringParamRecords stops
// the build at these checks.
static_assert(std::size(kStringEntries) == kStringParamRecords);

// An id the list names as an alias maps to its target in one step, without following chains. Every
// other id maps to itself.
int AliasTarget(int id) {
  switch (id) {
#define ZARN_PARAM_ALIAS(id, name, target) \
  case id:                                 \
    return target;
#include "zarnbase/param_catalogue.def"
    default:
      return id;
  }
}

// Scans the rows linearly in list order and returns the first with this id, or null when none
// matches. Aliases are not followed here.
const Entry* Find(uint32_t id) {
  for (const Entry& e : kEntries) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

// Any letter other than these five gives no section name.
const char* SectionName(char letter) {
  switch (letter) {
    case 'A':
      return "ACQ. SETUP";
    case 'S':
      return "Setup";
    case 'L':
      return "DOUBLE LIGHT SOURCE";
    case 'Q':
      return "QV600 CONFIG";
    case 'V':
      return "VEKSCAN";
    default:
      return "";
  }
}

// Only these three ids have a non-zero load value; every other id loads as 0.
int LoadValue(uint32_t id) {
  switch (id) {
    case param::kMicrFont:
      return 1;
    case param::kEdgeMicrSetting:
      return -1;
    case param::kCheckPrintCartridge:
      return 1;
    default:
      return 0;
  }
}

}  // namespace zarn::catalogue
