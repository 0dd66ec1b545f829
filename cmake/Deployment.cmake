# Deployment settings: the pass phrases of the protected resources and the web
# address the About window opens. They live here, and only here, so that the
# program, the `kqc seal` defaults and the sealed files the build lays out all
# agree. An installation with resources of its own sets them on the cmake
# command line (-DZD_PICTURE_KEY_HEX=... -DZD_TEXT_KEY=... -DZD_ABOUT_URL=...).

set(ZD_PICTURE_KEY_HEX "C79AE4B15DF28EA6D33C91EB7FB8E9" CACHE STRING
    "Pass phrase of protected files: 15 bytes as 30 hexadecimal digits, none of them zero")
set(ZD_TEXT_KEY "kq7#Vd!p2Lz@w9R" CACHE STRING
    "Pass phrase of protected texts: 15 printable ASCII characters")
set(ZD_ABOUT_URL "https://zoduduzo.example.org/" CACHE STRING
    "Web address sealed into config.ini for the About picture; empty for none")

# ---- picture key ---------------------------------------------------------
string(LENGTH "${ZD_PICTURE_KEY_HEX}" _zd_len)
if(NOT _zd_len EQUAL 30 OR NOT ZD_PICTURE_KEY_HEX MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "ZD_PICTURE_KEY_HEX must be 30 hexadecimal digits (15 bytes)")
endif()
string(TOUPPER "${ZD_PICTURE_KEY_HEX}" _zd_hex)
string(REGEX MATCHALL ".." _zd_bytes "${_zd_hex}")
set(_zd_high 0)
foreach(_zd_byte IN LISTS _zd_bytes)
  if(_zd_byte STREQUAL "00")
    message(FATAL_ERROR "ZD_PICTURE_KEY_HEX must not hold a zero byte")
  endif()
  if(_zd_byte MATCHES "^[89A-F]")
    math(EXPR _zd_high "${_zd_high} + 1")
  endif()
endforeach()
if(_zd_high LESS 8)
  message(WARNING "ZD_PICTURE_KEY_HEX: most bytes of a picture key are expected above 127")
endif()
string(REGEX REPLACE "(..)" "0x\\1, " ZD_PICTURE_KEY_BYTES "${_zd_hex}")

# ---- text key --------------------------------------------------------------
string(LENGTH "${ZD_TEXT_KEY}" _zd_len)
string(HEX "${ZD_TEXT_KEY}" _zd_hex)
if(NOT _zd_len EQUAL 15 OR NOT ZD_TEXT_KEY MATCHES "^[ -~]+$")
  message(FATAL_ERROR "ZD_TEXT_KEY must be 15 printable ASCII characters")
endif()
string(REGEX REPLACE "(..)" "0x\\1, " ZD_TEXT_KEY_BYTES "${_zd_hex}")

# ---- web address -----------------------------------------------------------
# The settings store hands back at most 255 characters, so a sealed text holds
# at most 7 blocks: 112 bytes, of which the address needs one zero to end it
# unless it fills them all.
# It is also shown as text in the About window, compiled in as a string
# literal, so it is kept to the characters an address may hold unescaped and
# free of the semicolon that would split it into a CMake list.
string(LENGTH "${ZD_ABOUT_URL}" _zd_len)
if(_zd_len GREATER 112)
  message(FATAL_ERROR "ZD_ABOUT_URL is longer than the 112 bytes config.ini can carry")
endif()
if(NOT ZD_ABOUT_URL STREQUAL "" AND
   (NOT ZD_ABOUT_URL MATCHES "^https?://[!-~]+$" OR ZD_ABOUT_URL MATCHES "[\"\\;]"))
  message(FATAL_ERROR "ZD_ABOUT_URL must be an http or https address without blanks, quotes, backslashes or semicolons")
endif()

unset(_zd_len)
unset(_zd_hex)
unset(_zd_bytes)
unset(_zd_byte)
unset(_zd_high)
