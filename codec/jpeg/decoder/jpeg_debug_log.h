// The output conversion's two debug dumps: each appends a text to its log file in the current folder
// ("dctin.log" for the transform's input, "dctout.log" for its output), created when missing. A debugging
// aid for whoever wires them in while chasing a sample; the decoder itself never calls them.
#pragma once

namespace codec::jpeg::decoder {

// Append the characters of `text` (up to its terminating zero, which is not written); 0 when written,
// -1 when the file could not be opened or written or `text` is null.
int DctInLog(const char* text);
int DctOutLog(const char* text);

}  // namespace codec::jpeg::decoder
