# The fuzz targets, once: NAME (fuzz/NAME_fuzz.cpp, seeds in fuzz/corpus/NAME/,
# inputs that once failed in fuzz/regression/NAME/) and the library it drives.
# The libFuzzer build (fuzz.cmake) and the ordinary tests (replay.cmake) read it.
set(quorba_fuzz_targets
  matchesWildcard:quorba_model
  parseInstructionText:quorba_model
  profileText:quorba_settings
  replacingParameter:quorba_model
  splitCommandLine:quorba_platform
  formatCapturedText:quorba_run
)
