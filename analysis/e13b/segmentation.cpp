// Character boxes of the code line: probing the band for ink, growing a box from it, looking for missed
// characters beside the known ones, and tidying the list (confident boxes only, overlaps merged, boxes
// off the line dropped). Distances are working pixels at about 200 dpi.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "analysis/e13b/e13b_reader_state.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace analysis::e13b {
namespace {

// Accepts 190..210 or 290..310 dpi; at any other resolution no boxes are found.
bool NearResolution(int32_t r) {
  return std::abs(r - 200) <= 10 || std::abs(r - 300) <= 10;
}

// The first ink pixel of row y in columns x0..x1, or x1 + 1.
int32_t FirstInkInRow(int32_t y, int32_t x0, int32_t x1) {
  for (int32_t x = x0; x <= x1; ++x) {
    if (Ink(x, y)) return x;
  }
  return x1 + 1;
}
int32_t FirstInkInColumn(int32_t x, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y <= y1; ++y) {
    if (Ink(x, y)) return y;
  }
  return y1 + 1;
}

// Writes past the counted boxes without changing the count; false at kMaxBoxes stops the caller's
// search.
bool Append(const OCRCharBox& box, int32_t index) {
  if (index >= kMaxBoxes) return false;
  OCRBoxTable.boxes[static_cast<size_t>(index)] = box;
  return true;
}

// The side window's count and ink bounds; classifies the window into `box`. Returns its confidence rule.
int LookBeside(OCRCharBox& box, int mode, int32_t x0, bool leftWindow, int32_t edgeBefore) {
  // The window is 24 columns by 31 rows around the box's middle row. Too little or too much ink
  // makes a 21-pixel blank at x0: 10 pixels give confidence 3, 60 give 2 and 600 give 0.
  const int32_t cy = (box.top + box.bottom) / 2;
  const int32_t y0 = cy - 15;
  int n = 0;
  int32_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  for (int32_t y = y0; y <= y0 + 30; ++y) {
    for (int32_t x = x0; x <= x0 + 23; ++x) {
      if (!Ink(x, y)) continue;
      ++n;
      l = std::min(l, x);
      r = std::max(r, x);
      t = std::min(t, y);
      b = std::max(b, y);
    }
  }
  if (n < 76 || n >= 550) {
    box.ch = ' ';
    box.left = x0;
    box.right = x0 + 20;
    box.confidence = n >= 400 ? 0 : (n >= 25 ? 2 : 3);
  } else {
    box.ch = ' ';
    box.confidence = 0;
    // Stretches the bounds to at least 19 rows, bottom then top by 7: rows 100..110 become
    // 100..117, then 93..117.
    while (b - t < 19) {
      b += 7;
      if (b - t < 19) t -= 7;
    }
    box.left = l;
    box.top = t;
    box.right = r;
    box.bottom = b;
    funcOCRMatchTemplates(box);
    // A left match is dropped when it starts fewer than 10 pixels left of the known box's left
    // edge, and a weak one when that edge is under 30.
    if (leftWindow) {
      if (box.confidence == 1 && edgeBefore < 30) box.confidence = 0;
      if (box.confidence >= 2 && edgeBefore - OCRBestX < 10) box.confidence = 0;
    }
    // The box is moved in place, so a repeated call looks beside its new position.
    if (box.confidence == 1) {
      box.left = x0;
      box.right = x0 + 20;
      box.top = y0 + 3;
      box.bottom = y0 + 27;
    } else if (box.confidence >= 2) {
      box.left = OCRBestX;
      box.top = OCRBestY;
      box.right = box.left + (Digit(box.ch) ? kDigitWidths[box.ch - '0'] : 19);
      box.bottom = box.top + 24;
    }
  }
  // Blanks of confidence 2 or 3 also count as found, so gap filling records them and keeps
  // walking.
  return (box.confidence >= 2 || (box.confidence == 1 && mode != 0)) ? 1 : 0;
}

bool OverlapVertically(const OCRCharBox& a, const OCRCharBox& b) {
  return a.bottom > b.top && b.bottom > a.top;
}

}  // namespace

int funcOCRGrowBox(int32_t x, int32_t y, int32_t limit) {
  int32_t left = x, right = x, top = y, bottom = y;
  bool changed = true;
  // Each pass tests the row above, the row below and the columns beside, corners included. It
  // grows one pixel toward any ink, and also sideways when the first ink found is a corner.
  while (changed && right - left < limit && bottom - top < limit + 8) {
    changed = false;
    int32_t at = FirstInkInRow(top - 1, left - 1, right + 1);
    if (at <= right + 1) {
      --top;
      if (at == left - 1)
        --left;
      else if (at == right + 1)
        ++right;
      changed = true;
    }
    at = FirstInkInRow(bottom + 1, left - 1, right + 1);
    if (at <= right + 1) {
      ++bottom;
      if (at == left - 1)
        --left;
      else if (at == right + 1)
        ++right;
      changed = true;
    }
    at = FirstInkInColumn(left - 1, top - 1, bottom + 1);
    if (at <= bottom + 1) {
      --left;
      if (at == top - 1)
        --top;
      else if (at == bottom + 1)
        ++bottom;
      changed = true;
    }
    at = FirstInkInColumn(right + 1, top - 1, bottom + 1);
    if (at <= bottom + 1) {
      ++right;
      if (at == top - 1)
        --top;
      else if (at == bottom + 1)
        ++bottom;
      changed = true;
    }
  }
  const int32_t h = bottom - top, w = right - left;
  // With limit 24 a box is kept only when 16 < height < 32 and 7 <= width < 24, and when it lies
  // at least 24 pixels from either side.
  if (h <= limit - 8 || h >= limit + 8 || w >= limit || w < 7 || left < limit ||
      right > OCRWorkImage.width - limit || OCRBoxTable.count >= kMaxBoxes) {
    return 0;
  }
  OCRBoxTable.boxes[static_cast<size_t>(OCRBoxTable.count++)] = OCRCharBox{0, left, top, right, bottom, 0};
  return 1;
}

int funcOCRFindBoxes() {
  const int32_t r = OCRWorkImage.yResolution;
  if (!NearResolution(r)) return 0;
  const int32_t s = r * 12 / 100;
  const BandRows rows = ScanRows();
  const int32_t a = rows.first, b = rows.last, m = (a + b) / 2;
  OCRBoxTable = BoxTable{};
  for (int32_t x = s; x < OCRWorkImage.width - s; x += 2) {
    for (int k = 0;; ++k) {
      // With s = 24 (0.12 inch at 200 dpi), k = 0..4 probes m, m - 12, m + 12, m - 24 and m + 24,
      // working outward until a probe leaves the band.
      const int32_t offset = ((k + 1) / 2 * s) / 2;
      const int32_t y = k % 2 == 0 ? m + offset : m - offset;
      if (y <= a || y >= b) break;
      if (Ink(x, y) && funcOCRGrowBox(x, y, s) != 0) {
        // With s = 24 the k = 11 probe is 72 rows above the middle, which is outside a half-inch
        // band of 100 rows, so the scan moves straight on.
        x = OCRBoxTable.boxes[static_cast<size_t>(OCRBoxTable.count - 1)].right + 2;
        k = 10;  // the next probe is k = 11 at the new column
      }
    }
  }
  return OCRBoxTable.count;
}

void funcOCRKeepConfident() {
  int32_t o = 0;
  for (int32_t i = 0; i < OCRBoxTable.count; ++i) {
    const OCRCharBox& b = OCRBoxTable.boxes[static_cast<size_t>(i)];
    if (b.confidence >= 2) OCRBoxTable.boxes[static_cast<size_t>(o++)] = b;
  }
  OCRBoxTable.count = o;
}

int funcOCRFindLeftChar(OCRCharBox& box, int mode) {
  // The 24-column window starts 39 columns left of the box centre, so a box at 100..118 is
  // searched over 70..93.
  if (box.left < 20) return 0;
  const int32_t cx = (box.left + box.right) / 2;
  const int32_t x0 = std::max(cx - 39, 2);
  return LookBeside(box, mode, x0, true, box.left);
}

int funcOCRFindRightChar(OCRCharBox& box, int mode) {
  if (OCRWorkImage.width - box.right < 30) return 0;
  return LookBeside(box, mode, box.right + 5, false, box.left);
}

void funcOCRFillGaps(int mode) {
  auto& boxes = OCRBoxTable.boxes;
  const int32_t n = OCRBoxTable.count;
  int32_t added = 0;
  // Only the n boxes present at entry are walked. Each one walks outward until it comes within 25
  // pixels of its neighbour, no window is found, or the table is full.
  for (int32_t i = 0; i < n; ++i) {
    OCRCharBox scratch = boxes[static_cast<size_t>(i)];
    while (!(i > 0 && scratch.left - 25 <= boxes[static_cast<size_t>(i - 1)].right) &&
           funcOCRFindLeftChar(scratch, mode) != 0 && Append(scratch, n + added)) {
      ++added;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    OCRCharBox scratch = boxes[static_cast<size_t>(i)];
    while (!(i + 1 < n && scratch.right + 25 >= boxes[static_cast<size_t>(i + 1)].left) &&
           funcOCRFindRightChar(scratch, mode) != 0 && Append(scratch, n + added)) {
      ++added;
    }
  }
  OCRBoxTable.count = n + added;
}

void funcOCRMergeBoxes() {
  auto& boxes = OCRBoxTable.boxes;
  const int32_t n = OCRBoxTable.count;
  if (n <= 0) return;
  // An exchange sort by left edge; it is not stable for equal edges.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = i + 1; j < n; ++j) {
      if (boxes[static_cast<size_t>(j)].left < boxes[static_cast<size_t>(i)].left) {
        std::swap(boxes[static_cast<size_t>(i)], boxes[static_cast<size_t>(j)]);
      }
    }
  }
  // Hong Kong rules let two confident characters overlap by up to 9 pixels instead of 6.
  const bool hongKong = CurrentServices().funcTableGetParam(zarn::param::kMicrHongKongRules) != 0;
  OCRCharBox k = boxes[0];
  int32_t o = 0;
  for (int32_t j = 1; j < n; ++j) {
    const OCRCharBox& b = boxes[static_cast<size_t>(j)];
    // v is how far the held box reaches past the next box's left edge. A right edge of 120 against
    // a left edge of 118 gives 2, which is under 5, so both boxes stay.
    const int32_t v = k.right - b.left;
    const bool twoChars =
        k.ch != '@' && b.ch != '@' && k.confidence >= 1 && b.confidence >= 1 && (hongKong ? v <= 9 : v < 7);
    if (v < 5 || twoChars) {
      boxes[static_cast<size_t>(o++)] = k;
      k = b;
    } else if (k.ch == ' ' && b.ch != ' ') {
      k = b;
    } else if (b.ch == ' ' && k.ch != ' ') {
      // j dropped
    } else if (k.confidence > b.confidence) {
      // j dropped
    } else if (b.confidence > k.confidence) {
      k = b;
    } else if (k.ch == ' ' && b.ch == ' ') {
      // A union under 25 pixels becomes one blank, one of 30 or more splits in two, and one of 25
      // to 29 is cut to 21 pixels. Blanks 100..120 and 112..140 give 100..120 and 125..140.
      const int32_t lo = std::min(k.left, b.left), hi = std::max(k.right, b.right);
      const int32_t w = hi - lo;
      if (w < 25) {
        k.left = lo;
        k.right = hi;
      } else if (w >= 30) {
        k.left = lo;
        k.right = lo + 20;
        boxes[static_cast<size_t>(o++)] = k;
        k = b;
        k.left = lo + 25;
        k.right = hi;
      } else {
        k.left = lo;
        k.right = lo + 20;
      }
    }
    // Equal confidences and two non-blank characters: the left one stays.
  }
  boxes[static_cast<size_t>(o)] = k;
  OCRBoxTable.count = o + 1;
}

void funcOCRDropOffLineBoxes() {
  auto& boxes = OCRBoxTable.boxes;
  const int32_t n = OCRBoxTable.count;
  auto box = [&](int32_t i) -> const OCRCharBox& { return boxes[static_cast<size_t>(i)]; };
  // c is the box under test and j the next non-blank box after it. Blanks are passed over and
  // never written, so none survive this pass.
  int32_t c = 0, j = 1, o = 0;
  while (j < n) {
    if (box(c).ch == ' ') {
      ++c;
      if (c >= j) j = c + 1;
      continue;
    }
    if (box(j).ch == ' ') {
      ++j;
      continue;
    }
    // A box stays when it overlaps a table neighbour vertically, or when the next non-blank box
    // starts more than 60 pixels past its right edge: a right edge of 200 against a left edge of
    // 261 keeps it.
    bool keep = (c + 1 < n && OverlapVertically(box(c), box(c + 1))) ||
                (c > 0 && OverlapVertically(box(c), box(c - 1)));
    if (!keep) keep = box(c).right + 60 < box(j).left;
    if (keep) boxes[static_cast<size_t>(o++)] = box(c);
    ++c;
    if (c >= j) j = c + 1;
  }
  // The last box stays unless it is a blank (or the table is empty).
  if (c < n && box(c).ch != ' ') boxes[static_cast<size_t>(o++)] = box(c);
  OCRBoxTable.count = o;
}

}  // namespace analysis::e13b
