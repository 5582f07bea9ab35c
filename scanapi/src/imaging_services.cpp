// The image operations' services over the API's parameter table.
#include "zarn/imaging_services.h"

#include "imaging/services.h"
#include "zarn/params.h"

namespace zarn {
namespace {

class ApiImagingServices : public imaging::Services {
 public:
  int funcTableGetParam(int id) override { return zarn::funcTableGetParam(id); }
  int KelvoJpeg() override { return zarn::KelvoJpeg(); }
};

}  // namespace

void InstallImagingServices() {
  static ApiImagingServices services;
  imaging::InstallServices(&services);
}

}  // namespace zarn
