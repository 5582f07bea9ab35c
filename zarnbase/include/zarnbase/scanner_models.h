// The QV600 line's models by number, and what each one does differently: one row per model, one trait per
// rule of the API that depends on the model. The model number the API holds (`Api().scannerModel`, copied
// to param::kScannerModelCode) is always one of these rows: identification sets it from the rows, and it
// is the QV600's number until then.
#pragma once

#include <concepts>
#include <cstdint>

namespace zarn {

namespace model {
inline constexpr int kRm70 = 30;
inline constexpr int kQv600 = 200;
inline constexpr int kQv605 = 205;
inline constexpr int kQv615 = 215;  // a QV630 whose operating mode has bit 0 set
inline constexpr int kQv620 = 220;
inline constexpr int kQv630 = 230;
inline constexpr int kQv640 = 240;
inline constexpr int kQv840 = 440;
// The number held before the first identification (the model-specific settings are applied only then).
inline constexpr int kBeforeIdentification = kQv600;
}  // namespace model

enum class ModelTrait : uint32_t {
  // The device handles jams and double feeds per document: the status change records them as the
  // document's error, and double-feed detection offers its "no stop" mode (2).
  kDocumentErrors = 1u << 0,
  // The host clears the device's errors (QV6ClearErrors) after a failed document, a status error or an
  // eject, and may clear the paper track.
  kErrorClearing = 1u << 1,
  // "Force Eject": a jammed document is ejected and reported as a jam, its error left uncleared.
  kForceEject = 1u << 2,
  // "SCANBATCH Enable": the next document is started early (early scan).
  kEarlyScan = 1u << 3,
  // With early scan, scanning is enabled for the next document before a good cycle returns.
  kEarlyNextScan = 1u << 4,
  // With early scan, a Scanning status counts as a document available.
  kScanningMeansAvailable = 1u << 5,
  // The colour settings keep their value 2 (elsewhere it becomes 1).
  kColourMode2 = 1u << 6,
  // Scans 256 gray levels only: "Gray 256 lev." is always 1.
  kGray256Only = 1u << 7,
  // Delivers magnetic samples: E13B and the automatic font switch decoding to the template decoder ("KR").
  kMicrSamples = 1u << 8,
  // No double-feed detection: the setting is always 0.
  kNoDoubleFeedDetection = 1u << 9,
  // No sorter: the "Sorter" setting is always 0.
  kNoSorter = 1u << 10,
  // Has a maintenance mode.
  kMaintenanceMode = 1u << 11,
  // "Clear document" runs a document through the track (the API's dispatch, for these models only).
  kTrackClearing = 1u << 12,
  // Sorts into destination pockets: pocket selection, the double-fed document to pocket 1, the wait for a
  // late jam before a pocket is chosen.
  kPockets = 1u << 13,
  // Cover off with a document at the feeder is an interlock that needs a scanner reset.
  kCoverInterlock = 1u << 14,
  // The magnetic samples arrive in reverse order for the second decoder.
  kReversedMicrSamples = 1u << 15,
  // The serial number gives the speed class ("QV630_65 Mode").
  kSpeedClass = 1u << 16,
  // After a failed document scanning stays on and the next cycle disables it (an error outstanding).
  kDeferredDisable = 1u << 17,
  // The "Scan Mode" setting (normal, reverse, eject) with its mode switch and jam checks; a reload waits
  // for the next cycle's start, where the mode is checked.
  kScanModes = 1u << 18,
  // The document wait always allows 2000 ms for the feed to start.
  kSlowFeedStart = 1u << 19,
  // The document wait is not extended once a document is under way.
  kFixedImageWait = 1u << 20,
  // Registering an image callback does not enable scanning.
  kCallbackKeepsScanOff = 1u << 21,
  // Early scan is held off even by the table's own setter.
  kBatchHeldOff = 1u << 22,
};

constexpr uint32_t Traits(std::same_as<ModelTrait> auto... traits) {
  return (0u | ... | static_cast<uint32_t>(traits));
}

struct ModelFacts {
  int number;
  uint32_t traits;
  int micrSampleRate;  // magnetic samples per second, for the second decoder
};

namespace model_rows {
using enum ModelTrait;
inline constexpr int kCommonSampleRate = 63200;
// clang-format off
inline constexpr ModelFacts kRows[] = {
    {model::kRm70,  Traits(kErrorClearing, kForceEject, kGray256Only, kMicrSamples, kNoDoubleFeedDetection,
                           kNoSorter, kScanModes, kSlowFeedStart, kBatchHeldOff), 74000},
    {model::kQv600, Traits(kNoSorter), kCommonSampleRate},
    {model::kQv605, Traits(), kCommonSampleRate},
    {model::kQv615, Traits(kErrorClearing, kNoDoubleFeedDetection, kMaintenanceMode, kBatchHeldOff),
                    kCommonSampleRate},
    {model::kQv620, Traits(kDocumentErrors, kGray256Only, kMicrSamples, kNoSorter, kDeferredDisable),
                    kCommonSampleRate},
    {model::kQv630, Traits(kDocumentErrors, kErrorClearing, kForceEject, kEarlyScan, kScanningMeansAvailable,
                           kColourMode2, kGray256Only, kMicrSamples, kNoSorter, kMaintenanceMode, kTrackClearing,
                           kSpeedClass), kCommonSampleRate},
    {model::kQv640, Traits(kDocumentErrors, kErrorClearing, kForceEject, kEarlyScan, kEarlyNextScan,
                           kScanningMeansAvailable, kColourMode2, kGray256Only, kMicrSamples, kNoSorter,
                           kMaintenanceMode, kTrackClearing), 70866},
    {model::kQv840, Traits(kDocumentErrors, kErrorClearing, kForceEject, kEarlyScan, kEarlyNextScan, kColourMode2,
                           kGray256Only, kMicrSamples, kMaintenanceMode, kTrackClearing, kPockets, kCoverInterlock,
                           kReversedMicrSamples, kSpeedClass, kFixedImageWait, kCallbackKeepsScanOff),
                    kCommonSampleRate},
};
// clang-format on
}  // namespace model_rows

// The model's row; a number outside the table has no traits and the common sample rate.
constexpr ModelFacts ModelFactsOf(int number) {
  for (const ModelFacts& row : model_rows::kRows) {
    if (row.number == number) return row;
  }
  return {number, 0, model_rows::kCommonSampleRate};
}

constexpr bool ModelHas(int number, ModelTrait trait) {
  return (ModelFactsOf(number).traits & static_cast<uint32_t>(trait)) != 0;
}

}  // namespace zarn
