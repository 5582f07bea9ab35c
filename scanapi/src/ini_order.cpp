/*
 * Holds the fixed step lists that drive the API INI reader and writer, each returned as a
 * read-only span over a constant array. An entry is either a parameter id or a Step code from
 * ini_order.h. Codes of kStringStep plus an id name a string parameter. 2000 and 2001 name the
 * exception list and the Kelvo JPEG switch. Codes from 3000 up are writer-only section switches
 * and double-feed variants. The reader walks ReaderSteps and then ReaderQv600Ids, while the writer
 * walks WriterSteps alone, so moving an entry changes the order of reading or writing.
 */
#include "ini_order.h"

namespace zarn::ini_order {
namespace {

// Unlike kWriter, this list carries no section codes, and it holds param::kDoubleFeedDetect as a
// plain id where the writer uses its two Step forms. Unqualified names such as kSorterString1,
// kPrintFile and kFontFile resolve to this namespace's Step enumerators, not to the param ids, so
// they enter as string steps. The list also holds entries the writer never emits, such as
// param::kRs232Mode, param::kStatistics, kFerloPath, kExpectList and kKelvoJpeg, and it lacks
// kPrintString.
constexpr int kReader[] = {
    param::kManualFeed, param::kTwoColourFrontRido, param::kTwoColourFrontOutFormat,
    param::kTwoColourFrontIntensityShare, param::kTwoColourFrontClipThreshold,
    param::kTwoColourFrontBwThreshold, param::kTwoColourRearRido, param::kTwoColourRearOutFormat,
    param::kTwoColourRearIntensityShare, param::kTwoColourRearClipThreshold, param::kTwoColourRearBwThreshold,
    param::kDsp, param::kExternalReader, param::kBadgeReader, param::kEndorser, param::kInkJetPrinter,
    param::kSorter, param::kDoubleFeedDetect, param::kMicrEnable, param::kMicrFont, param::kMicrFormat,
    param::kMicrInitialPos, param::kMicrEndPos, param::kAuxReaderType, param::kAuxReaderFont,
    param::kAuxReaderInitialPos, param::kAuxReaderEndPos, param::kAuxReaderBaudRate, param::kAuxReaderParity,
    param::kAuxReaderCharLength, param::kAuxReaderStopBit, param::kSorterInput, param::kSorterAlgorithm,
    param::kSorterInitStringPos, param::kSorterEndStringPos, param::kSorterEjectPocket, kSorterString1,
    kSorterString2, param::kPrinterInitialPos, param::kPrinterSelection, param::kPrinterIntensity,
    param::kPrinterIntensity12, param::kPrinterXpixeld, param::kPrinterXpixeld12, param::kPrinterClean44,
    param::kPrinterClean18, param::kPrinterClean6, param::kPrinterClean2, param::kPrintBmpFile, kPrintFile,
    kFontFile, param::kImgFormat, param::kFrontOnly, param::kFrontAndRear, param::kBlackWhite,
    param::kGray256, param::kResolution, param::kFrontBwThreshold, param::kRearBwThreshold, param::kImageCrop,
    param::kImageRotate, param::kImgRight, param::kImgLeft, param::kImgBottom, param::kImgTop,
    param::kRs232Mode, param::kRs232BaudRate, param::kRs232CharLength, param::kRs232Parity,
    param::kRs232StopBit, param::kFileNamesTerminated, param::kEdgeMicrSetting, param::kStatistics,
    param::kReconnectDelay, param::kTiffMicrTag, param::kPrinterBmpLoadOnce, param::kDoubleFeedLength,
    param::kDoubleFeedDelay, param::kCropThreshold, param::kImageWait, param::kJpegQuality,
    param::kEnableScan, param::kOcrMicrVerify, param::kOcrMicrVerifyLog, param::kMicrHongKongRules,
    param::kMicrGrayThreshold, param::kPhotoOutWhiteThreshold, param::kPhotoOutWhiteTolerance,
    param::kPhotoOutEnable, param::kIqaTests, param::kStartContrast, param::kEndContrast,
    param::kIncrementContrast, param::kJpegEndResolution, param::kMaxSpeckles, param::kMinMicrQuality,
    param::kMaxBentCorner, param::kMaxRawDensity, param::kMaxTiffImageSize, param::kVekScanOptions,
    param::kMinLength, param::kVekScanRearThreshold, kFerloPath, kExpectList, param::kMicrLowConfidence,
    param::kApiTraceLevel, param::kLowLevelDebug, param::kLogMessages, param::kQv630Mode,
    param::kCheckPrintCartridge, param::kUsb1, param::kThresholdRedFilter, param::kAmericanMicrRules,
    param::kMicrParseErrorTest, param::kAdditionalBlinkTime, param::kInputFeederBeep, param::kScanMode,
    param::kMicrGain, param::kMicrAgc, param::kFrankerMode, param::kFrankerSmartModeBadQtyAllowed,
    param::kFrankerRightMargin, param::kFrankerLength, param::kRemoteMonitorLog, param::kRemoteMonitorLogSize,
    param::kSkipMicrDropOutTest, param::kForceEject, param::kLateJamTest, param::kDisableLateRm70JamTest,
    param::kPadBottom, param::kPadTop, param::kFerloEnable, kKelvoJpeg, param::kScanBatchEnable,
    param::kFeedSolenoidMode,
};

// These are the same fourteen ids the writer emits after kSectionQv600: front side first, then
// rear side, each with colour, red, green and blue intensity, bottom, top and contrast. Keeping
// them out of kReader lets the reader take them only for the QV600 line.
constexpr int kReaderQv600[] = {
    param::kFrontImgColour, param::kFrontImgRedIntensity, param::kFrontImgGreenIntensity,
    param::kFrontImgBlueIntensity, param::kFrontImgBottom, param::kFrontImgTop, param::kFrontImgContrast,
    param::kRearImgColour, param::kRearImgRedIntensity, param::kRearImgGreenIntensity,
    param::kRearImgBlueIntensity, param::kRearImgBottom, param::kRearImgTop, param::kRearImgContrast,
};

// Each section code applies to the ids after it until the next code. That is why kSectionAcq
// recurs three times, returning to "ACQ. SETUP" after the SCSI, double-light-source and VEKSCAN
// groups, while kSectionQv600 is followed directly by kSectionVek. param::kDoubleFeedDetect is
// written twice under two keys: as kDoubleFeedAsThickness among the device ids and as
// kDoubleFeedAsDetect near the end.
constexpr int kWriter[] = {
    kSectionScsi, param::kScsiAdapters, param::kScsiAdapterId, param::kScsiTargetId,
    kSectionAcq, param::kDsp, param::kExternalReader, param::kBadgeReader, param::kEndorser,
    param::kInkJetPrinter, param::kSorter, kDoubleFeedAsThickness, param::kMicrEnable, param::kMicrFont,
    param::kMicrFormat, param::kMicrInitialPos, param::kMicrEndPos, param::kAuxReaderType,
    param::kAuxReaderFont, param::kAuxReaderInitialPos, param::kAuxReaderEndPos, param::kAuxReaderBaudRate,
    param::kAuxReaderParity, param::kAuxReaderCharLength, param::kAuxReaderStopBit, param::kSorterInput,
    param::kSorterAlgorithm, param::kSorterInitStringPos, param::kSorterEndStringPos, kSorterString1,
    kSorterString2, param::kPrinterInitialPos, param::kPrinterSelection, param::kPrinterIntensity,
    param::kPrinterIntensity12, param::kPrinterXpixeld, param::kPrinterXpixeld12, param::kPrinterClean44,
    param::kPrinterClean18, param::kPrinterClean6, param::kPrinterClean2, param::kPrintBmpFile, kPrintString,
    kPrintFile, kFontFile, param::kImgFormat, param::kFrontOnly, param::kFrontAndRear, param::kBlackWhite,
    param::kGray256, param::kResolution, param::kFrontBwThreshold, param::kRearBwThreshold, param::kImageCrop,
    param::kImageRotate, param::kImgRight, param::kImgLeft, param::kImgBottom, param::kImgTop,
    param::kRs232BaudRate, param::kRs232CharLength, param::kRs232Parity, param::kRs232StopBit,
    param::kFileNamesTerminated, param::kPrinterBmpLoadOnce,
    kSectionLight, param::kTwoColourFrontRido, param::kTwoColourFrontOutFormat,
    param::kTwoColourFrontIntensityShare, param::kTwoColourFrontClipThreshold,
    param::kTwoColourFrontBwThreshold, param::kTwoColourRearRido, param::kTwoColourRearOutFormat,
    param::kTwoColourRearIntensityShare, param::kTwoColourRearClipThreshold, param::kTwoColourRearBwThreshold,
    kSectionAcq, param::kManualFeed, param::kDoubleFeedLength, param::kDoubleFeedDelay, param::kCropThreshold,
    param::kJpegQuality, param::kEnableScan, param::kOcrMicrVerify, param::kMicrGrayThreshold,
    kSectionQv600, param::kFrontImgColour, param::kFrontImgRedIntensity, param::kFrontImgGreenIntensity,
    param::kFrontImgBlueIntensity, param::kFrontImgBottom, param::kFrontImgTop, param::kFrontImgContrast,
    param::kRearImgColour, param::kRearImgRedIntensity, param::kRearImgGreenIntensity,
    param::kRearImgBlueIntensity, param::kRearImgBottom, param::kRearImgTop, param::kRearImgContrast,
    kSectionVek, param::kIqaTests, param::kStartContrast, param::kEndContrast, param::kIncrementContrast,
    param::kJpegEndResolution, param::kMaxSpeckles, param::kMinMicrQuality, param::kMaxBentCorner,
    param::kMaxRawDensity, param::kMaxTiffImageSize, param::kVekScanOptions, param::kMinLength,
    kSectionAcq, param::kApiTraceLevel, param::kLogMessages, param::kUsb1, param::kAmericanMicrRules,
    param::kMicrParseErrorTest, param::kForceEject, param::kScanBatchEnable, kDoubleFeedAsDetect,
    param::kImageWait,
};

}  // namespace

// Each span views its static array directly, so it stays valid for the whole run and takes its
// length from the array bound.
std::span<const int> ReaderSteps() { return kReader; }
// This list holds only plain param ids, with no Step codes.
std::span<const int> ReaderQv600Ids() { return kReaderQv600; }
std::span<const int> WriterSteps() { return kWriter; }

}  // namespace zarn::ini_order
