# Coverage feedback for libFuzzer in every target of the tree, so the fuzzers steer by the
# parsers' branches and not only by their own. The fuzz targets link libFuzzer itself.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LUMVAR_BUILD_FUZZERS needs clang (scripts/fuzz configures it)")
endif()
if(NOT LUMVAR_SANITIZE)
  message(FATAL_ERROR "LUMVAR_BUILD_FUZZERS needs LUMVAR_SANITIZE: a fuzzer without the sanitizers misses most faults")
endif()
add_compile_options(-fsanitize=fuzzer-no-link)
# clang 14 cannot emit the function-type check's prologue data for coroutines once coverage is
# on ("Cannot represent a difference across sections"); every other check stays.
add_compile_options(-fno-sanitize=function)
