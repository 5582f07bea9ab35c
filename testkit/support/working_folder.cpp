/*
 * Switches the process's current folder and TMPDIR to a new scratch folder, and the destructor
 * restores both before the scratch folder itself is removed.
 */
#include "testkit/support/working_folder.h"

#include <stdlib.h>

#include <cstdlib>
#include <system_error>

namespace testkit {

WorkingFolder::WorkingFolder(std::string_view prefix)
    : previous_(std::filesystem::current_path()), scratch_(prefix) {
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr) previousTmp_ = tmp;
  std::filesystem::current_path(scratch_.Path());
  ::setenv("TMPDIR", scratch_.Path().c_str(), 1);
}

WorkingFolder::~WorkingFolder() {
  std::error_code ignored;
  // The error_code overload keeps a vanished previous folder from throwing out of the destructor.
  std::filesystem::current_path(previous_, ignored);
  if (previousTmp_) {
    ::setenv("TMPDIR", previousTmp_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace testkit
