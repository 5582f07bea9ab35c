// The demonstration program against a simulated scanner: the entry in front of WinMain picks the window
// backend, attaches a simulated scanner with a stack of synthetic cheques, and (unless asked to leave the
// panel to a user) plays the user: chooses the image type, clicks Scan, prints each caption, and clicks
// Exit when the feeder is empty. At the end it compares the code-line log with the simulator's cheques and
// counts the images the run wrote.
//
//   lumivex [--headless | --x11] [--cheques N] [--model NAME] [--image-type bw|gray|graybw] [--interactive]
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "analysis/api_binding.h"
#include "demo/lumivex.h"
#include "demo/run_summary.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "sim/simulator.h"
#include "ui/headless_backend.h"
#include "ui/window_system.h"
#include "zarn/optical_codeline.h"
#include "zarn/qv600.h"
#ifdef ZC_HAVE_X11
#include "ui/x11_backend.h"
#endif

namespace {

constexpr int kMaxCheques = 100000;
// The status of a run whose X display went away.
constexpr int kDisplayLost = 3;

// The simulated models the API drives through the device library; the others (QV602, QV702, QV625,
// QV9120, KQV8, KWL602, KWL603) it cannot identify, so the program refuses them before it starts.
constexpr const char* kDrivenModels[] = {"QV600", "QV605", "QV620", "QV630",
                                         "QV640", "QV840", "RM70",  "RM70KF"};

struct Options {
  enum class Backend { kAuto, kHeadless, kX11 } backend = Backend::kAuto;
  int cheques = 10;
  std::string model = "QV630";
  int imageTypeControl = demo::IDC_BW;
  bool interactive = false;
};

constexpr const char* kUsage =
    "usage: lumivex [--headless | --x11] [--cheques N] [--model NAME] [--image-type bw|gray|graybw] "
    "[--interactive]\n";

std::string Join(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
  return list;
}

std::string DrivenList() {
  return Join(std::vector<std::string>(std::begin(kDrivenModels), std::end(kDrivenModels)));
}

void Help() {
  std::printf(
      "%s\n"
      "Runs the cheque-scanner demonstration against a simulated scanner: it scans a stack of synthetic\n"
      "cheques into Images/ in the current folder, logs their code lines in lumivex.mcr and ends with a\n"
      "summary that compares them with the cheques fed.\n\n"
      "  --headless         no window (the default when no X display can be opened)\n"
      "  --x11              a window on the X display in DISPLAY; an error when it cannot be opened\n"
      "  --cheques N        the stack's size, 1 to %d (default 10)\n"
      "  --model NAME       the simulated scanner: %s (default QV630)\n"
      "  --image-type TYPE  bw, gray or graybw (default bw)\n"
      "  --interactive      leave the panel to the user (in a window) instead of scanning the stack\n"
      "  --help             this text\n\n"
      "Exit status: 0 when every cheque fed was scanned and logged as fed, 1 on a mismatch, 2 when the\n"
      "program could not start, 3 when the X display went away during the run (after the summary of what\n"
      "it wrote), 128 + the signal's number after SIGINT or SIGTERM.\n",
      kUsage, kMaxCheques, DrivenList().c_str());
}

// The options, or the message that names what is wrong ("help" for --help).
std::variant<Options, std::string> Parse(int argc, char** argv) {
  Options o;
  bool headless = false, x11 = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") return std::string("help");
    if (a == "--headless") {
      headless = true;
    } else if (a == "--x11") {
      x11 = true;
    } else if (a == "--interactive") {
      o.interactive = true;
    } else if (a == "--cheques" || a == "--model" || a == "--image-type") {
      if (!hasValue) return a + " needs a value";
      const std::string v = argv[++i];
      if (a == "--cheques") {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(v.c_str(), &end, 10);
        if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > kMaxCheques)
          return "--cheques takes a whole number from 1 to " + std::to_string(kMaxCheques) + ", not \"" + v +
                 "\"";
        o.cheques = static_cast<int>(n);
      } else if (a == "--model") {
        o.model = v;
      } else if (v == "bw") {
        o.imageTypeControl = demo::IDC_BW;
      } else if (v == "gray") {
        o.imageTypeControl = demo::IDC_GRAY;
      } else if (v == "graybw") {
        o.imageTypeControl = demo::IDC_GRAYBW;
      } else {
        return "--image-type takes bw, gray or graybw, not \"" + v + "\"";
      }
    } else {
      return "unknown option \"" + a + "\"";
    }
  }
  if (headless && x11) return std::string("--headless and --x11 exclude each other; choose one");
  if (headless && o.interactive)
    return std::string("--interactive leaves the panel to a user, which needs a window; drop --headless");
  o.backend = headless ? Options::Backend::kHeadless : x11 ? Options::Backend::kX11 : Options::Backend::kAuto;
  // Known to the simulator, and driven by the API.
  bool known = false;
  for (const std::string& n : sim::ModelNames()) known = known || platform::EqualNoCase(n, o.model);
  if (!known)
    return "unknown model \"" + o.model + "\"; the simulated models the API drives are " + DrivenList();
  bool driven = false;
  for (const char* n : kDrivenModels) {
    if (platform::EqualNoCase(n, o.model)) {
      driven = true;
      o.model = n;
    }
  }
  if (!driven)
    return "the API does not drive the simulated " + o.model +
           " (it has no path to that model); choose one of " + DrivenList();
  return o;
}

// The code-line log's lines written since `offset`.
std::vector<std::string> LogLines(const std::string& file, std::streamoff offset) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) return lines;
  in.seekg(offset);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The image files of the images folder with their change times and sizes.
struct FileState {
  std::filesystem::file_time_type time;
  uintmax_t size = 0;
};
using FolderState = std::map<std::string, FileState>;
FolderState ImageFiles() {
  FolderState files;
  std::error_code ec;
  const std::string folder = platform::ResolvePath(".\\images");
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    std::error_code tec;
    if (it->is_regular_file(tec))
      files[it->path().filename().string()] = {it->last_write_time(tec), it->file_size(tec)};
  }
  return files;
}

// The files new or rewritten since `before`.
FolderState Written(const FolderState& before, const FolderState& after) {
  FolderState written;
  for (const auto& [name, state] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second.time != state.time) written.emplace(name, state);
  }
  return written;
}

// Documents with a front ("f0000012.*") and with a rear image ("b0000012.*") among the written files; the
// combined image types write two front files of one document.
void CountWritten(const FolderState& written, demo::RunFiles& files) {
  std::set<std::string> fronts, rears;
  for (const auto& entry : written) {
    const std::string& name = entry.first;
    const std::string stem = name.substr(0, name.find('.'));
    if (name[0] == 'f') fronts.insert(stem);
    if (name[0] == 'b') rears.insert(stem);
  }
  files.fronts = fronts.size();
  files.rears = rears.size();
}

// After a failed run: whether the working folder's file system lacks the room of one more document of
// the size this run wrote (twice its largest file, a megabyte when it wrote none). A scan that fails on a
// full or nearly full disk reports only the API's file or compression error.
bool OutOfSpace(const std::string& here, const FolderState& written) {
  uintmax_t largest = 0;
  for (const auto& entry : written) largest = std::max(largest, entry.second.size);
  const uintmax_t need = largest != 0 ? 2 * largest : uintmax_t{1} << 20;
  struct statvfs fs {};
  if (::statvfs(here.c_str(), &fs) != 0) return false;
  return static_cast<uintmax_t>(fs.f_bavail) * fs.f_frsize < need;
}

// The room the scanner's start needs beside the program's own files: the API writes its two configuration
// files there, of under 4 kB each, and a file takes at least one block. A disk without it fails the start
// only after the API's waits for a scanner, or with a disk error that blames the scanner.
constexpr size_t kStartFilesRoom = 2 * 4096;

// Whether a file of `bytes` bytes can be made in `folder`; the reason when not.
std::optional<std::string> CannotWriteIn(const std::string& folder, size_t bytes = 1) {
  const std::string probe = folder + "/.lumivex-probe-" + std::to_string(::getpid());
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  // A full disk lets the name be made but not a byte be kept; a nearly full one takes part of a write.
  const std::vector<char> zeros(bytes);
  size_t written = 0;
  ssize_t n = 0;
  while (written < bytes && (n = ::write(fd, zeros.data() + written, bytes - written)) > 0)
    written += static_cast<size_t>(n);
  const bool wrote = written == bytes && ::fsync(fd) == 0;
  const int writeErrno = n == 0 ? ENOSPC : errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!wrote) return std::string(std::strerror(writeErrno));
  return std::nullopt;
}

// The working folder's entries before the run: a refused start removes what is new (the scanner's
// drivers/, the program's set-up file, the API's configuration files, the empty images folder).
class Made {
 public:
  Made() {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(".", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
      before_.insert(it->path().filename().string());
  }
  void Undo() const {
    std::error_code ec;
    std::vector<std::filesystem::path> added;
    for (auto it = std::filesystem::directory_iterator(".", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
      if (before_.count(it->path().filename().string()) == 0) added.push_back(it->path());
    }
    for (const auto& path : added) {
      // Only the simulator's firmware folder is removed with its contents; any other new folder only when
      // empty.
      if (path.filename() == "drivers")
        std::filesystem::remove_all(path, ec);
      else
        std::filesystem::remove(path, ec);
    }
  }

 private:
  std::set<std::string> before_;
};

// SIGINT and SIGTERM are taken by a thread of their own, which asks the panel for a step (the panel's loop
// then sees the stop between documents), or while the scanner starts the frame (which answers a box of
// the start that waits for the user).
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // Blocked before any other thread starts, so every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
    thread_ = std::thread([this] {
      const timespec tick{0, 50'000'000};
      while (!done_.load()) {
        const int s = sigtimedwait(&set_, nullptr, &tick);
        if (s <= 0) continue;
        signal_.store(s);
        std::lock_guard lock(m_);
        if (ws_ != nullptr && window_ != nullptr)
          ws_->PostMessage(window_, platform::ui::WM_COMMAND, demo::CMD_NEXTSTEP);
      }
    });
  }
  ~StopSignals() { Finish(); }
  // The window to wake at a signal: the frame while the scanner starts, then the panel (null: none yet,
  // or no more).
  void Wake(platform::ui::WindowSystem* ws, platform::ui::HWND window) {
    std::lock_guard lock(m_);
    ws_ = ws;
    window_ = window;
  }
  // Stops taking signals; later ones stay pending until the process ends.
  void Finish() {
    if (!thread_.joinable()) return;
    done_.store(true);
    thread_.join();
  }
  int Signal() const { return signal_.load(); }

 private:
  sigset_t set_{};
  std::atomic<bool> done_{false};
  std::atomic<int> signal_{0};
  std::mutex m_;
  platform::ui::WindowSystem* ws_ = nullptr;
  platform::ui::HWND window_ = nullptr;
  std::thread thread_;
};

// The scanner with its firmware package where the device library looks for it (so connecting sends no
// download).
sim::ScannerSpec ScannerSpecFor(const Options& o) {
  sim::ScannerSpec spec;
  spec.model = o.model;
  spec.documents.count = o.cheques;
  spec.documents.seed = 2026;
  spec.firmwareFolder = "drivers";
  // The RM 70 keeps its sensors' 300 dpi; the program is set to 200 dpi for the others.
  if (platform::EqualNoCase(o.model, "RM70") || platform::EqualNoCase(o.model, "RM70KF"))
    spec.hostResolution = 300;
  return spec;
}

// A quick status poll for the simulated device: nothing, or why the file could not be written.
std::optional<std::string> WriteExtendedSetup(const std::string& setup) {
  std::ofstream out(setup);
  out << "[TIMER POLLING]\nT.Check(msec)=20\nT.Poll(msec)=5\n";
  out.flush();
  if (!out) return setup + " could not be written: " + std::strerror(errno);
  return std::nullopt;
}

// The X display when one is wanted and there; null for a headless run. `failure` is set when the display was
// required (--x11, or --interactive, whose panel waits for a user's clicks) and could not be opened.
std::unique_ptr<platform::ui::Backend> OpenDisplay(const Options& o, std::string* failure) {
  std::unique_ptr<platform::ui::Backend> backend;
#ifdef ZC_HAVE_X11
  if (o.backend != Options::Backend::kHeadless) backend = platform::ui::X11Backend::Open();
#endif
  if (backend == nullptr && (o.backend == Options::Backend::kX11 || o.interactive)) {
    const char* display = std::getenv("DISPLAY");
    *failure =
        std::string(o.interactive ? "--interactive leaves the panel to a user, which needs a window, but "
                                  : "") +
        "no X display could be opened (DISPLAY is " +
        (display != nullptr ? "\"" + std::string(display) + "\"" : "not set") + ")";
  }
  return backend;
}

// A headless run always plays the user: a panel left to a user needs a window.
std::unique_ptr<platform::ui::Backend> MakeHeadless() {
  auto h = std::make_unique<platform::ui::HeadlessBackend>(platform::ui::DisplayInfo{1280, 1024});
  // A scan can wait for the scanner longer than an idle test loop would.
  h->stallLimit = std::chrono::minutes(5);
  // Without a screen every box is printed as it comes, and answered as the user would (No to a question,
  // OK to a notice), so a refused start ends at once instead of at the stall limit.
  h->answerRest = [](const platform::ui::MessageBoxRecord& box) {
    std::printf("lumivex: box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
    const uint32_t kind = box.flags & 0xF;
    if (kind == platform::ui::MB_YESNO || kind == platform::ui::MB_YESNOCANCEL) return platform::ui::IDNO;
    if (kind == platform::ui::MB_OKCANCEL) return platform::ui::IDCANCEL;
    return platform::ui::IDOK;
  };
  return h;
}

// What a run keeps for its end: the scanner, the log's start, the images folder before the run, the image
// type of each document the panel scanned, and what the start made in the working folder.
struct RunRecord {
  const Options& o;
  sim::SimulatedScanner& scanner;
  const StopSignals& stops;
  const Made& made;
  std::string here;
  std::string mcr = "lumivex.mcr";
  std::streamoff logStart = 0;
  FolderState imagesBefore;
  std::vector<int> scannedTypes;
  bool displayLost = false;
};

// What came out against what the scanner fed, printed; the program's exit code.
int ReportRun(const RunRecord& run, int exitCode) {
  std::error_code ec;
  std::vector<std::optional<std::string>> fed;
  for (size_t i = 0; i < run.scanner.FedCount(); ++i) {
    const auto record = run.scanner.Fed(i, false);
    fed.push_back(record ? std::optional<std::string>(record->codeLine) : std::nullopt);
  }
  const FolderState written = Written(run.imagesBefore, ImageFiles());
  demo::RunFiles files;
  CountWritten(written, files);
  files.scannedTypes = run.scannedTypes;
  // The log is made at the first document: a missing one only says nothing was logged.
  const std::string& mcr = run.mcr;
  files.logWritable = std::filesystem::exists(mcr, ec)
                          ? std::filesystem::is_regular_file(mcr, ec) && ::access(mcr.c_str(), W_OK) == 0
                          : ::access(".", W_OK) == 0;
  const int signal = run.stops.Signal();
  const bool cutShort = signal != 0 || run.displayLost;
  const demo::RunSummary summary =
      demo::SummariseRun(LogLines(mcr, run.logStart), fed, run.scanner.Waiting(),
                         !run.o.interactive && !cutShort, exitCode == 0, cutShort, files);
  for (const std::string& line : summary.lines) std::printf("%s\n", line.c_str());
  if (!summary.ok && OutOfSpace(run.here, written))
    std::printf("lumivex: no space is left for the images on the file system of the working folder %s\n",
                run.here.c_str());
  // The documents the run scanned and wrote (the summary's documents logged, where the log can be written),
  // not those the scanner fed: a run cut short may have fed one it did not write.
  const std::string documents = demo::Count(run.scannedTypes.size(), "document");
  if (run.displayLost) {
    std::printf("lumivex: the X display went away after %s\n", documents.c_str());
    return kDisplayLost;
  }
  if (signal != 0) {
    std::printf("lumivex: stopped by %s after %s\n", signal == SIGINT ? "SIGINT" : "SIGTERM",
                documents.c_str());
    return 128 + signal;
  }
  return summary.ok ? 0 : 1;
}

// A run ended during the start: the summary of a run that scanned nothing, and what the start made goes
// again.
int EndStoppedStart(const RunRecord& run) {
  const int code = ReportRun(run, 0);
  run.made.Undo();
  return code;
}

// The panel's part in the run: the image type and the Scan button pressed once it is up (unless the user
// plays), each scanned document's image type noted, and the program closed when the loop ends or a stop
// came. A stop while the API's start waits for the scanner ends the program at the start's next wait step:
// the API's start cannot be cut short, and what it made is taken back. One that comes later ends the
// start-up through the frame's close, which shuts the API down.
demo::DemoObserver MakeObserver(platform::ui::WindowSystem& ws, RunRecord& run, StopSignals& stops,
                                bool& started) {
  const Options& o = run.o;
  demo::DemoObserver observer;
  observer.status = [](const std::string& text) { std::printf("  %s\n", text.c_str()); };
  observer.startBegun = [&ws, &stops] { stops.Wake(&ws, demo::Windows().frame); };
  observer.started = [&ws, &o, &stops, &started] {
    started = true;
    const platform::ui::HWND panel = demo::Windows().panel;
    stops.Wake(&ws, panel);
    // A stop that came after the start's last step ends the program as soon as the panel is up.
    if (stops.Signal() != 0) {
      ws.PostMessage(panel, platform::ui::WM_COMMAND, demo::CMD_NEXTSTEP);
      return;
    }
    if (o.interactive) return;
    ws.PostMessage(panel, platform::ui::WM_COMMAND, static_cast<uintptr_t>(o.imageTypeControl));
    ws.PostMessage(panel, platform::ui::WM_COMMAND, demo::IDC_SCAN);
  };
  observer.documentScanned = [&run](int imageType) { run.scannedTypes.push_back(imageType); };
  observer.loopEnded = [&ws, &o, &stops] {
    if (!o.interactive || stops.Signal() != 0)
      ws.PostMessage(demo::Windows().panel, platform::ui::WM_COMMAND, demo::IDC_EXIT);
  };
  observer.stopRequested = [&stops] { return stops.Signal() != 0; };
  // The simulator's word: every document it fed was scanned, and none is left to feed.
  observer.feederDone = [&run] {
    return run.scanner.Waiting() == 0 && run.scanner.FedCount() == run.scannedTypes.size();
  };
  observer.stoppedDuringStart = [&run] {
    const int code = EndStoppedStart(run);
    std::fflush(nullptr);
    std::_Exit(code);
  };
  return observer;
}

// A display that goes away ends the program inside Xlib, which cannot go on with it: the summary of what
// was written (what the start made goes again), and a status of its own. Off for a headless run, and
// once the window system is gone.
void WatchDisplay(bool off, RunRecord& run, const bool& started) {
#ifdef ZC_HAVE_X11
  if (off) {
    platform::ui::X11Backend::OnDisplayLost({});
    return;
  }
  platform::ui::X11Backend::OnDisplayLost([&run, &started] {
    run.displayLost = true;
    if (started)
      ReportRun(run, 0);
    else
      EndStoppedStart(run);
    std::fflush(nullptr);
    std::_Exit(kDisplayLost);
  });
#else
  (void)off, (void)run, (void)started;
#endif
}

// A run writes its images from f0000001 on (the scan number starts at 1 every time), so the files an
// earlier run left under the same names are replaced; the user hears of it before the start.
void NoteEarlierImages(const FolderState& images) {
  if (images.empty()) return;
  const std::string folder = std::filesystem::path(platform::ResolvePath(".\\images")).filename().string();
  std::printf(
      "lumivex: %s/ already holds %zu file%s; this run writes its images from f0000001 on, over "
      "those of the same names\n",
      folder.c_str(), images.size(), images.size() == 1 ? "" : "s");
}

// Why the start failed when the device library could not be loaded (`failure`, as the API traced it): a
// file of its name that is there but is no device library that loads, or else the library's name and the
// folders it was looked for in, each once.
std::string DeviceLibraryRefusal(const std::string& failure) {
  const std::string name = zarn::Qv6LibraryFile();
  if (const std::optional<std::string> file = platform::FindLibraryFile(name))
    return "the device library " + name + " could not be loaded: " + *file +
           " is not a loadable device library (" + failure + "); put the device library " + name +
           " built with lumivex in its place";
  std::vector<std::string> folders;
  for (const std::string& folder : platform::LibrarySearchFolders()) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  std::string where;
  for (size_t i = 0; i < folders.size(); ++i)
    where += (i == 0 ? "" : ", ") + folders[i] + (i == 0 ? " (the program's folder)" : "");
  return "the device library " + name + " could not be loaded: it was looked for in " + where +
         " and on the system's library path; put " + name + " beside the program (" + failure + ")";
}

// The working folder in *here; empty, or why the program cannot run in it.
std::string WorkingFolderRefusal(std::string* here) {
  std::error_code ec;
  *here = std::filesystem::current_path(ec).string();
  if (ec)
    return "the working folder cannot be found (" + ec.message() +
           "): it was removed or cannot be reached; run lumivex in a folder that exists";
  // The program's paths are Windows paths: the path layer takes every "\\" for a separator, so such a name
  // would lead its files into other folders.
  if (here->find('\\') != std::string::npos)
    return "the working folder " + *here +
           " has a \"\\\" in its name, which the program's Windows paths take for a folder separator; run "
           "lumivex in a folder whose path holds none";
  // The scanner's firmware is named by paths under the folder: a longer folder lets the start wait for a
  // scanner that cannot come on line, and then blame it.
  if (const size_t longest = zarn::QV600LongestSystemFolder(); here->size() > longest)
    return "the working folder " + *here + " is " + std::to_string(here->size()) +
           " characters long, longer than the " + std::to_string(longest) +
           " the scanner's start allows (it names the firmware files by paths under the folder, of at most "
           "255 characters); run lumivex in a folder with a shorter path";
  if (const auto why = CannotWriteIn(*here))
    return "cannot write in the working folder " + *here + " (" + *why +
           "); run lumivex in a folder it can write, where it keeps drivers/, Images/ and its logs";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = Parse(argc, argv);
  if (const std::string* error = std::get_if<std::string>(&parsed)) {
    if (*error == "help") {
      Help();
      return 0;
    }
    std::fprintf(stderr, "lumivex: %s\n%slumivex --help describes the options\n", error->c_str(), kUsage);
    return 2;
  }
  const Options& o = std::get<Options>(parsed);
  // Progress goes out a line at a time, to a terminal, a file or a pipe alike.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // A write to a display connection that broke fails, and Xlib reports it, rather than ending the program
  // by a signal before its summary.
  std::signal(SIGPIPE, SIG_IGN);

  std::string here;
  if (const std::string refusal = WorkingFolderRefusal(&here); !refusal.empty()) {
    std::fprintf(stderr, "lumivex: %s\n", refusal.c_str());
    return 2;
  }
  // Before anything is made: a run that needs a window and has none ends here.
  std::string error;
  std::unique_ptr<platform::ui::Backend> backend = OpenDisplay(o, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "lumivex: %s (working folder %s)\n", error.c_str(), here.c_str());
    return 2;
  }
  StopSignals stops;

  const sim::ScannerSpec spec = ScannerSpecFor(o);
  const Made made;
  auto refuse = [&made, &here](const std::string& what) {
    std::fprintf(stderr, "lumivex: %s (working folder %s)\n", what.c_str(), here.c_str());
    made.Undo();
    return 2;
  };
  std::error_code ec;
  if (!std::filesystem::create_directories("drivers", ec) && ec)
    return refuse("the folder drivers/ could not be made: " + ec.message());
  std::unique_ptr<sim::SimulatedScanner> scanner = sim::SimulatedScanner::Attach(spec, &error);
  if (scanner == nullptr) return refuse("the simulated " + o.model + " could not be attached: " + error);
  if (const auto why = WriteExtendedSetup("Qv6ExtendedSetup.ini")) return refuse(*why);
  if (const auto why = CannotWriteIn(here, kStartFilesRoom))
    return refuse("no space is left for the scanner's start on the file system of the working folder (" +
                  *why +
                  "): it keeps its configuration files there; free some room or run lumivex on another disk");

  const bool headless = backend == nullptr;
  if (headless) backend = MakeHeadless();
  std::printf("lumivex: %s, simulated %s with %s\n", headless ? "headless" : "X11 window", o.model.c_str(),
              demo::Count(static_cast<size_t>(o.cheques), "cheque").c_str());

  auto ws = std::make_unique<platform::ui::WindowSystem>(std::move(backend));
  ws->SetProfileFile("win.ini");
  // The program joins document analysis and the API (the magnetic decoder of method "KR", the default)
  // and formats code lines as the API's callbacks deliver them.
  analysis::InstallIntoApi();
  zarn::SetCodeLineFormatter(&zarn::funcAssembleMICR);

  RunRecord run{o, *scanner, stops, made, here};
  run.logStart = std::filesystem::exists(run.mcr, ec)
                     ? static_cast<std::streamoff>(std::filesystem::file_size(run.mcr, ec))
                     : 0;
  run.imagesBefore = ImageFiles();
  NoteEarlierImages(run.imagesBefore);

  bool started = false;
  WatchDisplay(headless, run, started);
  demo::SetDemoObserver(MakeObserver(*ws, run, stops, started));
  const int exitCode = demo::WinMain(demo::DemoResources(), nullptr, "", platform::ui::SW_SHOW);
  demo::SetDemoObserver({});
  stops.Wake(nullptr, nullptr);
  stops.Finish();
  // The display closes before the summary: a display that goes away meanwhile is still reported as such.
  ws.reset();
  WatchDisplay(true, run, started);

  if (!started) {
    if (stops.Signal() != 0) return EndStoppedStart(run);
    // The scanner never came up: what the program made for it goes again. A start that filled the disk
    // fails with the API's file error, or waits for a scanner that cannot come on line: its boxes blame
    // the scanner.
    const bool full = CannotWriteIn(here, kStartFilesRoom).has_value();
    made.Undo();
    // A device library that cannot be loaded gives the boxes' word that the scanner is missing too: the
    // last line names it and where it was looked for.
    const std::string library = zarn::Qv6LibraryFailure();
    std::fprintf(stderr, "lumivex: the scanner did not start (working folder %s); %s\n", here.c_str(),
                 full ? "no space is left on its file system for the files of the scanner's start (the "
                        "boxes gave the API's error for it); free some room or run lumivex on another disk"
                 : !library.empty() ? DeviceLibraryRefusal(library).c_str()
                 : headless         ? "the boxes above say why"
                                    : "the boxes shown in the window said why");
    return 2;
  }
  return ReportRun(run, exitCode);
}
