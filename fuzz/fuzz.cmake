# libFuzzer targets. Each engine library is compiled a second time with
# coverage instrumentation and the sanitizers, so that the fuzzer sees inside
# it while the ordinary libraries and tests of this build stay as they are.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUORBA_FUZZ needs clang (libFuzzer): configure with the preset `fuzz`")
endif()

set(quorba_fuzz_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

# quorba_fuzz_copy(quorba_model) defines quorba_model_fuzz from the same
# sources, linked to the fuzz copies of the project libraries it uses.
function(quorba_fuzz_copy library)
  get_target_property(sources ${library} SOURCES)
  get_target_property(folder ${library} SOURCE_DIR)
  set(absolute)
  foreach(source ${sources})
    if(IS_ABSOLUTE "${source}")
      list(APPEND absolute "${source}")
    else()
      list(APPEND absolute "${folder}/${source}")
    endif()
  endforeach()
  add_library(${library}_fuzz STATIC ${absolute})
  target_compile_options(${library}_fuzz PRIVATE -fsanitize=fuzzer-no-link ${quorba_fuzz_sanitizers})
  get_target_property(includes ${library} INTERFACE_INCLUDE_DIRECTORIES)
  if(includes)
    target_include_directories(${library}_fuzz PUBLIC ${includes})
  endif()
  get_target_property(links ${library} LINK_LIBRARIES)
  if(links)
    foreach(link ${links})
      if(link MATCHES "^quorba_")
        target_link_libraries(${library}_fuzz PUBLIC ${link}_fuzz)
      else()
        target_link_libraries(${library}_fuzz PUBLIC ${link})
      endif()
    endforeach()
  endif()
endfunction()

quorba_fuzz_copy(quorba_model)
quorba_fuzz_copy(quorba_platform)
quorba_fuzz_copy(quorba_settings)
quorba_fuzz_copy(quorba_run)

# One executable per entry point: quorba_fuzz_NAME from fuzz/NAME_fuzz.cpp,
# with its seed corpus in fuzz/corpus/NAME/ and the inputs that once failed
# in fuzz/regression/NAME/. This is the one list of targets: scripts/fuzz
# reads it back from the build folder.
add_custom_target(quorba_fuzz_all)
set(quorba_fuzz_names)
function(quorba_fuzz_target name library)
  add_executable(quorba_fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/${name}_fuzz.cpp)
  target_compile_options(quorba_fuzz_${name} PRIVATE -fsanitize=fuzzer ${quorba_fuzz_sanitizers})
  target_link_options(quorba_fuzz_${name} PRIVATE -fsanitize=fuzzer ${quorba_fuzz_sanitizers})
  target_link_libraries(quorba_fuzz_${name} PRIVATE ${library})
  set_target_properties(quorba_fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(quorba_fuzz_all quorba_fuzz_${name})
  set(quorba_fuzz_names ${quorba_fuzz_names} ${name} PARENT_SCOPE)
endfunction()

quorba_fuzz_target(matchesWildcard quorba_model_fuzz)
quorba_fuzz_target(parseInstructionText quorba_model_fuzz)
quorba_fuzz_target(profileText quorba_settings_fuzz)
quorba_fuzz_target(replacingParameter quorba_model_fuzz)
quorba_fuzz_target(splitCommandLine quorba_platform_fuzz)
quorba_fuzz_target(formatCapturedText quorba_run_fuzz)

list(JOIN quorba_fuzz_names "\n" quorba_fuzz_lines)
file(WRITE ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${quorba_fuzz_lines}\n")
