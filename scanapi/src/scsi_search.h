// The identity the last SCSI search found, forgotten again for tests.
#pragma once

namespace zarn {

void ForgetFoundScsiScanner();

}  // namespace zarn
