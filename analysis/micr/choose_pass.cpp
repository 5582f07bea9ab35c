// Choosing between two passes of the magnetic reader: either line whole when it is clearly the better, or a
// merge that fills each line's rejects from the other and, at the first real difference, keeps the rest of
// the first line or takes the amount field of the second.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/micr/combine.h"
#include "analysis/micr/combine_log.h"
#include "analysis/micr/line_text.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace analysis::micr {
namespace {

struct LineCount {
  int valid = 0;
  int rejects = 0;
  bool amount = false;
};

// valid counts characters that are neither blank nor reject. amount is set by a ';' followed by
// exactly 8 or 10 digits and another ';', as in ";0000012345;".
LineCount CountLine(std::string_view s) {
  LineCount c;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '@') {
      ++c.rejects;
    } else if (s[i] != ' ') {
      ++c.valid;
    }
    if (s[i] == ';') {
      size_t d = i + 1;
      while (d < s.size() && s[d] >= '0' && s[d] <= '9') ++d;
      if ((d - i - 1 == 8 || d - i - 1 == 10) && d < s.size() && s[d] == ';') c.amount = true;
    }
  }
  return c;
}

}  // namespace

// Returns 0 with the first line, 1 with the second and 2 with a merge. result must hold 80 bytes
// and is zeroed first. Each input is read to at most 79 characters, and a null input counts as
// empty.
int funcChooseMICRPass(const char* first, const char* second, char* result) {
  constexpr size_t kRoom = 80;
  if (result == nullptr) return 0;
  std::memset(result, 0, kRoom);
  const std::string_view a = first != nullptr ? std::string_view(first, strnlen(first, kRoom - 1)) : "";
  const std::string_view s = second != nullptr ? std::string_view(second, strnlen(second, kRoom - 1)) : "";
  const bool log = VerifyLogOn(CurrentServices().funcTableGetParam(zarn::param::kOcrMicrVerifyLog));
  if (log) {
    LocalLog("%.*s", static_cast<int>(a.size()), a.data());
    LocalLog("%.*s", static_cast<int>(s.size()), s.data());
  }
  const LineCount c1 = CountLine(a), c2 = CountLine(s);
  if (log) {
    LocalLog("iValid1 %d, iError1 %d, Amount1 %d, iValid2 %d, iError2 %d, Amount2 %d", c1.valid, c1.rejects,
             c1.amount ? 1 : 0, c2.valid, c2.rejects, c2.amount ? 1 : 0);
  }
  // The first line wins when it has no rejects, at least as many valid characters, and keeps any
  // amount field the second has. It also wins whenever the second has 4 or more rejects.
  if ((c1.rejects == 0 && c2.valid <= c1.valid && (c1.amount || !c2.amount)) || c2.rejects >= 4) {
    StoreLine(result, kRoom, a);
    if (log) LocalLog("Defaulting to First Pass MICR");
    return 0;
  }
  const bool amountOk = c2.amount || !c1.amount;
  // The second line wins when it is clean and at least as full, or when it has at most 2 rejects
  // and 10 more valid characters. In both cases it must not lose the first line's amount field.
  if ((c2.rejects == 0 && c2.valid >= c1.valid && amountOk) ||
      (c2.rejects < 3 && c2.valid >= c1.valid + 10 && amountOk)) {
    StoreLine(result, kRoom, s);
    if (log) LocalLog("Defaulting to Second Pass MICR");
    return 1;
  }
  BoundedLine r(kRoom - 1);
  const size_t firstSemi = s.find(';');
  size_t i = 0, j = 0;
  // The next character agrees, and so does the one after it, unless the first line ends there.
  auto nextAgree = [&] {
    return At(a, static_cast<int64_t>(i) + 1) == At(s, static_cast<int64_t>(j) + 1) &&
           (At(a, static_cast<int64_t>(i) + 2) == At(s, static_cast<int64_t>(j) + 2) || i + 2 >= a.size());
  };
  // Blanks of the first line are kept and those of the second are skipped. A reject on either side
  // takes the other line's character when nextAgree holds.
  while (i < a.size() || j < s.size()) {
    const Ch x = At(a, static_cast<int64_t>(i)), y = At(s, static_cast<int64_t>(j));
    if (x == y) {
      r.push(x);
      ++i, ++j;
    } else if (x == ' ') {
      r.push(' ');
      ++i;
    } else if (y == ' ') {
      ++j;
    } else if (x == '@' && !y.none() && nextAgree()) {
      r.push(y);
      ++i, ++j;
    } else if (y == '@' && !x.none() && nextAgree()) {
      r.push(x);
      ++i, ++j;
    } else {
      // At the first real difference, if only the second line has an amount field and j has
      // reached it, the merged text from its first ';' is replaced by the second line from its
      // first ';'. If there is no ';' yet and the first line is used up, a blank and that tail are
      // appended. In every other case the rest of the first line is appended.
      if (c2.amount && !c1.amount && firstSemi != std::string_view::npos && j >= firstSemi) {
        const size_t passed = r.str().find(';');
        if (passed != std::string::npos) {
          r.str().resize(passed);
          for (char ch : s.substr(firstSemi)) r.push(ch);
        } else if (i >= a.size()) {
          r.push(' ');
          for (char ch : s.substr(firstSemi)) r.push(ch);
        }
      } else {
        for (char ch : a.substr(std::min(i, a.size()))) r.push(ch);
      }
      break;
    }
  }
  StoreLine(result, kRoom, r.str());
  if (log) LocalLog("%s", r.str().c_str());
  return 2;
}

}  // namespace analysis::micr
