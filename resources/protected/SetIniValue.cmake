# cmake -DINI=<file> -DSECTION=<name> -DKEY=<name> -DVALUE_FILE=<file> -P SetIniValue.cmake
#
# Sets one key of an INI file to the first line of VALUE_FILE and keeps every
# other line as it was, so that what the program itself stored there (the
# language, say) survives a rebuild. Section and key names match without
# regard to case, as the program reads them.
#
# The file is walked as one string, line by line, and never turned into a
# CMake list: a list would merge lines at a trailing backslash or between
# unbalanced square brackets, both of which a value may hold.

file(STRINGS "${VALUE_FILE}" _value LIMIT_COUNT 1)
string(STRIP "${_value}" _value)

set(_rest "")
if(EXISTS "${INI}")
  file(READ "${INI}" _rest)
endif()

# A byte-order mark stays in front and does not hide the first section.
set(_out "")
string(ASCII 239 187 191 _bom)
string(SUBSTRING "${_rest}" 0 3 _head)
if(_head STREQUAL _bom)
  set(_out "${_bom}")
  string(SUBSTRING "${_rest}" 3 -1 _rest)
endif()

string(TOLOWER "${SECTION}" _section)
string(TOLOWER "${KEY}" _key)
set(_in_section FALSE)
set(_done FALSE)
while(NOT _rest STREQUAL "")
  string(FIND "${_rest}" "\n" _end)
  if(_end EQUAL -1)
    set(_line "${_rest}")
    set(_rest "")
  else()
    string(SUBSTRING "${_rest}" 0 ${_end} _line)
    math(EXPR _end "${_end} + 1")
    string(SUBSTRING "${_rest}" ${_end} -1 _rest)
  endif()
  string(STRIP "${_line}" _stripped)
  if(_stripped MATCHES "^\\[(.*)\\]$")
    if(_in_section AND NOT _done)
      string(APPEND _out "${KEY}=${_value}\n")
      set(_done TRUE)
    endif()
    string(STRIP "${CMAKE_MATCH_1}" _name)
    string(TOLOWER "${_name}" _name)
    if(_name STREQUAL _section)
      set(_in_section TRUE)
    else()
      set(_in_section FALSE)
    endif()
  elseif(_in_section AND _stripped MATCHES "^([^=]*)=")
    string(STRIP "${CMAKE_MATCH_1}" _name)
    string(TOLOWER "${_name}" _name)
    if(_name STREQUAL _key)
      if(NOT _done)
        string(APPEND _out "${KEY}=${_value}\n")
        set(_done TRUE)
      endif()
      continue()
    endif()
  endif()
  string(APPEND _out "${_line}\n")
endwhile()
if(NOT _done)
  if(NOT _in_section)
    string(APPEND _out "[${SECTION}]\n")
  endif()
  string(APPEND _out "${KEY}=${_value}\n")
endif()

file(WRITE "${INI}.tmp" "${_out}")
file(RENAME "${INI}.tmp" "${INI}")
