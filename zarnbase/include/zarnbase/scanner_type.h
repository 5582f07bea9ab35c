// The connected scanner's type code: set by the back-end that identifies the scanner, read by the API's
// calls and by the image operations, which refuse to run before a scanner is known.
#pragma once

namespace zarn {

// The scanner type code set by identification; -1 until then. Logs it at trace level 3.
int funcGetScannerTypeCode();
void SetScannerTypeCode(int code);

// Restores -1, the value at load (for tests).
void ResetScannerTypeForTests();

}  // namespace zarn
