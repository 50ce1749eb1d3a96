# Runs one fuzz target for CTest (cmake -P). Variables:
#   MODE     replay: run every file of CORPUS once; short: fuzz SECONDS on a copy of it
#   FUZZER   the target executable
#   CORPUS   the seed folder in the repository (only ever read)
#   WORK     a folder of the build tree for the copy, crash files and the log
#   SECONDS  fuzzing time (short)
#   OPTIONS  further libFuzzer options, space-separated (short)
# Fails on a non-zero exit and on any sanitizer or libFuzzer report in the output, so a
# finding can never pass unnoticed.
cmake_minimum_required(VERSION 3.25)

foreach(required MODE FUZZER CORPUS WORK)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "run_fuzzer.cmake: ${required} not set")
  endif()
endforeach()

set(artifacts ${WORK}/${MODE}-artifacts/)
file(REMOVE_RECURSE ${artifacts})
file(MAKE_DIRECTORY ${artifacts})
# Leaks count as findings; a UBSan report stops the run at once (-fno-sanitize-recover).
set(ENV{ASAN_OPTIONS} "detect_leaks=1:allocator_may_return_null=1")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1:halt_on_error=1")

if(MODE STREQUAL "replay")
  file(GLOB seeds LIST_DIRECTORIES false ${CORPUS}/*)
  if(NOT seeds)
    message(FATAL_ERROR "no seed files in ${CORPUS}")
  endif()
  list(LENGTH seeds count)
  execute_process(COMMAND ${FUZZER} -artifact_prefix=${artifacts} ${seeds}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
elseif(MODE STREQUAL "short")
  set(copy ${WORK}/short-corpus)
  file(REMOVE_RECURSE ${copy})
  file(MAKE_DIRECTORY ${copy})
  file(GLOB seeds LIST_DIRECTORIES false ${CORPUS}/*)
  file(COPY ${seeds} DESTINATION ${copy})
  separate_arguments(options UNIX_COMMAND "${OPTIONS}")
  execute_process(COMMAND ${FUZZER} -max_total_time=${SECONDS} -print_final_stats=1
                          -artifact_prefix=${artifacts} ${options} ${copy}
                  WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
else()
  message(FATAL_ERROR "run_fuzzer.cmake: unknown MODE ${MODE}")
endif()

file(WRITE ${WORK}/${MODE}.log "${output}")
set(findings "ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|SUMMARY: [A-Za-z]+Sanitizer|fuzz property broken")
if(NOT status EQUAL 0 OR output MATCHES "${findings}")
  message("${output}")
  message(FATAL_ERROR "${FUZZER} (${MODE}) failed with status ${status}; log and crash "
                      "files in ${WORK}")
endif()
if(MODE STREQUAL "replay")
  message(STATUS "replayed ${count} seed files")
else()
  string(REGEX MATCH "stat::number_of_executed_units: *[0-9]+" runs "${output}")
  string(REGEX MATCH "DONE +cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*" coverage
               "${output}")
  message(STATUS "${runs}; ${coverage}")
endif()
