// ScannerQV62xDeviceTemplate: the device object of the QV62x series (QV602, QV620, QV702). It owns the
// whole document cycle: the 23-byte status block, the API status words, the events, the raw image data of
// both sides in one buffer, the host-side jam check, both sides' images and the code line, and the scan
// and mechanical configurations. It is built from the later series' parts: the block tables (with the
// QV62x layouts), the serial ring, the scan configuration (its QV62x dialect), the mechanical INI
// bindings, the EEPROM image and the firmware update, and keeps its settings-block copies per connection.
//
// The models derive from it and change a handful of operations (ClearErrors, SetDestinationPocket, the
// command after a firmware check, SelfCalib, FixupMechConfig, the print position).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "device/confirmed_read.h"
#include "device/device_model.h"
#include "device/held_enable.h"
#include "devicelib/core/micr/micr.h"
#include "qv6/image/image_cropping.h"
#include "qv6/image/scan_lines.h"
#include "qv6/later/device_block.h"
#include "qv6/later/scan_config.h"
#include "qv6/later/serial_ring.h"
#include "qv6/models/document_sides.h"
#include "qv6/models/mech_file_base.h"
#include "qv6/models/sent_config.h"
#include "qv6/qv62x/qv62x_blocks.h"
#include "qv6/qv62x/qv62x_commands.h"
#include "qv6/qv62x/raw_document.h"

namespace qv6 {

class ScannerQV62xDeviceTemplate : public DeviceModel {
 public:
  static constexpr size_t kTableBytes = 2048;     // each calibration table
  static constexpr size_t kPhotoOutBytes = 3000;  // each threshold and average table
  static constexpr int kTables = 16;
  static constexpr int kFirstTableTag = 256;
  static constexpr size_t kMaxSampleBytes = 65436;
  static constexpr size_t kSampleBufferBytes = 65536;  // the sample read rounded up to whole packets
  static constexpr size_t kRs232TxMax = 100;
  static constexpr size_t kRs232ReadPiece = 128;
  static constexpr uint32_t kScanningWaitMs = 5000;
  static constexpr uint32_t kDoubleFeedWaitMs = 3000;

  ScannerQV62xDeviceTemplate(Qv62xCommands& commands, qv62x::Model model);
  ~ScannerQV62xDeviceTemplate() override = default;

  void SetMechFile(MechFileBaseClass* mechFile) { mechFile_ = mechFile; }

  // ---- DeviceModel ----
  int GetStatus(int* status, int* errors) override;
  int InitDeviceFromFile(const char* file, const char* section) override;
  int SetMechConfig(const char* file, int flag) override;
  int GetMechConfig(const char* file, int flag) override;
  int GetCfgData(int type, void* buffer, int length) override;
  int SetCfgData(int type, const void* data, int length) override;
  int ReadNewImage(const NewImageRequest& request) override;
  const char* GetMicrCodelinePtr() override;
  void* GetFrontImageDIBPtr() override;
  void* GetRearImageDIBPtr() override;
  int EnableScan(int on) override;
  int EjectDocument(int value) override;
  int ClearPowerOnFlag() override;
  int ClearErrors() override;
  int Rs232Tx(const void* data, int length) override;
  int Rs232Rx(void* buffer, int* count) override;
  int SetBmpToPrint(const void* bits, int width, int rows, int position1, int position2, int flags) override;
  int StringToPrint(const char* text, int length, int position1, int position2, int flags) override;
  int ReadIdentity(uint8_t* buffer, size_t size) override;
  int LinkCheck() override { return ServicePending(); }
  int PollStatus() override;
  int SetDestinationPocket(int pocket) override;
  int SelfCalib(int /*skip*/) override { return 1; }
  int SetEventMode(int mode) override;
  int StartUp(const ModelStartUp& start) override;
  bool Configured() const override { return initialised_; }
  bool HeldEarlierDocument(int /*sequence*/) const override { return heldAtStart_; }

  // ---- Operations of the template ----
  int UpdateFirmware(const char* pattern, const char* state, const char* version, const char* manufacturer);
  int ServicePending();
  int ReadStatusBlock();
  int SendDeviceBlock(uint16_t type);
  int ReadDeviceBlock(uint16_t type, size_t length);
  int LoadCfgFromIni(const char* file, const char* section);
  int SaveCfgToIni(const char* file, const char* section);
  int SendChangedConfig();
  int TransferMechSections(int toDevice);
  int ReadMechImage();
  int WriteMechImage();
  int LoadMechConfigFromIni(const char* file);
  int SaveMechConfigToIni(const char* file);
  int PrepareScan();
  int PrepareLineLoaders();
  void SetImageType(int side);
  int ReadRawImageData();
  int GetImages(int mode);
  int AcquireLines(int side, int mode, int resolution, int greyCode, int bottom, int top);
  int ReadMicr();
  // Before a feed: samples the scanner still offers of the last document, whose samples were asked for
  // already (a request that failed leaves them there), are read and dropped, so that the next ready mark
  // is the next document's. False when the scanner still offers them (the enable then fails).
  bool DropStaleSamples();
  int FindLineStart(int side) const;
  int FindLineEnd(int side) const;
  int ProcessChannelTables(int thresholdOffset);
  // count, step and trip pixels as GetImages passes them; logs the reason of a jam.
  int CheckJam(int mode, unsigned count, unsigned step, unsigned tripPixels);
  void ComputeChannelSettings(int side, int record, int r, int g, int b, int contrast);
  void CropFrontImage();
  void CropRearImage();
  void CropBothImages();
  void* GetImageBuffer(int side);

  // State visible to the models and to tests.
  Qv62xCommands& commandSet() { return commands_; }
  BlockValues& blocks() { return blocks_; }
  const BlockValues& blocks() const { return blocks_; }
  const later::ScanConfig& scanConfig() const { return config_; }
  const qv62x::RawDocument& raw() const { return raw_; }
  bool initialised() const { return initialised_; }
  bool jamCheckActive() const { return jamCheck_; }
  int scanMode() const { return scanMode_; }
  std::span<const uint8_t> Table(int tag) const;
  std::span<const uint8_t> PhotoOut(int side, int channel) const;
  std::span<const uint8_t> Averages(int side, int channel) const;
  const QV6MicrSamples& micrSamples() const { return samplesRecord_; }

 protected:
  // ---- Variation points of the models ----
  virtual int DeviceCommand4() { return 1; }
  virtual void FixupMechConfig() {}
  virtual int GetPrintParameter(int position1, int position2) = 0;
  // Clears the fault bits the scanner shows: its stop does (the QV702 needs its clear command).
  virtual int ClearScannerFault() { return SendCommand(later::kOpFeed, {0, 0, 0, 0, 0}); }

  int SendCommand(uint8_t opcode, std::initializer_list<uint8_t> parameters);
  Qv62xCommands& commands() { return commands_; }
  // The QV702's transport runs the other way round.
  void SetReversedTransport(bool on) { reversed_ = on; }
  bool reversedTransport() const { return reversed_; }
  // The empty-track averages the calibration measured.
  std::vector<uint8_t>& AverageTable(int side, int channel);
  // Raw data state, for the calibration feed and a new document.
  void ForgetRawData() { raw_.read = rawGivenUp_ = false; }
  void SetRawCounts(uint16_t lines, uint16_t distance, uint16_t leadIn, uint16_t trailing);
  void ForgetAcquired() { acquired_ = {}; }
  // Drops the device error of a document that came without all its pieces.
  void ForgetMissingImage() { imageMissing_ = false; }
  // Drops the failure of an enable held from a document's events (the host cleared the errors).
  void ForgetHeldFailure() { hold_.ForgetFailure(); }
  // Holds `request` until the end of the last feed's document when it is passing, or shows data or an
  // error not read yet, and has not ended (it reads the status to tell).
  HeldEnable::FedDocument HoldWhileFedDocumentInside(const HeldEnable::Request& request);
  // One status read: whether it shows the last feed's document inside (passing, data or an error not read
  // yet), so that `request` waits for it; nullopt when the status could not be read.
  std::optional<bool> ReadWhetherFedDocumentInside(const HeldEnable::Request& request);
  // The answer of `request` when it is held now (made inside a document's events, or while the last feed's
  // document is inside): 1, or 0 when the status that tells could not be read; none when it goes on. A
  // clear made while a document the scanner took in has not ended (a host a feed ahead of the document it
  // clears for) is held: it would take that document's error away before its status change shows it.
  std::optional<int> HeldAnswer(const HeldEnable::Request& request);
  const CLoadScanLines& Loader(int side) const { return sides_.loaders[DocumentSides::Index(side)]; }
  int ScanEnableBit() const;
  // What the next feed forgets of the last document: its sides and code line, the new-image requests;
  // images are complete at once when the host does not crop.
  void ForgetDocumentPieces() override;

 private:
  int FillRs232Ring(size_t count);
  // The counts the raw data is read with, as the status block holds them.
  qv62x::RawCounts StatusRawCounts() const;
  // Reads the status again: whether it repeats the counts and they can size a raw read.
  bool RawCountsConfirmed();
  void OnStatusChanged();
  void Raise(int event, intptr_t value);
  bool LaterSensor(int side) const;
  int GoodPixels(int side) const;
  void ClampGoodPixels();
  int CorrectionTag(int type) const;
  size_t CorrectionLength(int tag) const;
  void ComposeReadyBit(int side, uint32_t bit, uint32_t* status, uint32_t* errors);
  // For a host without events: the document's raw data fetched by a getter when the scanner shows it
  // ready; a fetch that fails is the document's fault (NoteFetchFailed). `readyBit`: the status bit of the
  // getter's side.
  void FetchImagesForHost(uint32_t readyBit);
  int MeasureDoubleFeed(uint8_t* out, size_t capacity);

  Qv62xCommands& commands_;
  MechFileBaseClass* mechFile_ = nullptr;
  BlockValues blocks_;
  later::ScanConfig config_;
  later::SerialRing ring_;
  FirmwareUpdateView* firmwareView_ = nullptr;

  int eventMode_ = 0;
  int scanMode_ = 0;  // 0 grey, 1 colour
  int scanType_ = 2;  // 2 grey, 3 colour
  int deviceRate_ = 200;
  int frontResolution_ = 200;
  bool initialised_ = false;
  bool reversed_ = false;
  std::array<uint8_t, 20> snapshot_{};
  bool haveSnapshot_ = false;
  // The last status change fetched data: the snapshot holds ready marks the fetch took down.
  bool fetched_ = false;
  bool feedSent_ = false;        // a feed went out since the last status change
  bool malformedReply_ = false;  // the last block read came framed as another block
  // The scanner showed a document's data ready when this connection started: it was fed under an earlier
  // one. Its ready states are not shown until this connection feeds or the scanner lets go of it.
  bool earlierDocument_ = false;
  ConfirmedGone earlierGone_;
  // The scanner showed such data when this connection started.
  bool heldAtStart_ = false;

  // Document flags.
  std::array<bool, 2> reprocess_{};
  bool imagesComplete_ = false;
  std::array<bool, 2> acquired_{};
  bool noJam_ = true;
  bool jamCheck_ = false;
  bool micrDecoded_ = false;
  bool samplesRead_ = false;  // this document's samples were asked for (events 6 and 3 went out)
  bool reprocessPending_ = false;
  // The raw read of this document failed each of its tries, or its counts were not confirmed: the data
  // is not asked for again until the next document.
  bool rawGivenUp_ = false;
  // A piece of this document (a side, its raw data or its samples) never arrived: a device error until
  // the next enable, a change of event mode or ClearErrors.
  bool imageMissing_ = false;
  NewImageRequest newImage_{};
  // The self-calibration an enable runs: due once the feed sensor is clear, run by the next enable, and
  // seen again once a document reaches the feed sensor.
  enum class SelfCalibration { kSeen = 0, kDue = 1, kRun = 2 };
  SelfCalibration selfCalibration_ = SelfCalibration::kSeen;

  std::vector<std::vector<uint8_t>> tables_;    // 16 calibration tables
  std::vector<std::vector<uint8_t>> photoOut_;  // side * 4 + channel
  std::vector<std::vector<uint8_t>> averages_;  // side * 4 + channel
  // The settings blocks 33 to 36 as last sent successfully to this scanner.
  SentConfig<std::size(kSettingsBlocks)> sentConfig_;
  std::vector<uint8_t> transferBuffer_;

  qv62x::RawDocument raw_;
  DocumentSides sides_;
  // The lines of the side being acquired, their buffer kept for the next.
  qv62x::SideLines lines_;
  std::array<int, 2> imageType_{2, 0x402};
  std::array<int, 3> ratios_{33, 34, 33};  // of the front, for the grey lookup tables
  std::array<int, 3> rearRatios_{33, 34, 33};

  Micr micr_;
  const char* codeLine_ = nullptr;
  std::array<char, 65> codeLineText_{};
  std::vector<uint8_t> sampleBuffer_;
  std::vector<uint16_t> sampleWords_;
  QV6MicrSamples samplesRecord_{};
};

}  // namespace qv6
