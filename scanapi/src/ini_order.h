// The orders in which the API INI reader reads and the writer writes the parameters. The parameters are named
// by their ids (param_ids.h); the step codes above 1000 stand for the string parameters and the other keys
// of the file.
#pragma once

#include <span>

#include "zarnbase/param_ids.h"

namespace zarn::ini_order {

// A string parameter's step is its id plus this.
inline constexpr int kStringStep = 1000;

enum Step : int {
  kSorterString1 = kStringStep + param::kSorterString1,
  kSorterString2 = kStringStep + param::kSorterString2,
  kPrintString = kStringStep + param::kPrintString,
  kPrintFile = kStringStep + param::kBmpFileName,  // and param::kBmp12FileName when read
  kFontFile = kStringStep + param::kFontFileName,  // and param::kFont12FileName when read
  kFerloPath = kStringStep + param::kFerloPath,
  kExpectList = 2000,             // the "VEKSCAN EXCEPTION" list
  kKelvoJpeg = 2001,              // the Kelvo JPEG switch
  kSectionScsi = 3000,            // writer: the following ids go to section "SCSI"
  kSectionAcq = 3001,             // writer: "ACQ. SETUP"
  kSectionLight = 3002,           // writer: "DOUBLE LIGHT SOURCE"
  kSectionQv600 = 3003,           // writer: "QV600 CONFIG", QV600 line only
  kSectionVek = 3004,             // writer: "VEKSCAN"
  kDoubleFeedAsThickness = 3007,  // writer: param::kDoubleFeedDetect as "Acq: Doc.thickness"
  kDoubleFeedAsDetect = 3008,     // writer: param::kDoubleFeedDetect as "Devices: Double feed detect"
};

// The reader's steps up to and including the Kelvo JPEG switch, param::kScanBatchEnable and
// param::kFeedSolenoidMode; param::kImageFormat, the QV600 section and the print string follow in code.
std::span<const int> ReaderSteps();
// The QV600-line keys the reader takes after param::kImageFormat.
std::span<const int> ReaderQv600Ids();
std::span<const int> WriterSteps();

}  // namespace zarn::ini_order
