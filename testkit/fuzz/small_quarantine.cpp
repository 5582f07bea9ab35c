// The address sanitizer's options for the fuzz targets that link zc_fuzz_small_quarantine.
//
// By default the sanitizer holds 256 MB of freed small blocks back from reuse. The targets that link this
// build and drop whole models, or copies of a whole image, on every input, so with the default each input
// touched fresh memory and its page faults took a good part of a short input's time. A use after free is
// still caught while fewer than 16 MB were freed after the block; large blocks never were held back
// (large_blocks.cpp poisons them itself). ASAN_OPTIONS still overrides.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
