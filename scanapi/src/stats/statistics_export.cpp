// Text and XML listings of a statistics file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/paths.h"
#include "stats/positioned_io.h"
#include "zarn/statistics.h"
#include "zarnbase/status.h"

namespace zarn {
namespace {

// One statistics file open for reading, with its size to bound the block walk.
class StatSource {
 public:
  // A null name or a failed open leaves the source unusable; a failed fstat leaves the size at 0,
  // so LengthFits then rejects every block.
  explicit StatSource(const char* name)
      : fd_(name != nullptr ? platform::OpenFileDescriptor(name, O_RDONLY) : -1) {
    struct stat st {};
    if (fd_ >= 0 && fstat(fd_, &st) == 0) size_ = st.st_size;
  }
  StatSource(const StatSource&) = delete;
  StatSource& operator=(const StatSource&) = delete;
  ~StatSource() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Read(uint8_t* buf, size_t n, int64_t at) const { return stats::ReadAt(fd_, buf, n, at); }
  // A block's length must cover its header and stay inside the file, so a block walk always advances.
  bool LengthFits(int64_t at, int32_t length) const {
    // E.g. a 1000-byte file rejects a block at offset 0 that claims 1200 bytes.
    return length >= kStatHeaderSize && at + length <= size_;
  }

 private:
  int fd_;
  int64_t size_ = 0;
};

// Appends one line to a file opened and closed per line; a file that cannot be opened loses the line.
void AppendLine(const char* file, const std::string& line) {
  if (file == nullptr) return;
  std::FILE* f = platform::OpenFile(file, "a");
  if (f == nullptr) return;
  std::fputs(line.c_str(), f);
  std::fputc('\n', f);
  std::fclose(f);
}

// The attribute lets the compiler check the arguments against the format; lines beyond 1023
// characters are cut by vsnprintf.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Replaces the five characters XML reserves; text must be non-null and terminated, which decoded
// fields always are since Reader ends each with a NUL.
std::string XmlEscape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += *p;
        break;
    }
  }
  return out;
}

}  // namespace

// Lists the block whose header starts at offset, appending each line to logName and to Stat.log,
// and returns offset plus the block's length so the next call reads the block behind it; e.g.
// offset 0 with length L returns L. Returns -1 when the file cannot be opened.
int funcStatisticsToText(const char* statFile, int offset, const char* logName) {
  StatSource src(statFile);
  if (!src.ok()) return -1;
  uint8_t head[kStatHeaderSize];
  if (!src.Read(head, sizeof head, offset)) return kStatisticsShortRead;
  const StatHeader h = DecodeStatHeader(head);
  // Rejects a length below the header size or past the end of the file before any line is written.
  if (!src.LengthFits(offset, h.statisticsLength)) return kStatisticsShortRead;
  auto out = [&](const std::string& line) {
    AppendLine(logName, line);
    AppendLine("Stat.log", line);
  };
  out(Format("FileName:  %s", statFile));
  out("  Scanner Statistics");
  out(Format("      StatisticsLength  = %8d", h.statisticsLength));
  out(Format("      CurrentStatistics = %8d", h.currentStatistics));
  out(Format("      ScannerType       = %8d", h.scannerType));
  out(Format("      VEKAPIVersion     = %8d", h.apiVersion));
  out(Format("      APIDate           = %s", h.apiDate));
  out(Format("      Vendor            = %s", h.vendor));
  out(Format("      Product           = %s", h.product));
  out(Format("      Release           = %s", h.release));
  out(Format("      InitDate          = %s", h.initDate));
  out(Format("      SerialNumber      = %s", h.serialNumber));
  out(Format("      DocumentNumber    = %8d", h.documentNumber));
  out(Format("      RunTime           = %8d", h.runTime));
  // Steps one record at a time from just after the header; a length of the header size plus five
  // records reads five. Records with an empty init time are free slots and print nothing.
  for (int p = kStatHeaderSize; p < h.statisticsLength; p += kStatRecordSize) {
    uint8_t buf[kStatRecordSize];
    // The offset is widened to 64 bits before the record position is added.
    if (!src.Read(buf, sizeof buf, static_cast<int64_t>(offset) + p)) return kStatisticsShortRead;
    const StatRecord r = DecodeStatRecord(buf);
    if (r.initTime[0] == '\0') continue;
    out(" ");
    out(" ");
    // Prints p, the record's byte position within the block, not its index.
    out(Format("   RUNNING STATISTICS %d", p));
    out(Format("      InitTime          = %s", r.initTime));
    out(Format("      ExitTime          = %s", r.exitTime));
    out(Format("      ColorImages       = %8d", r.colorImages));
    out(Format("      Gray8Images       = %8d", r.gray8Images));
    out(Format("      Gray4Images       = %8d", r.gray4Images));
    out(Format("      Gray1Images       = %8d", r.gray1Images));
    out(Format("      TotalImages       = %8d", r.totalImages));
    out(Format("      EndorsePrints     = %8d", r.endorsePrints));
    // micr[0] is MICR3 because Micr stores status 3 there.
    out(Format("      MICR3             = %8d", r.micr[0]));
    out(Format("      MICR2             = %8d", r.micr[1]));
    out(Format("      MICR1             = %8d", r.micr[2]));
    out(Format("      MICR0             = %8d", r.micr[3]));
    out(Format("      NoFeedErrors      = %8d", r.noFeedErrors));
    out(Format("      DoubleFeedErrors  = %8d", r.doubleFeedErrors));
    out(Format("      PaperJamErrors    = %8d", r.paperJamErrors));
    out(Format("      ImageTooLongErrors= %8d", r.imageTooLongErrors));
    out(Format("      OtherErrors       = %8d", r.otherErrors));
    // The ring, density and quality arrays print four values per line, labelled with their first
    // and last index.
    for (int i = 0; i < 32; i += 4)
      out(Format("      Errors[%3d -%3d]  = %8d,%8d,%8d,%8d", i, i + 3, r.errorRing[i], r.errorRing[i + 1],
                 r.errorRing[i + 2], r.errorRing[i + 3]));
    for (int i = 0; i < 256; i += 4)
      out(Format("      Density[%3d -%3d] = %8d,%8d,%8d,%8d", i, i + 3, r.density[i], r.density[i + 1],
                 r.density[i + 2], r.density[i + 3]));
    for (int i = 0; i < 64; i += 4)
      out(Format("      ImageQual[%3d-%3d]= %8d,%8d,%8d,%8d", i, i + 3, r.imageQual[i], r.imageQual[i + 1],
                 r.imageQual[i + 2], r.imageQual[i + 3]));
  }
  return offset + h.statisticsLength;
}

// Builds the XML for the first block only, at offset 0, in memory and writes it once at the end;
// on success returns the block's length. The output is opened, and so emptied, before any check,
// so a failed read leaves it empty; finish closes it on every return.
int funcStatisticsToXML(const char* statFile, const char* xmlName) {
  std::FILE* xml = xmlName != nullptr ? platform::OpenFile(xmlName, "w") : nullptr;
  StatSource src(statFile);
  auto finish = [&](int rc) {
    if (xml != nullptr) std::fclose(xml);
    return rc;
  };
  // -1 when the statistics file cannot be opened, as in the text listing.
  if (!src.ok()) return finish(-1);
  uint8_t head[kStatHeaderSize];
  if (!src.Read(head, sizeof head, 0)) return finish(kStatisticsShortRead);
  const StatHeader h = DecodeStatHeader(head);
  if (!src.LengthFits(0, h.statisticsLength)) return finish(kStatisticsShortRead);
  // The encoding is declared, but the texts' bytes are written unchanged apart from the five
  // escapes.
  std::string doc = "<?xml version=\"1.0\" encoding=\"ISO8859-1\" ?>\n<Statistics>";
  // Opening tag, the value on its own line one tab deeper, then the closing tag, all at the given
  // indent.
  auto elem = [&](const char* indent, const char* name, const std::string& value) {
    doc += Format("\n%s<%s>\n%s\t%s\n%s</%s>", indent, name, indent, value.c_str(), indent, name);
  };
  // Eight values per line, each zero-padded to six digits.
  auto list = [&](const char* indent, const int32_t* v, int count) {
    for (int i = 0; i < count; ++i) {
      if (i % 8 == 0) doc += Format("\n%s", indent);
      doc += Format("  %06d", v[i]);
    }
  };
  const char* t2 = "\t\t";
  const char* t3 = "\t\t\t";
  doc += "\n\t<ScannerStatistics>";
  elem(t2, "SerialNumber", XmlEscape(h.serialNumber));
  elem(t2, "RunningStatistics", std::to_string(h.currentStatistics));
  elem(t2, "VEKAPIVersion", std::to_string(h.apiVersion));
  elem(t2, "VEKAPIDate", XmlEscape(h.apiDate));
  elem(t2, "Vendor", XmlEscape(h.vendor));
  elem(t2, "Product", XmlEscape(h.product));
  elem(t2, "FirmwareVersion", XmlEscape(h.release));
  elem(t2, "InitialDate", XmlEscape(h.initDate));
  elem(t2, "DocumentNumber", std::to_string(h.documentNumber));
  elem(t2, "RunTime", std::to_string(h.runTime));
  doc += "\n\t</ScannerStatistics>";
  for (int p = kStatHeaderSize; p < h.statisticsLength; p += kStatRecordSize) {
    uint8_t buf[kStatRecordSize];
    if (!src.Read(buf, sizeof buf, p)) return finish(kStatisticsShortRead);
    const StatRecord r = DecodeStatRecord(buf);
    if (r.initTime[0] == '\0') continue;
    doc += "\n\t<RunningStatistics>";
    elem(t2, "InitialTime", XmlEscape(r.initTime));
    elem(t2, "ExitTime", XmlEscape(r.exitTime));
    elem(t2, "ColorImages", std::to_string(r.colorImages));
    elem(t2, "Gray8Images", std::to_string(r.gray8Images));
    elem(t2, "Gray4Images", std::to_string(r.gray4Images));
    elem(t2, "Gray1Images", std::to_string(r.gray1Images));
    elem(t2, "TotalImages", std::to_string(r.totalImages));
    elem(t2, "EndorsePrints", std::to_string(r.endorsePrints));
    doc += "\n\t\t<Errors>";
    elem(t3, "NoFeedErrors", std::to_string(r.noFeedErrors));
    elem(t3, "ImageTooLongErrors", std::to_string(r.imageTooLongErrors));
    elem(t3, "DoubleFeedErrors", std::to_string(r.doubleFeedErrors));
    elem(t3, "PaperJamErrors", std::to_string(r.paperJamErrors));
    elem(t3, "OtherErrors", std::to_string(r.otherErrors));
    doc += "\n\t\t\t<OtherListErrors>";
    // Lists only the ring entries in use: otherErrors 5 lists entries 0 to 4, a negative count
    // none, and 33 or more all 32, since the ring has wrapped by then and holds the latest 32 in
    // rotated order.
    list("\t\t\t\t", r.errorRing, r.otherErrors < 0 ? 0 : (r.otherErrors < 32 ? r.otherErrors : 32));
    doc += "\n\t\t\t</OtherListErrors>";
    doc += "\n\t\t</Errors>";
    doc += "\n\t\t<MICR>";
    elem(t3, "MICR3", std::to_string(r.micr[0]));
    elem(t3, "MICR2", std::to_string(r.micr[1]));
    elem(t3, "MICR1", std::to_string(r.micr[2]));
    elem(t3, "MICR0", std::to_string(r.micr[3]));
    doc += "\n\t\t</MICR>";
    doc += "\n\t\t<Density>";
    list(t3, r.density, 256);
    doc += "\n\t\t</Density>";
    doc += "\n\t\t<ImageQuality>";
    list(t3, r.imageQual, 64);
    doc += "\n\t\t</ImageQuality>";
    doc += "\n\t</RunningStatistics>";
  }
  doc += "\n</Statistics>";
  // With no xmlName the document is built and discarded, and the length is still returned.
  if (xml != nullptr) std::fputs(doc.c_str(), xml);
  return finish(h.statisticsLength);
}

}  // namespace zarn
