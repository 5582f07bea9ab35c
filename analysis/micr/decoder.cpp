// The decoder's pipeline: classification, conditioning, repacking, character finding, both tries per
// character, assembly in reading order, the merge of the two tries and the transit repair.
#include "analysis/micr/decoder.h"

#include <algorithm>
#include <cstring>

#include "analysis/micr/classifiers.h"
#include "analysis/micr/debug_logs.h"
#include "analysis/micr/line_rules.h"
#include "analysis/services.h"
#include "zarnbase/param_ids.h"

namespace analysis::micr {

namespace {

// Scanner-info results 200 and 30 both let classification proceed; any other result keeps the
// default classes.
constexpr int kInfoOk = 200;
constexpr int kInfoFamily = 30;
constexpr int kClassifierBaseline = 127;
constexpr std::size_t kRepackWords = 131072 / 2;
constexpr int kMaxRead = 100;
// Offset distances: a gap of more than 350 between neighbours gives a space, and more than 500
// marks leading noise.
constexpr int kGap = 350;
constexpr int kStartNoise = 500;

// A bounds-checked compare: a position past the end is never a match.
bool At(std::string_view s, std::size_t i, char c) {
  return i < s.size() && s[i] == c;
}

constexpr int kDumpThrough = 209;  // the sample dump runs past the character up to this index
constexpr int kDumpPeaks = 8;

// The record's peaks, one line each, at most eight.
void LogPeaks(const MicrLogs& logs, const MicrCharRecord& r) {
  for (int k = 0; k < std::min(r.PeakCount(), kDumpPeaks); ++k) {
    const auto i = static_cast<std::size_t>(k);
    logs.funcMicrResultLog(
        Format("iPeak = %5d, iHeight = %5d, iWidth = %5d", r.iPeak[i], r.iHeight[i], r.iWidth[i]));
  }
}

// A doubtful record in full: its samples (past its end up to the dump's last index), its fields and
// peaks to the result log, and its short summary to all three logs (each behind its own switch).
void LogRecordDump(const MicrLogs& logs, const MicrCharRecord& r, const SignalView& view, int index,
                   int signalValue) {
  // Levels are taken relative to the record's offset; the second column subtracts the baseline
  // 127.
  const auto sample = [&](int i) {
    const int level = view.Level(static_cast<int64_t>(r.iCharOffset) + i);
    logs.funcMicrResultLog(Format("pbInputBuffer[%5d] = %7d, %7d", i, level, level - kClassifierBaseline));
  };
  if (logs.TextLogsOn()) {
    int i = 0;
    for (; i < r.iCharWidth; ++i) sample(i);
    logs.funcMicrResultLog("---------------------");
    // Continues from the character's width up to index 209; a character wider than that skips this
    // part.
    for (; i <= kDumpThrough; ++i) sample(i);
    logs.funcMicrResultLog(Format("cChar = %c, bChar = %5d, iCharWidth = %5d, iCharOffset = %5d", r.cChar,
                                  r.bChar, r.iCharWidth, r.iCharOffset));
    LogPeaks(logs, r);
  }
  const std::string summary = Format("%04d:  %c  %2d %10d", index, r.cChar, r.bChar, signalValue);
  logs.funcMicrTempLog(summary);
  logs.funcMicrTestLog(summary);
  logs.funcMicrResultLog(summary);
}

}  // namespace

ScannerClasses ClassifyScanner(Services& services) {
  ScannerClasses c;
  ScannerInquiry inquiry;
  const int32_t info = services.QV600GetScannerInfo(inquiry, false);
  if (info != kInfoOk && info != kInfoFamily) return c;
  // A recognised result starts both classes at 3; the scan below may replace them.
  c = ScannerClasses{3, 3};
  // The scan stops at the end of the text: nothing past it is read.
  const std::string_view product(inquiry.product.c_str());
  for (std::size_t i = 0; i < product.size(); ++i) {
    // An 'R' with a '7' three places later sets model class 8, as in "RM 70"; a '0' right after
    // the '7' also sets rate class 8.
    if (At(product, i, 'R') && At(product, i + 3, '7')) {
      c.modelClass = 8;
      if (At(product, i + 4, '0')) c.rateClass = 8;
      break;
    }
    // Otherwise only a '6' or an '8' can start a model number; any other character moves the scan
    // on.
    if (!At(product, i, '6') && !At(product, i, '8')) continue;
    const char next = i + 1 < product.size() ? product[i + 1] : '\0';
    // "60" means model class 2, with rate class 2 for "600", 4 for "605" and 3 otherwise.
    if (product[i] == '6' && next == '0') {
      c.modelClass = 2;
      if (At(product, i + 2, '0')) c.rateClass = 2;
      if (At(product, i + 2, '5')) c.rateClass = 4;
      break;
    }
    int rate = 0;
    if (product[i] == '6' && next == '2') rate = 5;
    if (product[i] == '6' && next == '3') rate = 6;
    if (product[i] == '6' && next == '4') rate = 9;
    if (product[i] == '8' && next == '4') rate = 7;
    // Of the other pairs only "62", "63", "64" and "84" classify, and the serial number is asked
    // for only then.
    if (rate == 0) continue;
    const std::string serial = services.QV600GetScannerSerialNumber();
    c.modelClass = 3;
    // A serial number shorter than six characters has no sixth to select the fast QV620.
    c.rateClass = rate != 5 ? rate : (serial.size() >= 6 && serial[5] == '2' ? 5 : 3);
    break;
  }
  return c;
}

// State kept across decodes under decodeMutex_: the classification made once, the buffers, and the
// log counters and doubt flag copied into each decode's MicrLogs.
struct MagneticDecoder::Work {
  bool classified = false;
  ScannerClasses classes;
  MicrConditioner conditioner;
  WordBuffer repacked = WordBuffer(kRepackWords);
  std::array<MicrCharRecord, kMaxRecords> records{};
  std::array<char, kMaxRead> signalChar{};
  std::array<char, kMaxRead> signalDigit{};
  int32_t documentCounter = 0;
  int32_t dumpCounter = 0;
  bool tempFlag = false;

  // The decoding steps, in the order Decode takes them.
  std::size_t ConditionAndRepack(uint16_t* samples, int32_t byteCount, int32_t front, int32_t rear);
  int ReadCharacters(std::span<const uint16_t> signal, Services& services, MicrLogs& logs);
  void ReadCharacter(int read, const SignalView& view, MicrLogs& logs);
  int Assemble(int read, KeptResults& fresh) const;
  void LogMerged(const MicrLogs& logs, const KeptResults& fresh, const char* merged, std::size_t words,
                 int read) const;
};

MagneticDecoder::MagneticDecoder() : work_(std::make_unique<Work>()) {}
MagneticDecoder::~MagneticDecoder() = default;

bool MagneticDecoder::classified() const {
  // Takes the decode lock, so it waits for any decode in progress.
  std::lock_guard lock(decodeMutex_);
  return work_->classified;
}

ScannerClasses MagneticDecoder::classes() const {
  std::lock_guard lock(decodeMutex_);
  return work_->classes;
}

namespace {

struct SetUp {
  int preset, rate, direction, maximum;
};

// The RM 70 class (8) takes its samples at one density in colour and in gray: the device library samples
// the magnetic head alike for both, so a separate colour figure (54000, 3.3 % below) stretched every colour
// line and misread it.
SetUp SetUpFor(ScannerClasses c) {
  // Rate class 8 uses its own preset 8 at 55800 with the full 16-bit range; the other classes keep
  // their model class as preset, class 9 samples at 56065, and class 7 is the only one with
  // direction 2.
  if (c.rateClass == 8) return {8, 55800, 0, 65535};
  if (c.rateClass == 9) return {c.modelClass, 56065, 0, 4132};
  if (c.rateClass == 7) return {c.modelClass, 50000, 2, 4132};
  return {c.modelClass, 50000, 0, 4132};
}

Repacking RepackingFor(ScannerClasses c, int32_t front, int32_t rear) {
  // Colour means either side's image parameter is non-zero; the rules are tried in order, so rate
  // class 8 never repacks, even in colour.
  const bool colour = front != 0 || rear != 0;
  if (c.rateClass == 8) return Repacking::kNone;
  if (c.rateClass == 2 || c.rateClass == 4) return Repacking::kFiveForFour;
  const bool fast = c.rateClass == 6 || c.rateClass == 7;
  // Model 3 at rate 3 with a front colour of 1 gives four-for-three; model 3 at rate 6 with a rear
  // of 2 gives two-for-three.
  if (c.modelClass == 3 && colour && !fast && c.rateClass != 9) return Repacking::kFourForThree;
  if (c.modelClass == 3 && fast && (front == 2 || rear == 2)) return Repacking::kTwoForThree;
  return Repacking::kNone;
}

}  // namespace

// The samples conditioned to the analysis rate and repacked for the scanner's class into `repacked`: the
// number of words of signal.
std::size_t MagneticDecoder::Work::ConditionAndRepack(uint16_t* samples, int32_t byteCount, int32_t front,
                                                      int32_t rear) {
  const SetUp setUp = SetUpFor(classes);
  // A negative count or a null buffer becomes zero bytes.
  const int64_t bytes = samples != nullptr ? std::max<int32_t>(byteCount, 0) : 0;
  const int count = static_cast<int>(bytes / 2);
  // length is in bytes at the analysis rate: 10000 bytes at 55800 give 8960 bytes, that is 4480
  // words.
  int64_t length = bytes * kConditionedRate / setUp.rate;  // 64-bit: the product outgrows 32 bits
  if (count > 0) {
    // Setup, conditioning and release happen on each decode; conditioning overwrites the caller's
    // samples, and those are what repacking then reads.
    conditioner.funcMicrSetup(setUp.preset, 2, 0, setUp.maximum, setUp.rate, setUp.direction);
    const int conditioned = conditioner.funcMicrConditionSamples(samples, count, 2, 0, 0);
    conditioner.funcMicrRelease();
    // Only what conditioning produced is analysed.
    length = std::min<int64_t>(
        length, 2LL * (conditioned > 0 ? conditioned : std::min(count, kMaxConditionedSamples)));
  }
  const auto inputWords = static_cast<std::size_t>(std::max<int64_t>(length / 2, 0));
  return Repack(std::span<const uint16_t>(samples, samples != nullptr ? inputWords : 0),
                RepackingFor(classes, front, rear), repacked);
}

// Both tries at the character of record `read`: the peaks' reading with its confidence, and the signal's
// best match among the symbols when the peaks are not sure.
void MagneticDecoder::Work::ReadCharacter(int read, const SignalView& view, MicrLogs& logs) {
  MicrCharRecord& r = records[static_cast<std::size_t>(read)];
  funcMICRConfidence(r, view, kClassifierBaseline, &logs);
  const char peaksChar = r.cChar;
  const CharacterLevels levels(r, view, kClassifierBaseline);  // shared by every symbol tried
  int best = -1;
  char bestChar = '@';
  // A sure peaks reading is scored only once, against its own symbol.
  if (r.iConf == 9) {
    best = IsItAMICR(r, levels, &logs);
    bestChar = peaksChar;
  }
  // A doubtful peaks reading, or a sure one scoring under 90, has all 14 symbols scored; IsItAMICR
  // scores the symbol in r.cChar, so that field is set to each symbol in turn and restored
  // afterwards.
  if (r.iConf < 9 || best < 90) {
    std::array<int, 14> scores{};
    for (std::size_t i = 0; i < scores.size(); ++i) {
      r.cChar = kE13bSymbols[i];
      scores[i] = IsItAMICR(r, levels, &logs);
    }
    r.cChar = peaksChar;
    const SignalChoice choice = ChooseSignal(scores);
    bestChar = choice.symbol;
    best = choice.score;
  }
  const auto ri = static_cast<std::size_t>(read);
  signalChar[ri] = bestChar;
  signalDigit[ri] = SignalChoice{bestChar, best}.Digit();
  const char peaksDigit = static_cast<char>('0' + r.iConf);
  // Any digit short of 9 sets the doubt flag in both Work and the logs; Decode copies Work's flag
  // into each later decode's logs and does not clear it.
  if (peaksDigit != '9' || signalDigit[ri] != '9') {
    tempFlag = true;
    logs.tempFlag = true;
  }
  if (logs.TextLogsOn()) {
    const std::string line =
        Format("%04d:  %c  %2d %10d szConf= %c sz2Conf = %c, iCharOffset = %d", read, r.cChar, r.bChar,
               signalDigit[ri] - '0', peaksDigit, signalDigit[ri], r.iCharOffset);
    logs.funcMicrTestLog(line);
    logs.funcMicrResultLog(line);
  }
  if ((peaksDigit != '9' || signalDigit[ri] != '9') && (logs.TextLogsOn() || logs.TempLogOn()))
    LogRecordDump(logs, r, view, read, signalDigit[ri] - '0');
}

// The characters found in the signal, each read by both tries: how many were read.
int MagneticDecoder::Work::ReadCharacters(std::span<const uint16_t> signal, Services& services,
                                          MicrLogs& logs) {
  // Rate classes 5, 8 and 9 search with narrow characters.
  const bool narrow = classes.rateClass == 5 || classes.rateClass == 8 || classes.rateClass == 9;
  const int found = signal.empty() ? 0 : funcMicrFindCharacters(records, signal, narrow, services);
  const SignalView view(signal, kClassifierBaseline);
  int read = 0;
  // Reading stops at the first empty record (offset 0), at the number found, or at 100.
  for (; read < found && read < kMaxRead && records[static_cast<std::size_t>(read)].iCharOffset != 0; ++read)
    ReadCharacter(read, view, logs);
  return read;
}

// The characters put in reading order into `fresh` (the conditioned signal runs from the last character to
// the first), with a space for each wide gap and leading noise left out: the line's length.
int MagneticDecoder::Work::Assemble(int read, KeptResults& fresh) const {
  int n = 0;
  const auto offset = [&](int r) { return records[static_cast<std::size_t>(r)].iCharOffset; };
  const auto put = [&](int pos, char pc, char pd, uint32_t at, char sc, char sd) {
    const auto p = static_cast<std::size_t>(pos);
    fresh.peaksLine[p] = pc, fresh.peaksConf[p] = pd, fresh.table[p] = at;
    fresh.signalLine[p] = sc, fresh.signalConf[p] = sd;
  };
  const auto weakLast = [&] { return records[0].iConf < 8 && signalDigit[0] < '9'; };
  bool dropLast = false;
  for (int r = read - 1; r >= 0 && n < kMaxFromRecords; --r) {
    // Until a character is kept, a record more than 500 beyond its next record is leading noise:
    // with offsets 9000 and 8300, the record at 9000 is dropped.
    if (n == 0 && r != 0 && offset(r) > offset(r - 1) + kStartNoise) continue;
    // Record 0, last in reading order, is dropped when marked below, or when record 1 lies at
    // least 501 beyond it and both tries are weak (peaks below 8, signal below '9').
    if (r == 0 && (dropLast || (read > 1 && offset(1) >= offset(0) + kStartNoise + 1 && weakLast())))
      continue;
    const MicrCharRecord& rec = records[static_cast<std::size_t>(r)];
    const auto ri = static_cast<std::size_t>(r);
    const bool first = n == 0;
    put(n++, rec.cChar, static_cast<char>('0' + rec.iConf), static_cast<uint32_t>(rec.iCharOffset),
        signalChar[ri], signalDigit[ri]);
    // A gap wider than 350 to the next record gets a space placed 200 past that record's offset,
    // except after the first character kept; before a weak last character the gap drops that
    // character instead.
    if (first || r == 0 || offset(r) <= offset(r - 1) + kGap) continue;
    if (r == 1 && weakLast()) {
      dropLast = true;
    } else {
      put(n++, ' ', '9', static_cast<uint32_t>(offset(r - 1) + 200), ' ', '9');
    }
  }
  return n;
}

// The merged line, both tries and each record found with its peaks.
void MagneticDecoder::Work::LogMerged(const MicrLogs& logs, const KeptResults& fresh, const char* merged,
                                      std::size_t words, int read) const {
  logs.funcMicrResultLog(Format("iCodes = %d", static_cast<int>(words * 2)));
  logs.funcMicrResultLog(Format("\nTRY2: PEAKS  szMICR  = %s\n", merged));
  logs.funcMicrResultLog(Format("TRY2: PEAKS  szConf  = %s\n", fresh.peaksConf.data()));
  logs.funcMicrResultLog(Format("\nTRY2: SIGNAL sz2MICR = %s\n", fresh.signalLine.data()));
  logs.funcMicrResultLog(Format("TRY2: SIGNAL sz2Conf = %s\n", fresh.signalConf.data()));
  // Dist runs to the next record found; the last one's successor is the empty record (offset 0).
  for (int r = 0; r < read; ++r) {
    const MicrCharRecord& rec = records[static_cast<std::size_t>(r)];
    logs.funcMicrResultLog(Format("cC = %c, bC = %2d, iCW = %4d, iCOffset = %5d, Dist = %5d", rec.cChar,
                                  rec.bChar, rec.iCharWidth, rec.iCharOffset,
                                  records[static_cast<std::size_t>(r + 1)].iCharOffset - rec.iCharOffset));
    LogPeaks(logs, rec);
  }
}

namespace {

// Before the merge the caller's line holds the first try's characters and digits.
void LogTries(const MicrLogs& logs, const KeptResults& fresh, std::size_t words) {
  logs.funcMicrResultLog(Format("iCodes = %d", static_cast<int>(words * 2)));
  // Writes the first try's line and digits twice, then the second try's.
  for (int twice = 0; twice < 2; ++twice) {
    logs.funcMicrResultLog(Format("\nszMICR = %s\n", fresh.peaksLine.data()));
    logs.funcMicrResultLog(Format("szConf = %s\n", fresh.peaksConf.data()));
  }
  logs.funcMicrResultLog(Format("\nsz2MICR = %s\n", fresh.signalLine.data()));
  logs.funcMicrResultLog(Format("sz2Conf = %s\n", fresh.signalConf.data()));
}

// The try with the higher confidence wins each place; neither sure enough gives a reject.
std::array<char, kLineBuffer> Merge(const KeptResults& fresh, int n) {
  // Zero-filled, so the places past n stay NUL; the transit repair looks at the first place's two
  // digits.
  std::array<char, kLineBuffer> merged{};
  for (std::size_t p = 0; p < static_cast<std::size_t>(n); ++p)
    merged[p] =
        MergeCharacter(fresh.peaksLine[p], fresh.peaksConf[p], fresh.signalLine[p], fresh.signalConf[p]);
  RepairTransit(merged, n, fresh.peaksConf[0], fresh.signalConf[0]);
  return merged;
}

}  // namespace

int32_t MagneticDecoder::Decode(uint16_t* samples, int32_t byteCount, char* codeLine, char* confidence) {
  // Without both buffers nothing is written and 0 is returned; otherwise both start as empty
  // strings before the lock is taken.
  if (codeLine == nullptr || confidence == nullptr) return 0;
  std::memset(codeLine, 0, 2);
  std::memset(confidence, 0, 2);
  std::lock_guard decodeLock(decodeMutex_);
  Work& w = *work_;
  Services& services = CurrentServices();
  MicrLogs logs(services);
  // The logs take Work's counters and doubt flag, so file names and switches carry over from one
  // decode to the next.
  logs.documentCounter = w.documentCounter;
  logs.dumpCounter = w.dumpCounter;
  logs.tempFlag = w.tempFlag;

  // The scanner is classified on the first decode only; nothing here classifies it again.
  if (!w.classified) {
    w.classes = ClassifyScanner(services);
    w.classified = true;
  }
  // The colour parameters are read on every decode and choose the repacking.
  const int32_t front = services.funcTableGetParam(zarn::param::kFrontImgColour);
  const int32_t rear = services.funcTableGetParam(zarn::param::kRearImgColour);
  const std::size_t words = w.ConditionAndRepack(samples, byteCount, front, rear);
  const std::span<const uint16_t> signal(w.repacked.data(), words);

  // Analysis.
  ++w.dumpCounter;
  logs.dumpCounter = w.dumpCounter;
  KeptResults fresh;
  // Records and per-record tries are cleared, so nothing from the previous document carries into
  // this one.
  w.records.fill(MicrCharRecord{});
  w.signalChar.fill(0);
  w.signalDigit.fill(0);
  if (services.funcTableGetParam(zarn::param::kOcrMicrVerifyLog) & MicrLogs::kDumpBit) logs.RawDump(signal);
  const int read = w.ReadCharacters(signal, services, logs);
  const int n = w.Assemble(read, fresh);
  if (logs.TextLogsOn()) LogTries(logs, fresh, words);

  const std::array<char, kLineBuffer> merged = Merge(fresh, n);
  // The caller's buffers need room for n characters and the terminator; the confidence returned is
  // the peaks try's digits, not a merged one.
  std::memcpy(codeLine, merged.data(), static_cast<std::size_t>(n) + 1);
  std::memcpy(confidence, fresh.peaksConf.data(), static_cast<std::size_t>(n) + 1);
  if (logs.TextLogsOn()) w.LogMerged(logs, fresh, merged.data(), words, read);
  {
    // Published under the separate results lock, so CopyResults does not wait for a decode's
    // analysis and sees either the old result or the new one.
    std::lock_guard resultsLock(resultsMutex_);
    kept_ = fresh;
  }
  // Counted after logging, so this decode's logs use the previous value.
  ++w.documentCounter;
  return n;
}

int32_t MagneticDecoder::CopyResults(char* peaksLine, char* peaksConf, uint8_t* table, char* signalLine,
                                     char* signalConf) const {
  std::lock_guard lock(resultsMutex_);
  // Each string copy takes the full kLineBuffer bytes, so each caller buffer needs that much room.
  if (peaksLine != nullptr) std::memcpy(peaksLine, kept_.peaksLine.data(), kLineBuffer);
  if (peaksConf != nullptr) std::memcpy(peaksConf, kept_.peaksConf.data(), kLineBuffer);
  if (signalLine != nullptr) std::memcpy(signalLine, kept_.signalLine.data(), kLineBuffer);
  if (signalConf != nullptr) std::memcpy(signalConf, kept_.signalConf.data(), kLineBuffer);
  if (table != nullptr) {
    for (std::size_t i = 0; i < kept_.table.size(); ++i) {
      const uint32_t v = kept_.table[i];
      // Each table entry becomes four bytes, least significant first, and TableEntry reads them
      // back in that order.
      for (std::size_t b = 0; b < 4; ++b) table[i * 4 + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  // The length of the kept peaks line, at most kLineBuffer.
  return static_cast<int32_t>(strnlen(kept_.peaksLine.data(), kLineBuffer));
}

KeptResults MagneticDecoder::Results() const {
  std::lock_guard lock(resultsMutex_);
  return kept_;
}

std::unique_ptr<MagneticDecoder> OpenMagneticDecoder() {
  return std::make_unique<MagneticDecoder>();
}

MagneticDecoder& DefaultMagneticDecoder() {
  // One decoder shared by the entry points that take no decoder, created on first use.
  static MagneticDecoder decoder;
  return decoder;
}

int32_t funcDecodeMagneticMICR(MagneticDecoder& decoder, uint16_t* samples, int32_t byteCount, char* codeLine,
                               char* confidence) {
  return decoder.Decode(samples, byteCount, codeLine, confidence);
}

int32_t funcDecodeMagneticMICR(uint16_t* samples, int32_t byteCount, char* codeLine, char* confidence) {
  return DefaultMagneticDecoder().Decode(samples, byteCount, codeLine, confidence);
}

int32_t funcGetMagneticMICRResults(const MagneticDecoder& decoder, char* peaksLine, char* peaksConf,
                                   uint8_t* characterTable, char* signalLine, char* signalConf) {
  return decoder.CopyResults(peaksLine, peaksConf, characterTable, signalLine, signalConf);
}

int32_t funcGetMagneticMICRResults(char* peaksLine, char* peaksConf, uint8_t* characterTable,
                                   char* signalLine, char* signalConf) {
  return DefaultMagneticDecoder().CopyResults(peaksLine, peaksConf, characterTable, signalLine, signalConf);
}

SignalChoice ChooseSignal(std::span<const int, 14> scores) {
  int best = -1, second = -1;
  char symbol = '@';
  for (std::size_t i = 0; i < scores.size(); ++i) {
    // The strict comparison keeps the earlier symbol on ties, and a new best pushes the old best
    // into second.
    if (scores[i] > best) {
      second = best;
      best = scores[i];
      symbol = kE13bSymbols[i];
    } else if (scores[i] > second) {
      second = scores[i];
    }
  }
  // A best below 50 is a reject; a lead under 16 halves the score, so a best of 80 over 70 gives
  // 40.
  if (best < 50) return {'@', 0};
  if (best - second < 16) best /= 2;
  return {symbol, best};
}

char MergeCharacter(char peaksChar, char peaksDigit, char signalChar, char signalDigit) {
  // Digits compare as characters. Peaks '6' and signal '6' give the signal's character, peaks '7'
  // over signal '3' gives the peaks' character, and peaks '4' over signal '3' gives '@' because
  // neither reaches its minimum.
  if (peaksDigit <= signalDigit && signalDigit >= '4') return signalChar;
  if (peaksDigit > signalDigit && peaksDigit >= '5') return peaksChar;
  return '@';
}

void RepairTransit(std::span<char> line, int length, char peaksDigit, char signalDigit) {
  if (length <= 11 || line.size() < 11) return;
  // A line longer than 11 places with ':' at place 10 gets ':' at place 0 when place 0 read '4' or
  // both tries were below 8 there: "4123456789:5" becomes ":123456789:5".
  if (line[0] != ':' && line[10] == ':' && (line[0] == '4' || (peaksDigit < '8' && signalDigit < '8')))
    line[0] = ':';
}

uint32_t TableEntry(std::span<const uint8_t> table, int n) {
  const auto at = static_cast<std::size_t>(n) * 4;
  // Negative or out-of-range entries give 0; the n < 0 test comes first, before the unsigned
  // offset is used.
  if (n < 0 || at + 4 > table.size()) return 0;
  return static_cast<uint32_t>(table[at]) | static_cast<uint32_t>(table[at + 1]) << 8 |
         static_cast<uint32_t>(table[at + 2]) << 16 | static_cast<uint32_t>(table[at + 3]) << 24;
}

}  // namespace analysis::micr
