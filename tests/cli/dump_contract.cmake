# quenlark-dump's contract, run as
#   cmake -DDUMP=<program> -DEMULATOR=<a|b|...> -DARCHIVES=<folder> -P dump_contract.cmake
# EMULATOR (its list items joined by "|") runs DUMP where it cannot run by itself
# (under Wine); ARCHIVES holds make_cli_archives' output. The program runs in
# ARCHIVES and is given plain file names, which mean the same under Wine.

string(REPLACE "|" ";" emulator "${EMULATOR}")
set(scratch "${ARCHIVES}/run")
file(MAKE_DIRECTORY "${scratch}" "${ARCHIVES}/a-folder.lib")
set(failures "")

# check(LABEL <text> [ARGS <arg>...] STATUS <n>
#       [STDOUT_FILE <file> | STDOUT_STARTS <text> | STDOUT_TO <file>] [STDERR_LAST <line>]
#       [EMPTY_PATH])
# EMPTY_PATH passes one empty argument (a list cannot carry it). STDOUT_TO sends
# standard output to that file (a device such as /dev/full) and checks nothing of it.
# Without STDOUT_FILE or STDOUT_STARTS stdout must be empty; without STDERR_LAST
# stderr must be empty.
function(check)
  cmake_parse_arguments(PARSE_ARGV 0 c "EMPTY_PATH" "LABEL;STATUS;STDOUT_FILE;STDOUT_STARTS;STDOUT_TO;STDERR_LAST" "ARGS")
  set(stdout_file "${scratch}/stdout")
  if(c_STDOUT_TO)
    set(stdout_file "${c_STDOUT_TO}")
    file(WRITE "${scratch}/stdout" "")
  endif()
  set(run WORKING_DIRECTORY "${ARCHIVES}" RESULT_VARIABLE status
    OUTPUT_FILE "${stdout_file}" ERROR_FILE "${scratch}/stderr")
  if(c_EMPTY_PATH)
    execute_process(COMMAND ${emulator} ${DUMP} "" ${run})
  else()
    execute_process(COMMAND ${emulator} ${DUMP} ${c_ARGS} ${run})
  endif()
  set(problems "")
  if(NOT status STREQUAL c_STATUS)
    list(APPEND problems "exit status ${status}, expected ${c_STATUS}")
  endif()

  file(READ "${scratch}/stdout" out_hex HEX)
  file(READ "${scratch}/stdout" out_text)
  if(c_STDOUT_FILE)
    file(READ "${ARCHIVES}/${c_STDOUT_FILE}" want_hex HEX)
    if(NOT out_hex STREQUAL want_hex)
      list(APPEND problems "stdout is not the bytes of ${c_STDOUT_FILE}:\n  got  ${out_hex}\n  want ${want_hex}")
    endif()
  elseif(DEFINED c_STDOUT_STARTS)
    string(FIND "${out_text}" "${c_STDOUT_STARTS}" at)
    if(NOT at EQUAL 0)
      list(APPEND problems "stdout does not start with '${c_STDOUT_STARTS}': '${out_text}'")
    endif()
    if(out_hex MATCHES "^(..)*0d")
      list(APPEND problems "stdout holds a carriage return")
    endif()
  elseif(NOT out_hex STREQUAL "")
    list(APPEND problems "stdout not empty: '${out_text}'")
  endif()

  file(READ "${scratch}/stderr" err)
  if(DEFINED c_STDERR_LAST)
    # The message is the last line; a Windows console stream may end it in CR LF.
    string(REGEX REPLACE "\r?\n$" "" trimmed "${err}")
    string(REGEX REPLACE "^.*\n" "" last "${trimmed}")
    if(NOT last STREQUAL c_STDERR_LAST OR NOT err MATCHES "\n$")
      list(APPEND problems "last stderr line is '${last}', expected '${c_STDERR_LAST}' (stderr: '${err}')")
    endif()
  elseif(NOT err STREQUAL "")
    list(APPEND problems "stderr not empty: '${err}'")
  endif()

  if(problems)
    string(REPLACE ";" "\n    " problems "${problems}")
    message("FAIL ${c_LABEL}\n    ${problems}")
    set(failures "${failures};${c_LABEL}" PARENT_SCOPE)
  else()
    message("ok   ${c_LABEL}")
  endif()
endfunction()

set(parse "Problem with parsing the lib file")

check(LABEL "lines on stdout, each ending in LF only" ARGS two.lib STATUS 0 STDOUT_FILE two.stdout)
check(LABEL "every byte but zero passed through" ARGS bytes.lib STATUS 0 STDOUT_FILE bytes.stdout)
check(LABEL "no members: nothing printed" ARGS empty.lib STATUS 0 STDOUT_FILE empty.stdout)
check(LABEL "lines before a failure stay printed" ARGS broken.lib STATUS 1
  STDOUT_FILE broken.stdout STDERR_LAST "${parse} (11)")
check(LABEL "more lines than one write block" ARGS many.lib STATUS 0 STDOUT_FILE many.stdout)
check(LABEL "a failure after more than one block" ARGS many-broken.lib STATUS 1
  STDOUT_FILE many-broken.stdout STDERR_LAST "${parse} (11)")
check(LABEL "no memory" ARGS nomemory.lib STATUS 1 STDERR_LAST "Unable to allocate memory")
check(LABEL "no archive" ARGS notalib.lib STATUS 1 STDERR_LAST "${parse} (2)")
check(LABEL "missing file" ARGS missing.lib STATUS 1 STDERR_LAST "Cannot open the selected lib file")
check(LABEL "a folder" ARGS a-folder.lib STATUS 1 STDERR_LAST "Cannot open the selected lib file")
check(LABEL "empty path" EMPTY_PATH STATUS 1 STDERR_LAST "Cannot open the selected lib file")
set(usage "usage: quenlark-dump [OPTIONS] PATH...")
set(try_help "Try 'quenlark-dump --help' for more information.")
check(LABEL "--help" ARGS --help STATUS 0 STDOUT_STARTS "${usage}\n")
check(LABEL "-h" ARGS -h STATUS 0 STDOUT_STARTS "${usage}\n")
check(LABEL "no argument" STATUS 2 STDERR_LAST "${try_help}")
check(LABEL "two arguments: both listed, each line after its path" ARGS two.lib two.lib STATUS 0
  STDOUT_FILE two-twice.stdout)
check(LABEL "unknown option" ARGS --bogus STATUS 2 STDERR_LAST "${try_help}")
check(LABEL "help with a file" ARGS --help two.lib STATUS 2 STDERR_LAST "${try_help}")

# Standard output that takes no bytes: the lines cannot be written, and that is a failure,
# whether it shows at a full block or only at the last flush.
if(EXISTS /dev/full)
  set(cannot_write "quenlark-dump: cannot write to standard output")
  check(LABEL "output on a full device, less than a block" ARGS two.lib STATUS 1
    STDOUT_TO /dev/full STDERR_LAST "${cannot_write}")
  check(LABEL "output on a full device, several blocks" ARGS many.lib STATUS 1
    STDOUT_TO /dev/full STDERR_LAST "${cannot_write}")
  check(LABEL "output on a full device, files read on two threads"
    ARGS -j 2 many.lib two.lib many.lib two.lib STATUS 1 STDOUT_TO /dev/full
    STDERR_LAST "${cannot_write}")
endif()

if(failures)
  message(FATAL_ERROR "quenlark-dump contract broken:${failures}")
endif()
