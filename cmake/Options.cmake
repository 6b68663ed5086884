# Build switches shared by every target.
#
#   MORIVA_SANITIZE   ""                  plain build
#                     "address,undefined" AddressSanitizer + UndefinedBehaviorSanitizer
#                     "thread"            ThreadSanitizer
#   MORIVA_FUZZ       build the fuzz entry points as libFuzzer binaries (clang only);
#                     otherwise they are built as replay programs that feed files to the
#                     same entry point, so the seed corpus runs in every build.

option(MORIVA_WITH_PLAYER "Build the render framework and the player" ON)
option(MORIVA_WITH_TESTS "Build the test suites" ON)
option(MORIVA_WITH_BENCH "Build the benchmarks" ON)
option(MORIVA_FUZZ "Build fuzz targets with libFuzzer (clang)" OFF)
set(MORIVA_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined or thread)")

add_compile_options(-Wall -Wextra -Werror)

if(MORIVA_SANITIZE)
  add_compile_options(-fsanitize=${MORIVA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MORIVA_SANITIZE})
endif()

if(MORIVA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORIVA_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The real-world corpus lives beside the source tree; a work tree elsewhere names it here.
# Tests and benchmarks that read it skip when it is absent.
set(MORIVA_REALWORLD_DIR "${CMAKE_SOURCE_DIR}/../shared/realworld" CACHE PATH
    "Folder of the real-world models and motions")
