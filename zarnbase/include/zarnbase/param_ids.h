// The parameter ids by name, numeric and string alike (they share one range of ids), generated from the
// catalogue list. Code outside the catalogue reads and writes parameters by these names; the calls keep
// their int ids, so the names convert to int where they are passed.
#pragma once

#include <cstdint>

namespace zarn::param {

enum Id : int32_t {
#define ZARN_PARAM(id, name, ...) name = id,
#define ZARN_STRING_PARAM(id, name, ...) name = id,
#define ZARN_PARAM_ALIAS(id, name, target) name = id,
#define ZARN_PARAM_ACTION(id, name) name = id,
#include "zarnbase/param_catalogue.def"
};

}  // namespace zarn::param
