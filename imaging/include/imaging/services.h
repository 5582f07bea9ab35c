// What the image operations need from the scanner API above them: the values of the API parameters they
// read (cropping, rotation, padding, resolution, thresholds, code-line checks, file-name and TIFF tag
// switches, JPEG quality) and the "Kelvo JPEG" setting of the API INI file. The API installs its
// implementation when its parameter table comes up, so the operations see the table from the API's first
// call; until then (and in programs without the API) the default answers 0 for everything. Tests may
// install fakes.
#pragma once

namespace imaging {

class Services {
 public:
  virtual ~Services() = default;

  // A numeric API parameter's value, read at each use.
  virtual int funcTableGetParam(int id) = 0;
  // "Kelvo JPEG" of the API INI file: the restart option of the JPEG writers.
  virtual int KelvoJpeg() = 0;
};

// The services installed now: the API's, a test's fake, or the default.
Services& CurrentServices();
// Installs `services` for the whole process (nullptr restores the default). The caller keeps it alive
// until it installs another one.
void InstallServices(Services* services);

// Installs services for one scope and restores the previous ones afterwards.
class ScopedServices {
 public:
  explicit ScopedServices(Services& services);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services* previous_;
};

}  // namespace imaging
