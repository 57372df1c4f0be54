# Shared build settings and the helpers every module folder uses.

add_library(zov_warnings INTERFACE)
target_compile_options(zov_warnings INTERFACE -Wall -Wextra -Wpedantic)
# GCC 12 reports maybe-uninitialized falsely for std::variant and std::optional
# members once sanitizers and -O2 meet; the check stays on for other compilers.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(zov_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
if(ZOV_WERROR)
  target_compile_options(zov_warnings INTERFACE -Werror)
endif()

if(ZOV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer builds (scripts/fuzz, clang): coverage for the fuzzer and both
# sanitizers everywhere; a sanitizer report ends the run as a finding. The
# function check is off: it misreads calls through C callback types.
if(ZOV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Adds every folder below `root` that holds a CMakeLists.txt, shallow ones
# first. Module CMakeLists files never add their own children.
function(zov_add_subdirectories root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS
       RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(list_file IN LISTS lists)
    get_filename_component(dir ${list_file} DIRECTORY)
    add_subdirectory(${CMAKE_SOURCE_DIR}/${dir} ${CMAKE_BINARY_DIR}/${dir})
  endforeach()
endfunction()

# zov_library(<module> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# Declares the library zov_desktop_<module> with the alias zov_desktop::<module>.
# Headers are included from src/, as in #include "flavor/flavor.h".
function(zov_library module)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target zov_desktop_${module})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE zov_warnings ${ARG_PRIVATE_DEPS})
    target_compile_features(${target} PUBLIC cxx_std_20)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(zov_desktop::${module} ALIAS ${target})
endfunction()

# zov_test(<name> SOURCES ... [DEPS ...] [LABELS ...])
# One GoogleTest executable; each test case becomes one CTest test.
function(zov_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main zov_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  set(props TIMEOUT 300)
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

if(ZOV_TESTS)
  find_package(GTest REQUIRED)
endif()
