// Structural digit tests: each follows the strokes of a box of about 18 x 24 pixels at 200 dpi from fixed
// starting points and compares the lengths it finds with fixed windows. A box that exactly one test
// accepts is read with confidence 4; boxes no test accepts go to the template matcher.
#include <cstdlib>

#include "analysis/e13b/e13b_reader_state.h"

namespace analysis::e13b {
namespace {

// Expected box width (right minus left) per digit. funcOCRClassifyDigits runs digit d's test only
// when the width is within 4 of entry d. A width of 14 admits every digit but 1: |14 - 9| = 5
// fails, while |14 - 18| = 4 still passes for 0 and 8.
constexpr int kGateWidths[10] = {18, 9, 10, 13, 16, 13, 15, 13, 18, 15};

struct Pt {
  int32_t x, y;
};

// |a - b| < k
bool Near(int32_t a, int32_t b, int32_t k) {
  return std::abs(a - b) < k;
}

// Holds the box's four inclusive edges. Each tracer stops on the edge it moves toward, so Left and
// Right keep x within L..R and Up and Down keep y within T..B. A diagonal step can still move the
// other coordinate.
class Box {
 public:
  explicit Box(const OCRCharBox& b) : L(b.left), T(b.top), R(b.right), B(b.bottom) {}

  // The first ink row of column c in T..T+4.
  bool TopStart(int32_t c, Pt& p) const {
    for (int32_t y = T; y <= T + 4; ++y) {
      if (Ink(c, y)) {
        p = {c, y};
        return true;
      }
    }
    return false;
  }
  // Starts from the middle column; with L = 0 and R = 18 that is column 9.
  bool TopStart(Pt& p) const { return TopStart((L + R) / 2, p); }

  // Straight on, then the upper (left) diagonal, then the other one, until the box edge or white.
  void Left(Pt& p) const {
    while (p.x > L) {
      if (Ink(p.x - 1, p.y))
        --p.x;
      else if (Ink(p.x - 1, p.y - 1))
        --p.x, --p.y;
      else if (Ink(p.x - 1, p.y + 1))
        --p.x, ++p.y;
      else
        break;
    }
  }
  void Right(Pt& p) const {
    while (p.x < R) {
      if (Ink(p.x + 1, p.y))
        ++p.x;
      else if (Ink(p.x + 1, p.y - 1))
        ++p.x, --p.y;
      else if (Ink(p.x + 1, p.y + 1))
        ++p.x, ++p.y;
      else
        break;
    }
  }
  // Same rule as Left, turned vertical. When both diagonals are ink, the left one is taken.
  void Up(Pt& p) const {
    while (p.y > T) {
      if (Ink(p.x, p.y - 1))
        --p.y;
      else if (Ink(p.x - 1, p.y - 1))
        --p.y, --p.x;
      else if (Ink(p.x + 1, p.y - 1))
        --p.y, ++p.x;
      else
        break;
    }
  }
  void Down(Pt& p) const {
    while (p.y < B) {
      if (Ink(p.x, p.y + 1))
        ++p.y;
      else if (Ink(p.x - 1, p.y + 1))
        ++p.y, --p.x;
      else if (Ink(p.x + 1, p.y + 1))
        ++p.y, ++p.x;
      else
        break;
    }
  }
  // The first ink column of row y in x0..x1, or x1 + 1.
  int32_t FirstInk(int32_t y, int32_t x0, int32_t x1) const {
    for (int32_t x = x0; x <= x1; ++x) {
      if (Ink(x, y)) return x;
    }
    return x1 + 1;
  }
  // Ink pixels in row y across L..R inclusive, so at most R - L + 1.
  int CountInk(int32_t y) const {
    int n = 0;
    for (int32_t x = L; x <= R; ++x) n += Ink(x, y);
    return n;
  }

  // Accepts a closed ring. The top bar must span more than 8 columns, and both its ends must trace
  // down to within 6 rows of the bottom. The left trace, run along the bottom, must then end near
  // the bottom-right corner. Last, the centre must be open: the white run across the middle row
  // must be wider than 7, and the run down the middle column longer than 15.
  bool Zero() const {
    Pt p, q;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(q.x - p.x > 8 && Near(p.y, q.y, 6))) return false;
    Down(p), Down(q);
    if (!(B - p.y < 7 && B - q.y < 7)) return false;
    Right(p);
    if (!(Near(p.y, B, 5) && Near(p.x, R, 7))) return false;
    const int32_t cx = (L + R) / 2, cy = (T + B) / 2;
    // The white runs stop at the box edge.
    int32_t xl = cx, xr = cx, yu = cy, yd = cy;
    while (xl > L && !Ink(xl - 1, cy)) --xl;
    while (xr < R && !Ink(xr + 1, cy)) ++xr;
    if (!(xr - xl > 7)) return false;
    while (yu > T && !Ink(cx, yu - 1)) --yu;
    while (yd < B && !Ink(cx, yd + 1)) ++yd;
    return yd - yu > 15;
  }

  // Accepts a stem with a short head and a wider foot. The first ink of the middle row, moved one
  // column right when that pixel is ink too, is traced up and down; the stem must stay within 3
  // columns and be 20 to 28 rows long. Two rows below its top the width must be under 8. Two rows
  // above its bottom the foot must be 5 to 13 wide, and from the foot's left end the vertical ink
  // must span at least 8 rows.
  bool One() const {
    const int32_t row = (T + B) / 2;
    int32_t x = FirstInk(row, L, R);
    // Both the no-ink value R + 1 and ink in column R itself reject the box.
    if (!(x < R)) return false;
    if (Ink(x + 1, row)) ++x;
    Pt p{x, row}, q{x, row}, s;
    Up(p), Down(q);
    if (!(Near(p.x, q.x, 4) && Near(q.y - p.y, 24, 5))) return false;
    p.y += 2;
    s = p;
    Left(s), Right(p);
    if (!(p.x - s.x < 8)) return false;
    q.y -= 2;
    s = q;
    Left(s), Right(q);
    if (!Near(q.x - s.x, 9, 5)) return false;
    q = s;
    Up(q), Down(s);
    return std::abs(s.y - q.y) >= 8;
  }

  // Follows the zig-zag of a 2. Top bar about 10 wide (7 to 13), right side at least 8 rows down,
  // middle bar about 10 to the left, left side at least 7 rows down, bottom bar about 10 to the
  // right. The bottom bar must end within 3 columns of where the top bar began (s).
  bool Two() const {
    Pt p, q;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(Near(q.x - p.x, 10, 4) && Near(p.y, q.y, 4))) return false;
    const int32_t s = p.x;
    p = q;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y >= 8)) return false;
    p = q;
    Left(p);
    if (!(Near(p.y, q.y, 4) && Near(q.x - p.x, 10, 4))) return false;
    q = p;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y >= 7)) return false;
    p = q;
    Right(q);
    return Near(p.y, q.y, 4) && Near(q.x - p.x, 10, 4) && Near(s, p.x, 4);
  }

  // Needs a top bar at least 7 wide, a right side 21 to 27 rows long and a bottom bar at least 7
  // wide. The first ink in the quarter and three-quarter rows must lie at least 6 columns in from
  // L, so the left side is open. Column x2 - 3 must then hold ink in rows r1 + 1..r2. With T = 0
  // and B = 24, r1 = 6 and r2 = 18.
  bool Three() const {
    Pt p, q;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(q.x - p.x >= 7 && Near(p.y, q.y, 4))) return false;
    p = q;
    Down(q);
    if (!(Near(q.y - p.y, 24, 4) && Near(p.x, q.x, 4))) return false;
    p = q;
    Left(p);
    if (!(q.x - p.x >= 7 && Near(p.y, q.y, 4))) return false;
    const int32_t r1 = (3 * T + B) / 4, r2 = (T + 3 * B) / 4;
    const int32_t x1 = FirstInk(r1, L, R), x2 = FirstInk(r2, L, R);
    if (!(x1 - L >= 6 && x2 - L >= 6)) return false;
    int32_t y = r2;
    while (y > r1 && !Ink(x2 - 3, y)) --y;
    return y > r1;
  }

  // Needs ink in the first five columns of the middle row, forming a left stem more than 14 rows
  // long that stops more than 3 rows above B. Tracing right from the stem's top must move fewer
  // than 9 columns. From the stem's foot, the bar must run 13 to 19 columns right. The second
  // stroke must span 8 to 14 rows, end within 3 rows of B, and have a foot under 9 wide.
  bool Four() const {
    const int32_t row = (T + B) / 2;
    const int32_t x = FirstInk(row, L, L + 4);
    if (x > L + 4) return false;
    Pt p{x, row}, q{x, row}, s;
    Up(p), Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y > 14 && B - q.y > 3)) return false;
    s = p;
    Right(s);
    if (!Near(s.x, p.x, 9)) return false;
    p = q;
    Right(q);
    if (!(Near(p.y, q.y, 4) && Near(q.x - p.x, 16, 4))) return false;
    p = q;
    Up(p), Down(q);
    if (!(Near(p.x, q.x, 4) && Near(q.y, B, 4) && Near(q.y - p.y, 11, 4))) return false;
    p = q;
    Left(p);
    if (!(q.x - p.x < 9)) return false;
    // The diagonal from (R - 7, T + 7) up to the right must stay white. With T = 0 and R = 16 it
    // checks (9, 7) through (15, 1) and succeeds on reaching x = 16.
    int32_t cx = R - 7, cy = T + 7;
    while (cx < R && !Ink(cx, cy)) ++cx, --cy;
    return cx == R;
  }

  // Needs a top bar 10 to 16 wide whose right end runs down fewer than 5 rows. Then: left side
  // down at least 8 rows, bar right 10 to 16, right side down at least 7, bottom bar left 10 to
  // 16. From the bottom bar's left end, and from 3 columns right of it, the ink may climb fewer
  // than 6 rows.
  bool Five() const {
    Pt p, q, s;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(Near(q.x - p.x, 13, 4) && Near(p.y, q.y, 4))) return false;
    s = q;
    Down(s);
    q = p;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y >= 8 && s.y - p.y < 5)) return false;
    p = q;
    Right(q);
    if (!(Near(p.y, q.y, 4) && Near(q.x - p.x, 13, 4))) return false;
    p = q;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y >= 7)) return false;
    p = q;
    Left(p);
    if (!(Near(p.y, q.y, 4) && Near(q.x - p.x, 13, 4))) return false;
    q = p;
    Up(p);
    if (!(q.y - p.y < 6)) return false;
    p = {q.x + 3, q.y};
    Up(p);
    return q.y - p.y < 6;
  }

  bool Six() const {
    Pt p, q, s;
    // Starts a quarter of the way across; with L = 0 and R = 16 that is column 4.
    if (!TopStart((3 * L + R) / 4, p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(q.x - p.x > 7 && Near(p.y, q.y, 4))) return false;
    s = q;
    q = p;
    Down(q), Down(s);
    // The left side must be 20 to 28 rows long, while the top bar's right end may drop at most 7
    // rows.
    if (!(Near(p.x, q.x, 4) && Near(q.y - p.y, 24, 5) && Near(s.y, p.y, 8))) return false;
    p = q;
    Right(q);
    if (!(Near(q.x - p.x, 15, 4) && Near(p.y, q.y, 4))) return false;
    p = q;
    Up(p);
    if (!(Near(p.x, q.x, 4) && Near(q.y - p.y, 8, 4))) return false;
    q = p;
    Left(p);
    // Closes the lower loop (bar right 12 to 18, up 5 to 11, back left 12 to 18). The loop's top
    // must stay more than 6 rows above B.
    if (!(Near(q.x - p.x, 15, 4) && Near(p.y, q.y, 4) && B - p.y > 6)) return false;
    // With T = 0 and B = 24 this is row 8, which must be white from the middle column to R - 1.
    const int32_t row = (B + 2 * T) / 3;
    for (int32_t x = (L + R) / 2; x <= R - 1; ++x) {
      if (Ink(x, row)) return false;
    }
    const int32_t r = (T + 3 * B) / 4;
    int n = 0;
    // Counts columns that are ink in both row r and row r + 1. The count must be 2 to 9.
    for (int32_t x = L; x <= R; ++x) n += Ink(x, r) && Ink(x, r + 1);
    return n >= 2 && n <= 9;
  }

  // Needs a top bar 9 to 15 wide whose left end drops fewer than 9 rows and whose right end drops
  // more than 8. From there, a stroke more than 7 rows long must reach within 3 rows of B. At its
  // foot it must be under 7 wide and more than 4 columns from each edge.
  bool Seven() const {
    Pt p, q, s;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(Near(q.x - p.x, 12, 4) && Near(p.y, q.y, 4))) return false;
    s = q;
    Down(p), Down(q);
    if (!(q.y - s.y > 8 && p.y - s.y < 9)) return false;
    p = q;
    Left(p);
    q = p;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y > 7 && Near(B, q.y, 4))) return false;
    p = q;
    Left(p), Right(q);
    if (!(Near(p.y, q.y, 4) && q.x - p.x < 7 && p.x - L > 4 && R - q.x > 4)) return false;
    // Both tracers restart from the midpoint of the foot, four rows higher, where the width must
    // again be under 7.
    p = q = {(p.x + q.x) / 2, (p.y + q.y) / 2 - 4};
    Left(p), Right(q);
    return std::abs(q.x - p.x) < 7;
  }

  // Needs a top bar t columns wide (at least 8) whose ends both reach within 3 rows of B. Traced
  // along the bottom, p ends at the right and q at the left. Their span must be 14 to 22 and
  // exceed t + 2.
  bool Eight() const {
    Pt p, q;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(q.x - p.x >= 8 && Near(p.y, q.y, 4))) return false;
    const int32_t t = q.x - p.x;
    Down(p), Down(q);
    if (!(Near(p.y, B, 4) && Near(q.y, B, 4))) return false;
    Right(p), Left(q);
    if (!(Near(p.x - q.x, 18, 5) && p.x - q.x - 2 > t)) return false;
    // Starting from the bottom, the climb up column x crosses ink, then the lower hole. It must
    // reach the waist near the middle row, cross the waist, and still be near the middle. It then
    // crosses the upper hole and the top ink, ending within 3 rows of T.
    const int32_t x = (p.x + q.x) / 2;
    int32_t y = (p.y + q.y) / 2;
    const int32_t mid = (T + B) / 2;
    // Up the column, never above the box.
    while (y > T && Ink(x, y - 1)) --y;
    while (y > T && !Ink(x, y - 1)) --y;
    if (!Near(y, mid, 5)) return false;
    while (y > T && Ink(x, y - 1)) --y;
    if (!Near(y, mid, 5)) return false;
    const int32_t m = y;
    while (y > T && !Ink(x, y - 1)) --y;
    while (y > T && Ink(x, y - 1)) --y;
    if (!Near(y, T, 4)) return false;
    p = q = {x, m};
    Right(p), Left(q);
    // The waist row m must be more than 7 wide. The row halfway between m and B needs at least 10
    // ink pixels.
    return std::abs(q.x - p.x) > 7 && Near(p.y, q.y, 5) && CountInk((m + B) / 2) >= 10;
  }

  // Needs a top bar 12 to 18 wide and a left side more than 8 rows long that stops more than 6
  // rows from B. Then a middle bar 12 to 18 to the right, and a right side spanning 20 to 28 rows.
  // The three-quarter row must hold fewer than 8 ink pixels.
  bool Nine() const {
    Pt p, q;
    if (!TopStart(p)) return false;
    q = p;
    Left(p), Right(q);
    if (!(Near(q.x - p.x, 15, 4) && Near(p.y, q.y, 4))) return false;
    q = p;
    Down(q);
    if (!(Near(p.x, q.x, 4) && q.y - p.y > 8 && std::abs(q.y - B) > 6)) return false;
    p = q;
    Right(q);
    if (!(Near(q.x - p.x, 15, 4) && Near(p.y, q.y, 4))) return false;
    p = q;
    Up(p), Down(q);
    if (!(Near(p.x, q.x, 4) && Near(q.y - p.y, 24, 5))) return false;
    return CountInk((3 * B + T) / 4) < 8;
  }

 private:
  int32_t L, T, R, B;
};

}  // namespace

// Any digit outside 0..9 returns false.
bool StructuralTest(int digit, const OCRCharBox& box) {
  const Box b(box);
  switch (digit) {
    case 0:
      return b.Zero();
    case 1:
      return b.One();
    case 2:
      return b.Two();
    case 3:
      return b.Three();
    case 4:
      return b.Four();
    case 5:
      return b.Five();
    case 6:
      return b.Six();
    case 7:
      return b.Seven();
    case 8:
      return b.Eight();
    case 9:
      return b.Nine();
    default:
      return false;
  }
}

// Runs over every box in OCRBoxTable.
void funcOCRClassifyDigits() {
  for (int32_t i = 0; i < OCRBoxTable.count; ++i) {
    OCRCharBox& box = OCRBoxTable.boxes[static_cast<size_t>(i)];
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    int candidates = 0;
    int digit = 0;
    // Only boxes 20 to 28 rows tall (bottom minus top) are tested; any other box goes to the
    // template matcher.
    if (std::abs(h - 24) < 5) {
      for (int d = 0; d < 10; ++d) {
        if (std::abs(w - kGateWidths[d]) < 5 && StructuralTest(d, box)) {
          ++candidates;
          digit = d;
        }
      }
    }
    // A single acceptance sets the digit with confidence 4. Several acceptances give '@' with
    // confidence 0 and skip template matching. No acceptance leaves the box to
    // funcOCRMatchTemplates.
    if (candidates == 1) {
      box.ch = static_cast<char>('0' + digit);
      box.confidence = 4;
    } else if (candidates > 1) {
      box.ch = '@';
      box.confidence = 0;
    } else {
      funcOCRMatchTemplates(box);
    }
  }
}

}  // namespace analysis::e13b
