// The API's side of the image operations' services: their parameters come from the API's table.
#pragma once

namespace zarn {

// Installs the API's services for the image operations; the parameter table does so when it comes up.
void InstallImagingServices();

}  // namespace zarn
