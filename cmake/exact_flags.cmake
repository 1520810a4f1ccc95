# exact_flags.cmake - refuses, at configure time, the value-changing floating-point flags that
# clang takes without announcing them to the preprocessor, so that field/exact_arithmetic.h
# cannot see them: -fassociative-math, -freciprocal-math, -fno-signed-zeros, -fapprox-func,
# -fno-honor-nans, -fno-honor-infinities (and the sets holding them: -funsafe-math-optimizations, -ffast-math
# -fno-finite-math-only, -ffp-model=fast). Pragmas cannot undo them: clang 19 and 21 put the
# command line's fast-math flags on every builtin's call (every Highway operation on SVE)
# even under "#pragma float_control(precise, on)", and under them clang 19.1.7 does not finish
# compiling the SVE step for aarch64 (still running after 4 minutes; 4 s with the default
# flags). So the compiler is asked what it would do: the flags it puts on one float addition,
# compiled with the build's own flags, name what the build would change. GCC has no
# -fapprox-func or -fno-honor-* and announces the others, which the header refuses there.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  return()
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" exact_flags_config)
string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${exact_flags_config}}" exact_flags_given)
separate_arguments(exact_flags_list UNIX_COMMAND "${exact_flags_given}")
if(CMAKE_CXX_COMPILER_TARGET)
  list(PREPEND exact_flags_list "--target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
set(exact_flags_source ${CMAKE_BINARY_DIR}/CMakeFiles/exact_flags_probe.cpp)
file(WRITE ${exact_flags_source} "float attractorSum(float a, float b) { return a + b; }\n")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${exact_flags_list} -ffp-contract=off -S -emit-llvm -o -
                        ${exact_flags_source}
                RESULT_VARIABLE exact_flags_status OUTPUT_VARIABLE exact_flags_ir ERROR_QUIET)
# A compiler that cannot print its IR with these flags fails the real build with its own message.
string(REGEX MATCH "fadd[a-z ]* float" exact_flags_add "${exact_flags_ir}")
if(NOT exact_flags_status EQUAL 0 OR NOT exact_flags_add)
  return()
endif()

set(exact_flags_refused "")
foreach(pair "reassoc|-fassociative-math" "arcp|-freciprocal-math" "nsz|-fno-signed-zeros"
             "afn|-fapprox-func" "nnan|-fno-honor-nans" "ninf|-fno-honor-infinities")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 ir_flag)
  list(GET pair 1 option)
  if(exact_flags_add MATCHES " ${ir_flag} ")
    list(APPEND exact_flags_refused ${option})
  endif()
endforeach()
if(exact_flags_refused)
  list(JOIN exact_flags_refused ", " exact_flags_refused)
  message(FATAL_ERROR "attractor's arithmetic must be exact: build without ${exact_flags_refused} "
                      "(parts of -funsafe-math-optimizations, -ffast-math and -ffp-model=fast; "
                      "the flags given: ${exact_flags_given})")
endif()
