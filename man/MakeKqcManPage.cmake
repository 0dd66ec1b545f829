# Makes kqc's manual page from the tool's own help, so the two never differ:
# help2man turns "kqc --help" into the page, and each command's --help becomes
# a subsection of COMMANDS. Run as
#   cmake -DKQC=<kqc> -DHELP2MAN=<help2man> -DINCLUDE=<kqc.h2m> -DOUT=<kqc.1> -P MakeKqcManPage.cmake
set(_commands info extract verify pack unpack cut join repair demo bench thumbnail seal unseal)

# Help text as no-fill troff: backslashes and dashes escaped, and lines that
# would read as requests guarded.
function(_troff_literal text out_var)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(READ "${INCLUDE}" _include)
string(APPEND _include "\n[COMMANDS]\n")
foreach(_command IN LISTS _commands)
  execute_process(COMMAND "${KQC}" ${_command} --help OUTPUT_VARIABLE _help RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "kqc ${_command} --help failed: ${_rc}")
  endif()
  _troff_literal("${_help}" _help)
  string(APPEND _include ".SS \"kqc ${_command}\"\n.nf\n${_help}.fi\n")
endforeach()

get_filename_component(_out_dir "${OUT}" DIRECTORY)
set(_generated "${_out_dir}/kqc.generated.h2m")
file(WRITE "${_generated}" "${_include}")
execute_process(
  COMMAND "${HELP2MAN}" --no-info --no-discard-stderr --include "${_generated}" --output "${OUT}.tmp" "${KQC}"
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${_rc}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
