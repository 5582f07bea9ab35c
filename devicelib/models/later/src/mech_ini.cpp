// The QV63x mechanical INI bindings, and loading and saving through them.
#include "qv6/later/mech_ini.h"

#include <cstdio>

#include "platform/ini.h"
#include "qv6/later/later_blocks.h"
#include "qv6/later/scan_config.h"

namespace qv6::later {
namespace {

// Where a series' keys differ from the QV63x ones.
struct MechIniVariant {
  int32_t pwmDefault = 100;
  int32_t rearTopDownDefault = 1;
  int32_t sampleFrequency = 31248;
  bool franker = false;  // the QV64x transport and head fields
};

// Builds the whole key table in one pass. Each entry names a block type and field index, the INI
// section and key, the default used when reading, and an optional bit range inside the field.
// LoadMechIni and SaveMechIni both walk the table in this order.
std::vector<MechIniBinding> Build(const MechIniVariant& variant) {
  std::vector<MechIniBinding> b;
  // shift and bits default to 0, and bits 0 means the binding covers the whole field value.
  auto add = [&b](uint16_t type, size_t field, const char* section, const char* key, int32_t def,
                  uint8_t shift = 0, uint8_t bits = 0) {
    b.push_back({type, field, section, key, def, shift, bits});
  };

  const char* scanKeys[] = {
      "Path Length",       "Pos. Pipeline",      "EdgeDebounceLen",    "Pwm DoubleFeed 0",
      "Pwm DoubleFeed 1",  "T.Rewind End Batch", "Feed Time Out",      "Motor Start Delay",
      "Motor Off Delay",   "Pos Jam Detector 0", "Pos Jam Detector 1", "Solenoid Pwm Drive",
      "Solenoid Pwm Hold", "Solenoid Off Delay", "Pos. Sorter",        "T.Drive Feed Solenoid",
      "Slip Length",       "Operating Mode",     "PreSync Position"};
  const int32_t scanDefaults[] = {700, 50,  75, 50,   50,  50,  2,  250, 2000, 548,
                                  0,   240, 60, 2000, 860, 120, 28, 0,   48};
  // scanKeys and scanDefaults are indexed in step up to kTsFields, so both arrays must hold at
  // least that many entries; transport field i is bound to key i.
  for (size_t i = 0; i < kTsFields; ++i) add(kBlockTransport, i, "SCAN", scanKeys[i], scanDefaults[i]);
  if (variant.franker) {
    const char* frankKeys[] = {"MechFrankPosition",
                               "FrankOnLag",
                               "FrankOffLag",
                               "FeedSolnReEnergizeDelayMS",
                               "FeedSolnOffBeforeReEnergizeMS",
                               "FrankDefaultLength",
                               "FrankDefaultMargin"};
    const int32_t frankDefaults[] = {563, 7, 7, 1000, 0, 127, 17};
    // The franker keys continue the transport field numbering after kTsFields, and frankKeys and
    // frankDefaults must cover kTsQv64xFields - kTsFields entries.
    for (size_t i = 0; i < kTsQv64xFields - kTsFields; ++i) {
      add(kBlockTransport, kTsFields + i, "SCAN", frankKeys[i], frankDefaults[i]);
    }
  }

  for (bool front : {true, false}) {
    // Rear fields are found by adding kImRearResolution to each front field constant, so one set
    // of constants serves both sides.
    size_t o = front ? size_t{0} : size_t{kImRearResolution};
    const char* module = front ? "FRONT IMG MODULE" : "REAR IMG MODULE";
    const char* sensor = front ? "FRONT IMG SENSOR" : "REAR IMG SENSOR";
    add(kBlockImageModule, o + kImFrontResolution, module, "Resolution", 200);
    // Type and PelsDirTopDown share one sensor field: Type takes bits 0 to 2 and PelsDirTopDown
    // takes bit 3. For example, Type 2 with PelsDirTopDown 1 stores 2 | 8 = 10.
    add(kBlockImageModule, o + kImFrontSensor, sensor, "Type", 2, 0, 3);
    add(kBlockImageModule, o + kImFrontSensor, sensor, "PelsDirTopDown",
        front ? 0 : variant.rearTopDownDefault, 3, 1);
    add(kBlockImageModule, o + kImFrontStartPixel, module, "StartPixel", front ? 16 : 32);
    add(kBlockImageModule, o + kImFrontGoodPixels, module, "NGoodPixel", 832);
    add(kBlockImageModule, o + kImFrontIntensDrop, module, "XIntensDrop", 0);
    add(kBlockImageModule, o + kImFrontTotalPixels, module, "TotNpixel", 896);
  }
  for (bool front : {true, false}) {
    // The acquisition fields use their own rear offset, kImRearAcqDelta, not kImRearResolution.
    size_t o = front ? size_t{0} : kImRearAcqDelta;
    const char* acq = front ? "FRONT IMG ACQ" : "REAR IMG ACQ";
    // kAcqGainKeys and kAcqOffsetKeys must supply four key names each and kAcqPwmKeys three, to
    // match these loop counts.
    for (size_t c = 0; c < 4; ++c) add(kBlockImageModule, o + kImFrontGainR + c, acq, kAcqGainKeys[c], 3000);
    for (size_t c = 0; c < 4; ++c) add(kBlockImageModule, o + kImFrontOffsetR + c, acq, kAcqOffsetKeys[c], 0);
    for (size_t c = 0; c < 3; ++c) {
      add(kBlockImageModule, o + kImFrontPwmR + c, acq, kAcqPwmKeys[c], variant.pwmDefault);
    }
  }
  add(kBlockImageModule, kImFrontPosition, "FRONT IMG", "PosFront", 449);
  add(kBlockImageModule, kImRearPosition, "REAR IMG", "PosRear", 516);

  add(kBlockMicrHead, kMhPosition, "MICR HEAD", "Position", 250);
  add(kBlockMicrHead, kMhFrequency, "MICR HEAD", "Sample Frequency", variant.sampleFrequency);
  if (variant.franker) add(kBlockMicrHead, kMhGainCalib, "MICR HEAD", "Gain Calib Factor", 128);
  add(kBlockMicrHead, kMhOffset, "MICR HEAD", "Offset", -1500);

  const char* printerKeys[] = {"Position",     "CleanPulse", "Delay Clean0", "Num Clean0",
                               "Delay Clean1", "Num Clean1", "Delay Clean2", "Num Clean2"};
  const int32_t printerDefaults[] = {230, 45, 3600, 50, 36000, 100, 65000, 200};
  for (size_t i = 0; i < 8; ++i) add(kBlockPrinterSection, i, "PRINTER", printerKeys[i], printerDefaults[i]);

  const char* motorKeys[] = {"Steps Per Meter", "Eject Speed", "Feed Speed", "Out Speed", "CCW Direction"};
  const int32_t motorDefaults[] = {2770, 15, 20, 61, 0};
  for (size_t i = 0; i < 5; ++i) add(kBlockMotor, i, "MOTOR", motorKeys[i], motorDefaults[i]);

  for (uint16_t type : {uint16_t{kBlockRamp0}, uint16_t{kBlockRamp1}}) {
    const char* section = type == kBlockRamp0 ? "MOT 0" : "MOT 1";
    for (size_t table = 0; table < 2; ++table) {
      for (size_t e = 0; e < kRampEntries; ++e) {
        char speed[32];
        char num[32];
        // Keys come out as, for example, "Accel.#03 Speed" or "Decel.#03 Num", with the entry
        // index zero-padded to two digits.
        std::snprintf(speed, sizeof speed, "%s.#%02zu Speed", table == 0 ? "Accel" : "Decel", e);
        std::snprintf(num, sizeof num, "%s.#%02zu Num", table == 0 ? "Accel" : "Decel", e);
        // Speed and count alternate. Accel entry 3 takes fields 6 and 7, and the decel entries
        // start after all accel ones, at field 2 * kRampEntries.
        size_t field = 2 * (table * kRampEntries + e);
        add(type, field, section, speed, 0);
        add(type, field + 1, section, num, 0);
      }
    }
  }
  return b;
}

}  // namespace

const std::vector<MechIniBinding>& Qv63xMechIniBindings() {
  // Built once, on the first call, and shared by every later caller.
  static const std::vector<MechIniBinding> bindings = Build({});
  return bindings;
}

// The variant is set up again on each call, but only the first call's value reaches Build, because
// the static is initialised once.
const std::vector<MechIniBinding>& Qv9120MechIniBindings() {
  MechIniVariant variant;
  variant.sampleFrequency = 34254;
  static const std::vector<MechIniBinding> bindings = Build(variant);
  return bindings;
}

const std::vector<MechIniBinding>& Qv64xMechIniBindings() {
  // In member order this is pwm default 123, rear PelsDirTopDown default 0, sample frequency
  // 31248, and franker keys on.
  static const std::vector<MechIniBinding> bindings = Build({123, 0, 31248, true});
  return bindings;
}

// Reads every binding, passing its default as the fallback, and stores the result into values. A
// null or empty file name returns false without touching values; otherwise the function returns
// true.
bool LoadMechIni(const char* file, const std::vector<MechIniBinding>& bindings, BlockValues& values) {
  if (file == nullptr || *file == '\0') return false;
  std::string name = CurrentDirectoryName(file);
  for (const MechIniBinding& b : bindings) {
    int32_t v =
        platform::GetPrivateProfileIntA(b.section.c_str(), b.key.c_str(), b.defaultValue, name.c_str());
    if (b.bits == 0) {
      values.Set(b.type, b.field, v);
    } else {
      // A bit binding changes only its own bits and keeps the rest of the field. Example: field
      // 0x0A with Type 5 gives (0x0A & ~0x7) | 5 = 0x0D. A value too wide for its range keeps only
      // the bits that fit, so 9 in 3 bits becomes 9 & 7 = 1.
      int64_t mask = ((int64_t{1} << b.bits) - 1) << b.shift;
      int64_t field = values.Get(b.type, b.field);
      values.Set(b.type, b.field, (field & ~mask) | ((int64_t{v} << b.shift) & mask));
    }
  }
  return true;
}

// Writes each binding's current value as decimal text. The result is whatever EditProfile returns,
// and a null or empty file name gives false before any edit.
bool SaveMechIni(const char* file, const std::vector<MechIniBinding>& bindings, const BlockValues& values) {
  if (file == nullptr || *file == '\0') return false;
  std::string name = CurrentDirectoryName(file);
  return platform::EditProfile(name.c_str(), [&](platform::IniDocument& doc) {
    for (const MechIniBinding& b : bindings) {
      int64_t v = values.Get(b.type, b.field);
      // A bit binding writes only its own range, shifted down. From a stored 0x0D, Type is 5 and
      // PelsDirTopDown is (0x0D >> 3) & 1 = 1.
      if (b.bits != 0) v = (v >> b.shift) & ((int64_t{1} << b.bits) - 1);
      doc.Set(b.section, b.key, std::to_string(v));
    }
  });
}

}  // namespace qv6::later
