// Printed lines of a cheque: a solid black row, the short level lines that confirm or overrule the skew
// test, the amount sign and the courtesy-amount field beside it, the five field lines with a test for
// writing above each, and an analysis that flags crossing, doubled or slanted lines.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "analysis/iqa/iqa_image.h"
#include "analysis/iqa/iqa_tests.h"

namespace analysis::iqa {
namespace {

// Filled by IQAFindShortLines only while its count is zero; IQAFieldLines and IQATestField read
// its entries by index.
IQALineTable gLines;
// The amount-sign box from IQAFindAmountBox, reset at the start of each search; IQAFieldLines
// reads a left below 1 as no sign found.
IqaBox gDollar;

// Follows a line from a black pixel to both ends, bridging gaps of up to `gap` columns and moving by a
// row at a time.
IqaLine TraceLine(int x, int y, int gap) {
  const IQAImage& im = Image();
  IqaLine line{x, y, x, y};
  // Each step looks 1 to gap columns ahead and, in each of those columns, at the same row, then
  // one above, then one below; the first black pixel becomes the new end. With gap 4, if column
  // cx+1 is white in all three rows and (cx+2, cy-1) is black, the end moves there and the line
  // rises a row.
  auto follow = [&](int& cx, int& cy, int dir) {
    // No step starts from a column outside 9 to width-9 or from a row outside 21 to height-21.
    while ((dir < 0 ? cx >= 9 : cx < im.width - 8) && cy >= 21 && cy < im.height - 20) {
      bool stepped = false;
      for (int j = 0; j < gap && !stepped; ++j) {
        const int nx = cx + dir * (1 + j);
        for (const int dy : {0, -1, 1}) {
          if (P(nx, cy + dy)) {
            cx = nx;
            cy += dy;
            stepped = true;
            break;
          }
        }
      }
      if (!stepped) break;
    }
  };
  // Both walks start at the seed, so x1 never exceeds the seed column and x2 never falls below it.
  follow(line.x1, line.y1, -1);
  follow(line.x2, line.y2, 1);
  return line;
}

// Merges a traced line into a table or appends it (the callers keep a free entry).
template <size_t N>
void MergeLine(IqaLine (&table)[N], int& count, const IqaLine& n) {
  for (int i = 0; i < count; ++i) {
    IqaLine& s = table[i];
    // A new line that starts within 5 pixels of a stored start keeps the farther right end; one
    // that ends within 5 of a stored end keeps the farther left start; one that starts within 10
    // columns and 3 rows of a stored end continues that line. Stored (100,50)-(300,52) and new
    // (307,53)-(500,55) fail the first two tests (207 and 200 apart) but pass the third, giving
    // (100,50)-(500,55).
    if (std::abs(n.x1 - s.x1) < 5 && std::abs(n.y1 - s.y1) < 5) {
      if (n.x2 > s.x2) s.x2 = n.x2, s.y2 = n.y2;
      return;
    }
    if (std::abs(n.x2 - s.x2) < 5 && std::abs(n.y2 - s.y2) < 5) {
      if (n.x1 < s.x1) s.x1 = n.x1, s.y1 = n.y1;
      return;
    }
    if (std::abs(s.x2 - n.x1) < 10 && std::abs(s.y2 - n.y1) < 3) {
      s.x2 = n.x2, s.y2 = n.y2;
      return;
    }
  }
  // A line that matches no entry is dropped once all N entries are used.
  if (count < static_cast<int>(N)) table[count++] = n;
}

// Six points between the ends must each have a black pixel within 4 of the line across it.
bool StraightEnough(const IqaLine& l, bool vertical) {
  for (int k = 1; k <= 6; ++k) {
    // The span is divided by 8 before multiplying, so for a span of 205 the points lie 25, 50 …
    // 150 pixels from the first end. For a vertical line the search runs across columns, otherwise
    // across rows.
    const int p = l.x1 + (l.x2 - l.x1) / 8 * k;
    const int q = l.y1 + (l.y2 - l.y1) / 8 * k;
    bool found = false;
    for (int d = -4; d <= 4 && !found; ++d) found = vertical ? P(p + d, q) != 0 : P(p, q + d) != 0;
    if (!found) return false;
  }
  return true;
}

// Counts colour changes along row y from column a to b (exclusive); a black run of 60 or more makes it a
// blob row.
struct RowScan {
  // Counting starts from white, so a row that begins black counts a change at its first pixel.
  int changes = 0;
  bool blob = false;
};
RowScan ScanRow(int y, int a, int b) {
  RowScan s;
  int run = 0;
  int prev = 0;
  for (int x = a; x < b; ++x) {
    const int p = P(x, y);
    if (p != prev) ++s.changes;
    run = p ? run + 1 : 0;
    if (run >= 60) {
      s.blob = true;
      break;
    }
    prev = p;
  }
  // This closes a black run that reaches b, so each run counts two changes: white, black, black,
  // white gives 2. After a blob the count holds only the changes seen up to its 60th pixel.
  if (!s.blob && prev) ++s.changes;
  return s;
}

}  // namespace

IQALineTable& LineTable() {
  return gLines;
}
IqaBox& IQADollarBox() {
  return gDollar;
}

// Returns the first row from 64 to height-65 whose middle bytes are all black; rows before 64 are
// never tested, so 0 means none was found.
int IQAFindSolidLine() {
  LogAt(1, "IQAFindSolidLine");
  const IQAImage& im = Image();
  // At least one byte must lie between the two excluded at each end.
  if (!im.held() || im.rowBytes < 5) return 0;
  for (int r = 64; r <= im.height - 65; ++r) {
    const uint8_t* row = im.Row(r);
    bool solid = true;
    // Two bytes (16 pixels) are skipped at each end; with rowBytes 5 only byte 2 is tested.
    for (int b = 2; b <= im.rowBytes - 3 && solid; ++b) solid = row[b] == 0xFF;
    if (solid) return r;
  }
  return 0;
}

int IQAFindShortLines(int skew) {
  // Once the table holds lines the scan is not repeated, and skew comes back unchanged whatever
  // the stored lines show.
  if (gLines.count > 0) return skew;
  LogAt(1, "IQAFindShortLines");
  gLines.count = 0;
  const IQAImage& im = Image();
  // At least 1, because the length and level tests divide by it. Seeds lie on columns one inch in,
  // every half inch, up to half an inch from the right: at 200 dpi and width 1700 these are
  // columns 200, 300 … 1500.
  const int dpi = std::max(im.xDpi, 1);
  const int step = std::max(1, dpi / 2);
  for (int x = dpi; x < im.width - dpi / 2; x += step) {
    // At most 20 lines are kept across all columns.
    for (int y = 64; y < im.height - 64 && gLines.count < 20;) {
      if (!P(x, y)) {
        ++y;
        continue;
      }
      const IqaLine l = TraceLine(x, y, 4);
      // A trace shorter than an inch moves the scan three rows down; with skew 0, so does a trace
      // whose ends differ by 16 rows or more.
      if (l.x2 - l.x1 < dpi) {
        y += 3;
        continue;
      }
      if (skew == 0 && std::abs(l.y2 - l.y1) >= 16) {
        y += 3;
        continue;
      }
      MergeLine(gLines.lines, gLines.count, l);
      // A kept line moves the scan 35 rows down, past the line just traced.
      y += 35;
    }
  }
  int level = 0;
  for (int i = 0; i < gLines.count; ++i) {
    const IqaLine& l = gLines.lines[i];
    // Level means a drift of at most 4 rows per inch of length: a 600-pixel line at 200 dpi may
    // drift 12 rows.
    if (std::abs(l.y1 - l.y2) <= (l.x2 - l.x1) * 4 / dpi) ++level;
  }
  // Three or more level lines overrule the skew result with 0.
  return level >= 3 ? 0 : skew;
}

// 0 when the box holds a dollar sign; otherwise the failed test: 1 size, 2 top cap, 12 bottom cap,
// 3 middle stroke, 4 a bow, 5 or 6 no crossing column in the left or right half, 7 no gap on the
// right, 8 no gap on the left.
int IQAIsDollarSign(int left, int top, int right, int bottom) {
  const int w = right - left, h = bottom - top;
  // w and h are differences of inclusive bounds, so a sign 21 rows tall has h 20.
  if (h < 20 || h > 50 || w < 9 || w > 40 || w >= h) return 1;
  // The first black offset of a row and the white offset after the run that starts there.
  auto capOk = [&](int r) {
    int o = 0;
    while (o <= w && !P(left + o, r)) ++o;
    // The first black pixel must lie at least 4 columns in, and its run must end at least 3
    // offsets before w. With w 20, black at offsets 5 to 10 gives e 11, and 14 ≤ 20 passes.
    if (o > w || o < 4) return false;
    int e = o;
    while (e <= w && P(left + e, r)) ++e;
    return e + 3 <= w;
  };
  if (!capOk(top) && !capOk(top + 1)) return 2;
  if (!capOk(bottom) && !capOk(bottom - 1)) return 12;
  // r1 and r3 lie a quarter and three quarters of the way down: with top 100 and h 40 they are 110
  // and 130. The stroke starts at the first black pixel of offsets 0 to 5 on r1 and ends at the
  // last black pixel of offsets w-6 to w on r3.
  int r1 = top + h / 4, r3 = top + 3 * h / 4;
  int a = 0;
  while (a <= 5 && !P(left + a, r1)) ++a;
  if (a > 5) a = 6;
  int c = w;
  while (c >= w - 6 && !P(left + c, r3)) --c;
  if (c < w - 6) c = w - 7;
  // Both ends must be black; r1 and r3 are then moved towards each other along their columns to
  // where the black stops.
  if (!P(left + a, r1) || !P(left + c, r3)) return 3;
  while (P(left + a, r1 + 1)) ++r1;
  while (P(left + c, r3 - 1)) --r3;
  // The middle stroke between (a, r1) and (c, r3), allowed to wander by up to two rows.
  auto trace = [&](int xa, int ya, int xb, int yb, int* endRow) {
    const int steps = std::abs(xb - xa);
    const int dir = xb >= xa ? 1 : -1;
    int offset = 0;
    int y = ya;
    // Each column's expected row follows the straight line from ya to yb: with ya 110, yb 130 and
    // 10 steps, column 5 expects row 120. On a white pixel the offset moves one row, first in its
    // own direction (or the slope's direction when it is zero), then the other way; an offset of 3
    // fails.
    for (int i = 0; i <= steps; ++i) {
      const int x = xa + dir * i;
      const int expected = steps == 0 ? ya : ya + (yb - ya) * i / steps;
      y = expected + offset;
      if (!P(x, y)) {
        const int lean = offset > 0 ? 1 : offset < 0 ? -1 : (yb >= ya ? 1 : -1);
        if (P(x, y + lean))
          offset += lean;
        else if (P(x, y - lean))
          offset -= lean;
        else
          return false;
        if (std::abs(offset) >= 3) return false;
        y = expected + offset;
      }
    }
    *endRow = y;
    return true;
  };
  int endForward = 0, endBack = 0;
  const bool forward = trace(left + a, r1, left + c, r3, &endForward);
  // Both directions must trace; the forward end must land within 2 rows of r3, or, when only the
  // backward trace succeeds, the backward end must land within 2 rows of r1.
  if (!trace(left + c, r3, left + a, r1, &endBack) || (forward && std::abs(endForward - r3) > 2)) return 3;
  if (!forward && std::abs(endBack - r1) > 2) return 3;
  while (P(left + a, r1 - 1)) --r1;
  while (P(left + c, r3 + 1)) ++r3;
  // The middle column in image coordinates: left 100, a 2 and c 18 give 110.
  const int m = (2 * left + a + c) / 2;
  // Upper bow: from (a, r1) right towards the middle column; lower bow: from (c, r3) left towards it.
  auto bow = [&](int x, int y, int dir, int dy) {
    while (dir > 0 ? x < m : x > m) {
      if (P(x + dir, y + dy))
        x += dir, y += dy;
      else if (P(x + dir, y))
        x += dir;
      else if (P(x, y + dy))
        y += dy;
      else if (P(x + 2 * dir, y))
        x += 2 * dir;
      else
        break;
      if (y < top - 1 || y > bottom + 1) break;
    }
    return x;
  };
  if (bow(left + a, r1, 1, -1) < m - 2) return 4;
  if (bow(left + c, r3, -1, 1) > m + 2) return 4;
  // The vertical stroke crosses the S: black, white and changes down a column.
  auto crossed = [&](int x) {
    int black = 0, white = 0, changes = 0, prev = 0;
    for (int y = top; y <= bottom && changes <= 7; ++y) {
      const int p = P(x, y);
      if (p)
        ++black;
      else
        ++white;
      if (p != prev) ++changes;
      prev = p;
    }
    return black <= 2 * white && changes >= 5 && changes <= 7;
  };
  bool leftHalf = false;
  // The left half is searched from just inside a towards m, the right half from just inside c back
  // towards m.
  for (int x = left + a + 1; x <= m - 1 && !leftHalf; ++x) leftHalf = crossed(x);
  if (!leftHalf) return 5;
  bool rightHalf = false;
  for (int x = left + c - 1; x >= m + 1 && !rightHalf; --x) rightHalf = crossed(x);
  if (!rightHalf) return 6;
  bool rightOpen = false;
  // Some row from a quarter of the way between r1 and r3 down to just above the middle must have
  // its three rightmost columns white; below the middle, some row must have its three leftmost
  // columns white.
  for (int y = (3 * r1 + r3) / 4; y <= (r1 + r3) / 2 - 1 && !rightOpen; ++y) {
    rightOpen = !P(right, y) && !P(right - 1, y) && !P(right - 2, y);
  }
  if (!rightOpen) return 7;
  for (int y = (r1 + 3 * r3) / 4; y >= (r1 + r3) / 2 + 1; --y) {
    if (!P(left, y) && !P(left + 1, y) && !P(left + 2, y)) return 0;
  }
  return 8;
}

// Seeds lie on every 8th row and every 2nd column of a window from 2.5 to 0.75 inches left of the
// right edge, and from 3 inches (but no higher than 0.75 inch from the top) to 1 inch above the
// bottom. At 200 dpi on 1700x800 this gives columns 1200 to 1550 and rows 200 to 600.
int IQAFindAmountBox() {
  gDollar = IqaBox{};
  const IQAImage& im = Image();
  const int xd = im.xDpi, yd = im.yDpi;
  const int c0 = std::max(0, im.width - 5 * xd / 2), c1 = std::max(0, im.width - 3 * xd / 4);
  const int r0 = std::max(im.height - 3 * yd, 3 * yd / 4), r1 = std::max(0, im.height - yd);
  for (int y = r0; y <= r1; y += 8) {
    for (int x = c0; x <= c1; x += 2) {
      if (!P(x, y)) continue;
      int l = x, t = y, r = x, b = y;
      bool limited = false;
      // The box grows from the seed a pixel at a time: down, up, right and left, to a neighbour at
      // the box's edge, diagonals included. When there is none, any black pixel along the next row
      // or column counts. A box that reaches 40 wide or 50 tall is given up.
      for (;;) {
        if (r - l >= 40 || b - t >= 50) {
          limited = true;
          break;
        }
        bool added = false;
        // Growth stays inside the window: rows r0 to r1-1 and columns c0 to c1-1.
        const bool canDown = b + 1 < r1, canUp = t > r0, canRight = r + 1 < c1, canLeft = l > c0;
        if (canDown) {
          if (P(l, b + 1))
            ++b, added = true;
          else if (canLeft && P(l - 1, b + 1))
            ++b, --l, added = true;
          else if (canRight && P(r + 1, b + 1))
            ++b, ++r, added = true;
        }
        if (canUp && t > r0) {
          if (P(l, t - 1))
            --t, added = true;
          else if (l > c0 && P(l - 1, t - 1))
            --t, --l, added = true;
          else if (r + 1 < c1 && P(r + 1, t - 1))
            --t, ++r, added = true;
        }
        if (r + 1 < c1) {
          if (P(r + 1, t))
            ++r, added = true;
          else if (t > r0 && P(r + 1, t - 1))
            ++r, --t, added = true;
          else if (b + 1 < r1 && P(r + 1, b + 1))
            ++r, ++b, added = true;
        }
        if (l > c0) {
          if (P(l - 1, t))
            --l, added = true;
          else if (t > r0 && P(l - 1, t - 1))
            --l, --t, added = true;
          else if (b + 1 < r1 && P(l - 1, b + 1))
            --l, ++b, added = true;
        }
        if (!added) {
          auto rowAny = [&](int row, int a, int z) {
            for (int i = a; i <= z; ++i) {
              if (P(i, row)) return true;
            }
            return false;
          };
          auto colAny = [&](int col, int a, int z) {
            for (int i = a; i <= z; ++i) {
              if (P(col, i)) return true;
            }
            return false;
          };
          if (b + 1 < r1 && rowAny(b + 1, l + 1, r))
            ++b, added = true;
          else if (t > r0 && rowAny(t - 1, l + 1, r))
            --t, added = true;
          else if (l > c0 && colAny(l - 1, t + 1, b))
            --l, added = true;
          else if (r + 1 < c1 && colAny(r + 1, t + 1, b))
            ++r, added = true;
        }
        if (!added) break;
      }
      // The first grown box that passes is kept, and the rest of the window is not searched.
      if (!limited && IQAIsDollarSign(l, t, r, b) == 0) {
        gDollar = {l, t, r, b};
        LogAt(1, "Character (%d) Area %d,%d,%d,%d", 0, l, t, r, b);
        return 0;
      }
      // The scan resumes three columns past the rejected box.
      x = r + 3 - 2;  // the loop's step adds the other 2
    }
  }
  LogAt(1, "NoDollarFound");
  return 1;
}

// Samples every 5th row of the 35 above y (rows 465 to 495 for y 500), over up to 200 columns from
// x. More than one blob row gives 1; otherwise any row with 4 or more changes (two black runs)
// gives 2; else 0.
int IQATestAmountField(int x, int y) {
  const IQAImage& im = Image();
  const int end = std::min(im.width, x + 200);
  int data = 0, blobs = 0;
  for (int r = std::max(0, y - 35); r <= y - 1; r += 5) {
    const RowScan s = ScanRow(r, x, end);
    if (s.blob) ++blobs;
    if (s.changes >= 4) ++data;
  }
  if (blobs > 1) return 1;
  return data > 0 ? 2 : 0;
}

// Returns -1 for an index outside the table, which covers the -1 and -2 that IQAFieldLines uses
// for no line and for two candidates. The band is the 32 rows (20 with shortFlag) above the line's
// higher end, between the insets. The result is 0 for fewer than 2 data rows and no blob row, 1
// for more than one blob row, and 2 otherwise, so a single blob row still gives 2.
int IQATestField(int line, const char* name, int minimum, int leftInset, int rightInset, int shortFlag) {
  if (line < 0 || line >= gLines.count) return -1;
  const IqaLine& l = gLines.lines[line];
  const int first = l.x1 + leftInset, end = l.x2 - rightInset;
  const int lineRow = std::min(l.y1, l.y2);
  int top = lineRow - (shortFlag ? 20 : 32);
  // A band that would start above row 0 starts at row 5 instead.
  if (top < 0) top = 5;
  int data = 0, blobs = 0;
  for (int r = top; r < lineRow; r += 5) {
    const RowScan s = ScanRow(r, first, end);
    if (s.blob) ++blobs;
    if (s.changes >= minimum) ++data;
  }
  LogAt(1, "Is%8s (%4d,%4d,%4d,%4d) Data %2d, Blob %d", name, first, top, end, lineRow, data,
        blobs > 1 ? 1 : 0);
  if (data < 2 && blobs == 0) return 0;
  if (blobs > 1) return 1;
  return 2;
}

void IQAFieldLines(uint32_t mask, int32_t* results) {
  const IQAImage& im = Image();
  if (mask & kIqaAmountField) IQAFindAmountBox();
  IQAFindShortLines(0);
  const int W = im.width, H = im.height, xd = im.xDpi, yd = im.yDpi;
  int sign = -1, memo = -1, date = -1, lar = -1, payee = -1;
  int firstLong = -1;
  bool longDone = false;
  for (int i = 0; i < gLines.count; ++i) {
    const IqaLine& l = gLines.lines[i];
    LogAt(1, "Line i %d  => %d,%d,%d,%d", i, l.x1, l.y1, l.x2, l.y2);
    // Sign line: within an inch of the bottom, right end within an inch of the right edge, and not
    // starting both in the left half and within 2 inches of the left; a second match marks it -2.
    // Memo: within an inch of the bottom, ending more than 2 inches from the right and starting
    // within 2 inches of the left. Date: in the top 2 inches, ending within 2 inches of the right,
    // shorter than 3 inches.
    if (H - l.y1 < yd && W - l.x2 < xd && !(l.x1 <= W / 2 && l.x1 <= 2 * xd)) {
      sign = sign == -1 ? i : -2;
    } else if (H - l.y1 < yd && W - l.x2 > 2 * xd && l.x1 < 2 * xd) {
      memo = i;
    } else if (l.y1 < 2 * yd && W - l.x2 < 2 * xd && l.x2 - l.x1 < 3 * xd) {
      date = date == -1 ? i : -2;
    } else if (l.x2 - l.x1 > 3 * xd && l.x1 < 2 * xd && H - l.y1 > yd) {
      // Long lines start within 2 inches of the left, are longer than 3 inches and lie more than
      // an inch above the bottom; only the first two found are compared.
      if (longDone) continue;
      if (firstLong < 0) {
        firstLong = i;
        continue;
      }
      const int d = std::abs(l.y1 - gLines.lines[firstLong].y1);
      LogAt(2, "i %d, iLongLine %d, iLineDiff %d", i, firstLong, d);
      // Two long lines a quarter inch to one inch apart become lar (the lower) and payee (the
      // upper): at 200 dpi, rows 300 and 450 are 150 apart, so the line at 450 is lar and the one
      // at 300 is payee.
      if (yd / 4 < d && d <= yd) {
        const bool lower = l.y1 > gLines.lines[firstLong].y1;
        lar = lower ? i : firstLong;
        payee = lower ? firstLong : i;
      }
      longDone = true;
    } else {
      LogAt(2, "Unknown Line Type");
    }
  }
  int carX = -1, carY = -1;
  // The amount field starts 8 columns right of the payee line's end when no sign was found; right
  // of the sign, at the sign's bottom, when there is no payee line; and right of the sign on the
  // payee row when the two lie within 40 rows. Otherwise carY stays -1 and the amount result is
  // -1.
  if (gDollar.left < 1) {
    if (payee >= 0) carY = gLines.lines[payee].y2, carX = gLines.lines[payee].x2 + 8;
  } else if (payee < 0) {
    carY = gDollar.bottom, carX = gDollar.right + 8;
  } else if (std::abs(gLines.lines[payee].y2 - gDollar.bottom) < 41) {
    carY = gLines.lines[payee].y2, carX = gDollar.right + 8;
  } else {
    LogAt(2, "Dollars %d,%d,%d,%d, Payee %d", gDollar.left, gDollar.top, gDollar.right, gDollar.bottom,
          gLines.lines[payee].y2);
  }
  LogAt(2, "Lines Sign %d, Memo %d, Date %d, Lar %d, Payee %d, Car %d (%d)", sign, memo, date, lar, payee,
        carY, carX);
  if (mask & kIqaAmountField) results[kSlotAmount] = carY > 0 ? IQATestAmountField(carX, carY) : -1;
  // Each mask bit fills one slot; the insets trim the band, e.g. LAR drops half an inch on the
  // left and an inch on the right.
  if (mask & kIqaLarField) results[kSlotLar] = IQATestField(lar, "LAR", 8, xd / 2, xd, 0);
  if (mask & kIqaPayeeField) results[kSlotPayee] = IQATestField(payee, "Payee", 8, xd / 2, 0, 0);
  if (mask & kIqaDateField) results[kSlotDate] = IQATestField(date, "Date", 6, xd / 4, 0, 0);
  if (mask & kIqaSignField) results[kSlotSign] = IQATestField(sign, "Sign", 8, 0, xd / 4, 0);
  if (mask & kIqaMemoField) results[kSlotMemo] = IQATestField(memo, "Memo", 6, xd / 2, 0, 0);
}

namespace {

// Hundredths of rise over run: (0,0)-(400,6) gives 1, and a zero run gives 0. For vertical lines x
// and y swap roles.
int Slope(const IqaLine& l, bool vertical) {
  const int run = vertical ? l.y2 - l.y1 : l.x2 - l.x1;
  const int rise = vertical ? l.x2 - l.x1 : l.y2 - l.y1;
  return run == 0 ? 0 : rise * 100 / run;
}

// True when both the column ranges and the row ranges meet.
bool Overlap(const IqaLine& i, const IqaLine& j) {
  if (!(i.x2 >= j.x1 && i.x1 <= j.x2)) return false;
  const bool below = std::min(i.y1, i.y2) > std::max(j.y1, j.y2);
  const bool above = std::max(i.y1, i.y2) < std::min(j.y1, j.y2);
  return !below && !above;
}

}  // namespace

// Bits: 0x1 more than five horizontal lines longer than half the width; 0x2 and 0x10 more than
// three overlapping horizontal or vertical pairs; 0x4 and 0x20 more than three near-parallel
// pairs; 0x8 at least three level and three steep lines; 0x40 a vertical line over 90% of the
// height lying more than 200 pixels from both sides; 0x80 a vertical line over half the height
// slanting more than 3%.
int IQALineAnalysis() {
  const IQAImage& im = Image();
  const int W = im.width, H = im.height;
  IqaLine horizontal[32];
  int nh = 0;
  // Seeds lie every 100 columns. A trace 200 or more long that passes StraightEnough is merged,
  // and the scan moves 19 rows down; shorter traces move it 3 rows.
  for (int x = 100; x < W - 100; x += 100) {
    for (int y = 64; y < H - 64 && nh < 32;) {
      if (!P(x, y)) {
        ++y;
        continue;
      }
      const IqaLine l = TraceLine(x, y, 3);
      if (l.x2 - l.x1 >= 200) {
        if (StraightEnough(l, false)) MergeLine(horizontal, nh, l);
        y += 19;
      } else {
        y += 3;
      }
    }
  }
  auto byLength = [](const IqaLine& a, const IqaLine& b) { return a.x2 - a.x1 > b.x2 - b.x1; };
  std::sort(horizontal, horizontal + nh, byLength);
  int flags = 0;
  int longer = 0;
  for (int i = 0; i < nh; ++i) longer += horizontal[i].x2 - horizontal[i].x1 > W / 2 ? 1 : 0;
  if (longer > 5) flags |= 0x1;
  int overlaps = 0, parallel = 0, level = 0, steep = 0;
  for (int i = 0; i < nh; ++i) {
    const IqaLine& a = horizontal[i];
    const int sa = Slope(a, false);
    // Level is a slope within ±1%; steep is a slope below -4% or from 5% up.
    if (sa >= -1 && sa <= 1) ++level;
    if (sa < -4 || sa >= 5) ++steep;
    for (int j = i + 1; j < nh; ++j) {
      const IqaLine& b = horizontal[j];
      if (Overlap(a, b)) ++overlaps;
      const int mid = std::abs((a.y1 + a.y2) / 2 - (b.y1 + b.y2) / 2);
      // A near-parallel pair has slopes within 2, middle rows within 20, and column ranges that
      // overlap.
      if (std::abs(sa - Slope(b, false)) <= 2 && mid <= 20 && a.x2 > b.x1 && a.x1 < b.x2) ++parallel;
    }
  }
  if (overlaps > 3) flags |= 0x2;
  if (parallel > 3) flags |= 0x4;
  if (level >= 3 && steep >= 3) flags |= 0x8;

  // Vertical pass: lines traced up and down, stored with point 1 the upper end.
  IqaLine vertical[32];
  int nv = 0;
  for (int y = 100; y < H - 100; y += 100) {
    for (int x = 64; x < W - 64 && nv < 32;) {
      if (!P(x, y)) {
        ++x;
        continue;
      }
      // The same walk as TraceLine turned on its side, with a gap of 3 rows; no step starts
      // outside columns 21 to W-21 or rows 9 to H-9.
      IqaLine l{x, y, x, y};
      auto follow = [&](int& cx, int& cy, int dir) {
        while ((dir < 0 ? cy >= 9 : cy < H - 8) && cx >= 21 && cx < W - 20) {
          bool stepped = false;
          for (int j = 0; j < 3 && !stepped; ++j) {
            const int ny = cy + dir * (1 + j);
            for (const int dx : {0, -1, 1}) {
              if (P(cx + dx, ny)) {
                cy = ny;
                cx += dx;
                stepped = true;
                break;
              }
            }
          }
          if (!stepped) break;
        }
      };
      follow(l.x1, l.y1, -1);
      follow(l.x2, l.y2, 1);
      if (l.y2 - l.y1 >= 200) {
        if (StraightEnough(l, true)) MergeLine(vertical, nv, l);
        x += 19;
      } else {
        x += 3;
      }
    }
  }
  std::sort(vertical, vertical + nv, byLength);
  overlaps = parallel = 0;
  for (int i = 0; i < nv; ++i) {
    const IqaLine& a = vertical[i];
    const int length = a.y2 - a.y1;
    // Lengths here are row spans, measured on lines whose point 1 is the upper end.
    if (length > H * 9 / 10 && std::min(a.x1, a.x2) > 200 && std::max(a.x1, a.x2) < W - 200) flags |= 0x40;
    if (length > H / 2 && std::abs(Slope(a, true)) > 3) flags |= 0x80;
    for (int j = i + 1; j < nv; ++j) {
      const IqaLine& b = vertical[j];
      if (Overlap(a, b)) ++overlaps;
      const int mid = std::abs((a.x1 + a.x2) / 2 - (b.x1 + b.x2) / 2);
      if (std::abs(Slope(a, true) - Slope(b, true)) <= 2 && mid <= 20 && a.y2 > b.y1 && a.y1 < b.y2)
        ++parallel;
    }
  }
  if (overlaps > 3) flags |= 0x10;
  if (parallel > 3) flags |= 0x20;
  return flags;
}

}  // namespace analysis::iqa
