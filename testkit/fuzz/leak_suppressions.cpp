// The leak checker's suppressions for the libFuzzer targets (the fuzz build links this into each of them).
//
// fontconfig, loading its configuration (FcInitLoadConfigAndFonts, which the text rasterizer calls once for
// the first font), keeps two blocks (256 and 32 bytes, allocated under its XML parser) where the checker sees
// no pointer to them while the process runs; FcFini releases them at exit. libFuzzer checks for leaks after
// an input that allocated more than it freed, such as the one that opens the first font, so a target that
// draws text reported them. A stand-alone program that only loads the configuration shows the same two
// blocks. fontconfig and its XML parser keep no frame pointers, so the fast unwinder stops inside
// fontconfig and the library is all a suppression can name: a pattern the rasterizer failed to destroy would
// be hidden here too. The test build's replays and text tests still check at exit, after FcFini, where only
// such a block of ours would remain.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
