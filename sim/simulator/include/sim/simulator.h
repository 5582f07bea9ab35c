// The simulated scanner as a component. A program or an end-to-end test attaches a simulated scanner of
// a named model with a stack of synthetic cheques behind the driver device the device library opens;
// the simulator writes the model's firmware package for the device library to find, feeds one cheque at
// each start feed, and reports for every fed document, in feed order, its code line and the front and
// rear images a host should hold for it.
//
// Nothing else is needed: this header and the simulator library (which brings the driver devices with
// it). The scanner answers whoever opens its device name in this process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(ZC_SIMULATOR_BUILD)
#define ZC_SIMULATOR_API __attribute__((visibility("default")))
#else
#define ZC_SIMULATOR_API
#endif

namespace sim {

enum class CodeLineFont { kE13b, kCmc7 };

// What a document does when it is fed.
enum class DocumentFault {
  kNone,
  kJam,            // stops in the transport: the scanner reports a jam and sends no data for it
  kDoubleFeed,     // two sheets together: the scanner reports a double feed and sends no data for it
  kUnplug,         // the scanner disappears from the bus while the document is inside
  kDriverFailure,  // the driver fails the host's fetch of the document's front image, once
};

struct ScheduledFault {
  int document = 0;  // position in the stack, from 0
  DocumentFault fault = DocumentFault::kNone;
};

// What the driver does to one I/O call (device control, read or write on the scanner's device name), one
// for each fault the driver layer injects: the call fails; it never answers (an overlapped call stays
// pending until the caller's wait runs out, a plain one fails with a time-out); it succeeds having moved
// nothing; the scanner sees half the buffer; the call claims 16 bytes more than the buffer holds; the data
// moved is garbled past its first 4 bytes (a block's type and length stay); the scanner leaves the bus
// just before the call.
enum class DriverFault { kFail, kNoAnswer, kZeroBytes, kShort, kOversize, kGarbage, kUnplug };

// A driver fault at the `call`-th I/O call (from 1) of a document's cycle. A document's cycle is the run
// of I/O calls from the call that feeds it (the start feed of the enable that takes it in) up to the next
// call that feeds a document: its status reads, magnetic samples and each side, the status reads that
// close it, and the calls of the next enable before its start feed. A start feed that takes nothing in
// (it failed, or the host switched feeding off again) stays in the cycle it falls in. How many calls a
// clean cycle makes depends on the model and on when the host enables: CycleCalls tells.
struct ScheduledDriverFault {
  int document = 0;
  int call = 1;
  DriverFault fault = DriverFault::kFail;
};

// A stack of synthetic cheques, deterministic from the seed.
struct DocumentStackSpec {
  int count = 0;
  uint32_t seed = 1;
  bool colour = false;  // tinted security background and blue endorsement ink
  CodeLineFont font = CodeLineFont::kE13b;
  std::vector<ScheduledFault> faults;
  std::vector<ScheduledDriverFault> driverFaults;  // at most one a call of a document's cycle
};

struct ScannerSpec {
  // The model's short name, without regard to case: QV600, QV605, QV620, QV602, KWL602, QV702, KWL603,
  // QV630, QV840, QV625, QV640, QV9120, RM70, RM70KF, KQV8. Every model feeds documents.
  std::string model = "QV630";
  DocumentStackSpec documents;
  // The scanner runs only its boot loader, so connecting downloads the package's firmware.
  bool bootLoaderOnly = false;
  // Where the firmware package is written (the folder the host looks in); empty: the current directory.
  std::string firmwareFolder;
  // The resolution the host is set to scan at (200 or 100; 300 too for the QV640, RM70, RM70KF and KQV8);
  // the expected images are those of this resolution, but for the RM70 and RM70KF, whose host keeps its
  // sensors' 300 dpi whatever it is set to.
  int hostResolution = 200;
  // The driver device name; empty: the series' usual one ("\\.\KScanDrv-0", "\\.\usbbulk0").
  std::string deviceName;
  // QV600 and QV605 only: each document shows its samples ready one status before its images (otherwise
  // both show at once).
  bool samplesBeforeImages = false;
};

// An image as a host holds it in a packed DIB: `height` rows in storage order (bottom row first), each of
// (width * bitCount + 7) / 8 bytes without padding; 8-bit grey, 4-bit grey of 16 levels (the first series),
// or 24-bit colour as blue, green, red.
struct HostImage {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  int dpi = 0;  // 0 for an image read from a DIB
  std::vector<uint8_t> pixels;
};

// The short names of every model the simulator offers, in catalogue order.
ZC_SIMULATOR_API std::vector<std::string> ModelNames();

// The image a host holds in a packed DIB (a pointer the device library hands over), in the same form.
ZC_SIMULATOR_API HostImage ReadHostImage(const void* packedDib);

struct FedDocumentReport {
  size_t index = 0;      // feed order, from 0
  std::string codeLine;  // as printed, left to right; ' ' an empty position
  DocumentFault fault = DocumentFault::kNone;
  // The images the host should hold once it has fetched both sides; absent while a side is not fetched
  // (and for a jammed or double-fed document, which sends no image).
  std::optional<HostImage> front;
  std::optional<HostImage> rear;
  // The call of its cycle its (first) scheduled driver fault hit; 0 while none did (the cycle was shorter,
  // or is not over yet).
  int driverFaultCall = 0;
  // That call came before the document was fed: a cycle starts at its first start feed, and one that failed
  // (a call held for the document before, carried out after that one's last event 2, say) fed nothing, so
  // a later call fed this document. Its failure is what the host saw after the document before.
  bool driverFaultBeforeFeed = false;
};

class ZC_SIMULATOR_API SimulatedScanner {
 public:
  // Writes the firmware package and attaches the scanner. Null, with the reason in *error, for an unknown
  // model, a host resolution the model's host does not scan at, a fault scheduled outside the stack (or a
  // driver fault at a call before the first, or two for one call of a document), samples before images on a
  // model that cannot show them so, or a package that cannot be written.
  static std::unique_ptr<SimulatedScanner> Attach(const ScannerSpec& spec, std::string* error = nullptr);
  // Detaches the scanner if it is still attached.
  ~SimulatedScanner();
  SimulatedScanner(const SimulatedScanner&) = delete;
  SimulatedScanner& operator=(const SimulatedScanner&) = delete;

  // Unplugs the scanner: handles open on it fail, and new opens fail until it is attached again.
  void Detach();
  // Plugs the scanner in again after Detach or an unplug, as it was: its firmware, hopper and fed
  // documents stay.
  void Replug();
  bool Attached() const;
  const std::string& DeviceName() const;
  // The firmware package written at attach (empty for a model without one).
  const std::string& FirmwarePackagePath() const;

  // Documents still in the hopper, and documents fed so far.
  size_t Waiting() const;
  size_t FedCount() const;
  // The document fed `index`-th; nullopt when not fed (or no longer remembered after very long runs).
  // Without `images` its expected images are not made (they cost a rendering of the cheque).
  std::optional<FedDocumentReport> Fed(size_t index, bool images = true) const;
  // The I/O calls the cycle of the document fed `index`-th has made so far (0 before its feed).
  size_t CycleCalls(size_t index) const;

 private:
  struct State;
  explicit SimulatedScanner(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace sim
