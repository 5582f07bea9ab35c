#!/usr/bin/env python3
"""Codes a PBM page as a one-strip T.6 (Group 4) TIFF the way other coders do, independently of the codec.

usage: g4_recode.py [--pass-on-b2] [--segment N] IN.pbm OUT.tif

Each line is coded against the one before with the two-dimensional modes of ITU-T T.4 section 4.2 and T.6,
with two habits of coders other than the usual ones, which a reader that takes runs of zero width (as
libtiff's does) reads as the same page:
  --pass-on-b2  pass mode also when b2 is on a1 (not only left of it): the next code then starts from a0 on
                a1, a vertical code to the left of b1 or a horizontal code whose first run is zero;
  --segment N   the line's runs are cut at every multiple of N pixels, as a coder that assembles a line
                from pieces leaves them: a run of zero width of the other colour at each cut, coded in
                turn (a vertical code on a0 where b1 lies 1 to 3 pixels right of the cut).
b1 is the first change of the reference line right of a0 whose colour is a0's other; the reference's
runs of zero width count, as they do for such a reader. Prints "vertical-on-a0 N horizontal-zero N
pass-on-b2 N": how often each of the unusual codes was written.
"""
import struct
import sys

WHITE_TERM = (
    "00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 110100 110101 "
    "101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 0101011 0010011 0100100 "
    "0011000 00000010 00000011 00011010 00011011 00010010 00010011 00010100 00010101 00010110 00010111 "
    "00101000 00101001 00101010 00101011 00101100 00101101 00000100 00000101 00001010 00001011 01010010 "
    "01010011 01010100 01010101 00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 "
    "00110010 00110011 00110100"
).split()
WHITE_MAKEUP = (  # 64, 128, ..., 1728
    "11011 10010 010111 0110111 00110110 00110111 01100100 01100101 01101000 01100111 011001100 "
    "011001101 011010010 011010011 011010100 011010101 011010110 011010111 011011000 011011001 "
    "011011010 011011011 010011000 010011001 010011010 011000 010011011"
).split()
BLACK_TERM = (
    "0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 00000100 00000111 "
    "000011000 0000010111 0000011000 0000001000 00001100111 00001101000 00001101100 00000110111 "
    "00000101000 00000010111 00000011000 000011001010 000011001011 000011001100 000011001101 "
    "000001101000 000001101001 000001101010 000001101011 000011010010 000011010011 000011010100 "
    "000011010101 000011010110 000011010111 000001101100 000001101101 000011011010 000011011011 "
    "000001010100 000001010101 000001010110 000001010111 000001100100 000001100101 000001010010 "
    "000001010011 000000100100 000000110111 000000111000 000000100111 000000101000 000001011000 "
    "000001011001 000000101011 000000101100 000001011010 000001100110 000001100111"
).split()
BLACK_MAKEUP = (  # 64, 128, ..., 1728
    "0000001111 000011001000 000011001001 000001011011 000000110011 000000110100 000000110101 "
    "0000001101100 0000001101101 0000001001010 0000001001011 0000001001100 0000001001101 "
    "0000001110010 0000001110011 0000001110100 0000001110101 0000001110110 0000001110111 "
    "0000001010010 0000001010011 0000001010100 0000001010101 0000001011010 0000001011011 "
    "0000001100100 0000001100101"
).split()
EXTENDED_MAKEUP = (  # 1792, 1856, ..., 2560, both colours
    "00000001000 00000001100 00000001101 000000010010 000000010011 000000010100 000000010101 "
    "000000010110 000000010111 000000011100 000000011101 000000011110 000000011111"
).split()
PASS, HORIZONTAL = "0001", "001"
VERTICAL = {0: "1", 1: "011", 2: "000011", 3: "0000011", -1: "010", -2: "000010", -3: "0000010"}
EOL = "000000000001"


def makeup(colour, run):
    if run >= 1792:
        return EXTENDED_MAKEUP[(run - 1792) // 64]
    return (BLACK_MAKEUP if colour else WHITE_MAKEUP)[run // 64 - 1]


def run_code(colour, run):
    out = []
    while run >= 2560 + 64:
        out.append(EXTENDED_MAKEUP[-1])
        run -= 2560
    if run >= 64:
        out.append(makeup(colour, run - run % 64))
        run %= 64
    out.append((BLACK_TERM if colour else WHITE_TERM)[run])
    return "".join(out)


def read_pbm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 3:
        while data[at : at + 1].isspace():
            at += 1
        if data[at : at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at : at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P4":
        raise SystemExit("not a raw PBM: " + path)
    width, height = int(fields[1]), int(fields[2])
    stride = (width + 7) // 8
    raster = data[at + 1 : at + 1 + stride * height]
    return width, height, [raster[y * stride : (y + 1) * stride] for y in range(height)]


def changes_of(row, width):
    """Positions where the colour changes along the row, starting from white."""
    bits = bin(int.from_bytes(row, "big") | (1 << (8 * len(row))))[3 : 3 + width]
    out, colour = [], "0"
    at = bits.find("1" if colour == "0" else "0")
    while at >= 0:
        out.append(at)
        colour = "1" if colour == "0" else "0"
        at = bits.find("1" if colour == "0" else "0", at)
    return out


def cut(changes, width, segment):
    """The changes with a run of zero width at every multiple of `segment` inside a run."""
    out, i = [], 0
    for x in range(segment, width, segment):
        while i < len(changes) and changes[i] < x:
            out.append(changes[i])
            i += 1
        if i < len(changes) and changes[i] == x:
            continue
        out += [x, x]
    return out + changes[i:]


def code_line(cur, ref, width, pass_on_b2, counts):
    at = lambda c, i: c[i] if i < len(c) else width  # noqa: E731
    out, a0, colour, i, j = [], -1, 0, 0, 0
    while a0 < width:
        # Every reference change up to two before the last b1 lies at or left of a0: the search for the
        # first one right of it, of the wanted colour, starts there.
        j = max(j - 2, 0)
        j += (j & 1) != colour
        while at(ref, j) <= a0 and at(ref, j) < width:
            j += 2
        b1, b2 = at(ref, j), at(ref, j + 1)
        a1, a2 = at(cur, i), at(cur, i + 1)
        if b2 < a1 or (pass_on_b2 and b2 == a1 and b2 < width):
            out.append(PASS)
            counts["pass-on-b2"] += b2 == a1
            a0 = b2
        elif -3 <= a1 - b1 <= 3:
            out.append(VERTICAL[a1 - b1])
            counts["vertical-on-a0"] += a1 == a0
            a0, colour, i = a1, colour ^ 1, i + 1
        else:
            start = max(a0, 0)
            out += [HORIZONTAL, run_code(colour, a1 - start), run_code(colour ^ 1, a2 - a1)]
            counts["horizontal-zero"] += (a0 >= 0 and a1 == a0) or a2 == a1 < width
            a0, i = a2, i + 2
    return "".join(out)


def write_tiff(path, width, height, strip):
    entries = [(256, 4, width), (257, 4, height), (258, 3, 1), (259, 3, 4), (262, 3, 0), (273, 4, 0),
               (277, 3, 1), (278, 4, height), (279, 4, len(strip))]
    offset = 8 + 2 + 12 * len(entries) + 4
    head = b"II" + struct.pack("<HI", 42, 8) + struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        value = offset if tag == 273 else value
        field = struct.pack("<HI", value, 0)[:4] if kind == 3 else struct.pack("<I", value)
        head += struct.pack("<HHI", tag, kind, 1) + field
    open(path, "wb").write(head + struct.pack("<I", 0) + strip)


def main(argv):
    pass_on_b2 = "--pass-on-b2" in argv
    segment = int(argv[argv.index("--segment") + 1]) if "--segment" in argv else 0
    names = [a for k, a in enumerate(argv) if not a.startswith("--") and (k == 0 or argv[k - 1] != "--segment")]
    width, height, rows = read_pbm(names[0])
    counts = {"vertical-on-a0": 0, "horizontal-zero": 0, "pass-on-b2": 0}
    bits, ref = [], []
    for row in rows:
        cur = changes_of(row, width)
        if segment:
            cur = cut(cur, width, segment)
        bits.append(code_line(cur, ref, width, pass_on_b2, counts))
        ref = cur
    bits.append(EOL + EOL)
    text = "".join(bits)
    text += "0" * (-len(text) % 8)
    write_tiff(names[1], width, height, int(text, 2).to_bytes(len(text) // 8, "big"))
    print(" ".join(f"{k} {v}" for k, v in counts.items()))


if __name__ == "__main__":
    main(sys.argv[1:])
