# Runs skysim on the scripts of exit_status/ and checks exit status, output
# and the summary line. Invoked by CTest: cmake -DSKYSIM=... -DSCENES=...
# -DCASES=<folder> -P exit_status.cmake
#
# Each case: arguments | input file for standard input (or -) | exit status |
# text that stdout must hold | text that stderr must hold | last stdout line
# ("-": nothing to check).
cmake_minimum_required(VERSION 3.22)
set(cases
  "passes.txt|-|0|-|-|2 passed, 0 failed"
  "fails.txt|-|1|fails.txt:3: expected position A == 3 2 1, got 1 2 3|-|2 passed, 1 failed"
  "bad_parse.txt|-|2|-|bad_parse.txt:2: frame: DT must be a number, got soon (usage: frame [DT])\nbad_parse.txt:4: touch: expected begin, move, stay, end or cancel, got lift|0 passed, 0 failed"
  "bad_name.txt|-|2|-|bad_name.txt:3: hide: no object or class named Nobody|1 passed, 0 failed"
  "passes.txt fails.txt bad_name.txt|-|2|fails.txt:3: expected|bad_name.txt:3: hide|5 passed, 1 failed"
  "passes.txt fails.txt|-|1|-|-|4 passed, 1 failed"
  "-|fails.txt|1|<stdin>:3: expected position A == 3 2 1, got 1 2 3|-|2 passed, 1 failed"
  "nothing_here.txt|-|2|-|nothing_here.txt: cannot be read|0 passed, 0 failed"
  "--frobnicate passes.txt|-|2|-|skysim: unknown option --frobnicate|0 passed, 0 failed"
  "-none-|-|2|-|skysim: no script given|0 passed, 0 failed"
  "passes.txt --scenes|-|2|-|skysim: --scenes needs a folder|0 passed, 0 failed"
  "real_sky_bad_place.txt|-|2|-|real_sky_bad_place.txt:3: where: latitude 91 is outside -90 to 90 degrees|0 passed, 0 failed"
  "real_sky_bad_clock.txt|-|2|-|real_sky_bad_clock.txt:4: clock: 1800-01-01T00:30:00+01:00 lies outside the years 1800 to 2200 (UTC)|0 passed, 0 failed"
  "real_sky_no_place.txt|-|2|-|real_sky_no_place.txt:5: expect: altaz: no place is known (set one with where LAT LON [HEIGHT])|1 passed, 0 failed"
)

set(failures 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 args)
  list(GET parts 1 input)
  list(GET parts 2 want_status)
  list(GET parts 3 want_out)
  list(GET parts 4 want_err)
  list(GET parts 5 want_last)
  if(args STREQUAL "-none-")
    set(arg_list)
  else()
    separate_arguments(arg_list UNIX_COMMAND "${args}")
  endif()
  set(input_args)
  if(NOT input STREQUAL "-")
    set(input_args INPUT_FILE ${CASES}/${input})
  endif()
  execute_process(COMMAND ${SKYSIM} --scenes ${SCENES} ${arg_list}
    WORKING_DIRECTORY ${CASES}
    ${input_args}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(problems)
  if(NOT status STREQUAL want_status)
    list(APPEND problems "exit status ${status}, expected ${want_status}")
  endif()
  foreach(stream out err)
    set(want "${want_${stream}}")
    if(NOT want STREQUAL "-")
      string(FIND "${${stream}}" "${want}" at)
      if(at EQUAL -1)
        list(APPEND problems "std${stream} lacks \"${want}\"")
      endif()
    endif()
  endforeach()
  if(NOT want_last STREQUAL "-")
    string(REGEX REPLACE "\n$" "" trimmed "${out}")
    string(REGEX REPLACE ".*\n" "" last "${trimmed}")
    if(NOT last STREQUAL want_last)
      list(APPEND problems "last line \"${last}\", expected \"${want_last}\"")
    endif()
  endif()
  if(problems)
    math(EXPR failures "${failures} + 1")
    message("FAIL skysim ${args} (stdin ${input}): ${problems}\n--- stdout\n${out}--- stderr\n${err}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} skysim exit status case(s) failed")
endif()
