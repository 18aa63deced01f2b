# The program's icon, version block and manifest are a resource script.
enable_language(RC)

# What the Windows build takes from the host instead of find_package: Debian
# ships GoogleTest as source (built here with the cross compiler) and CLI11
# as headers that need no compiling. Tests run under Wine.

set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(gtest_target gtest gtest_main)
  # Its own code, not ours: our warning flags are not its concern.
  target_compile_options(${gtest_target} PRIVATE -w)
  if(NOT TARGET GTest::${gtest_target})
    add_library(GTest::${gtest_target} ALIAS ${gtest_target})
  endif()
endforeach()

# Only CLI/ from the host's include folder, so no Linux header can be found by mistake.
set(cli11_headers ${CMAKE_BINARY_DIR}/cli11-include)
file(MAKE_DIRECTORY ${cli11_headers})
file(CREATE_LINK /usr/include/CLI ${cli11_headers}/CLI SYMBOLIC)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cli11_headers})

# nlohmann/json is headers alone too: only nlohmann/ from the host, the same way.
set(json_headers ${CMAKE_BINARY_DIR}/json-include)
file(MAKE_DIRECTORY ${json_headers})
if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json.hpp is missing (scripts/setup installs nlohmann-json3-dev)")
endif()
file(CREATE_LINK /usr/include/nlohmann ${json_headers}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${json_headers})

# Every test program runs under Wine in a prefix of this build's own.
find_program(QUORBA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(QUORBA_WINE NAMES wine64 wine)
if(NOT QUORBA_WINE)
  message(FATAL_ERROR "Wine is needed to run the Windows tests (scripts/setup installs wine64)")
endif()
set(QUORBA_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wineRun.sh.in ${CMAKE_BINARY_DIR}/wine-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# The prefix is made now, once (wineboot takes a while), so that no test and
# no listing of tests waits for it; the tests are listed when ctest runs, so
# building needs no Wine.
if(NOT EXISTS ${QUORBA_WINEPREFIX}/.booted)
  message(STATUS "Making the Wine prefix ${QUORBA_WINEPREFIX}")
  execute_process(COMMAND ${CMAKE_BINARY_DIR}/wine-run cmd /c exit TIMEOUT 300 OUTPUT_QUIET ERROR_QUIET)
endif()
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
