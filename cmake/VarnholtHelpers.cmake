# Shared build helpers: sanitizer flags, test and fuzzer registration.

if(VH_SANITIZE)
  set(VH_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_compile_options(${VH_SANITIZER_FLAGS})
  add_link_options(${VH_SANITIZER_FLAGS})
endif()

# With libFuzzer every library is instrumented for coverage, not only the fuzzers' own files, so
# the fuzzers see the parsers they drive; only the fuzz targets link libFuzzer's main.
if(VH_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VH_LIBFUZZER needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# vh_add_gtest(NAME SOURCES a.cpp ... LIBS lib ... [LABELS l ...] [TIMEOUT s] [SERIAL])
# One test binary; every TEST becomes a ctest test of its own.
function(vh_add_gtest name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  # Without VH_TESTS the target still exists (so folders may refer to it) but is not built.
  if(VH_TESTS)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE VH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VH_BINARY_DIR="${PROJECT_BINARY_DIR}")
  vh_export_test_folders(${name} ${A_SOURCES})
  if(NOT VH_TESTS)
    return()
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # Whatever the machine has installed stays out of the tests: no machine hive (a test that wants
  # one names its own), and no print system but a test's own cupsd (CUPS_SERVER names a socket
  # that nothing listens on, so libcups finds no printers rather than the machine's queues).
  list(APPEND A_ENVIRONMENT
    "VARNHOLT_MACHINE_REGISTRY_DIR=${PROJECT_BINARY_DIR}/no-machine-registry"
    "CUPS_SERVER=${PROJECT_BINARY_DIR}/no-print-system.sock")
  list(APPEND props ENVIRONMENT "${A_ENVIRONMENT}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# A test binary sees the folders its own sources are in (a part's tests/ with its fixtures).
function(vh_export_test_folders target)
  set(folders)
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(dir ${abs} DIRECTORY)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    list(APPEND folders ${rel})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  vh_export_folders(${target} ${folders})
endfunction()

# vh_add_fuzzer(NAME SOURCES f.cpp LIBS ...)
# fuzz/<NAME>_fuzzer.cpp defines LLVMFuzzerTestOneInput; ctest replays fuzz/corpus/<NAME>/
# (seeds and every crasher ever found) through it, with or without libFuzzer.
function(vh_add_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  set(target fuzz_${name})
  if(VH_TESTS)
    add_executable(${target} ${A_SOURCES})
  else()
    add_executable(${target} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  if(VH_LIBFUZZER)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${target} PRIVATE vh_fuzz_replay)
  endif()
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(VH_TESTS)
    if(VH_LIBFUZZER)
      add_test(NAME fuzz.${name}.corpus COMMAND ${target} -runs=0 ${corpus})
    else()
      add_test(NAME fuzz.${name}.corpus COMMAND ${target} ${corpus})
    endif()
    set_tests_properties(fuzz.${name}.corpus PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()

# vh_add_benchmark(NAME SOURCES ... LIBS ...): built, never run by ctest.
function(vh_add_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(VH_BENCHMARKS)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vh_export_folders(TARGET folder ...)
# Every project include names its path from the repository root ("platform/core/result.h").
# A target sees only the folders it exports and those of the targets it links: each target gets
# an include folder of its own in the build tree holding links to its source folders, so an
# include of a layer the target does not link fails to build.
function(vh_export_folders target)
  set(base ${PROJECT_BINARY_DIR}/include/${target})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${base}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT EXISTS ${base}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${base}/${folder} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${base})
  else()
    target_include_directories(${target} PUBLIC ${base})
  endif()
endfunction()
