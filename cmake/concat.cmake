# cmake -DOUT=FILE -DDIR=FOLDER -DFILES=a,b,c -P concat.cmake
#
# Writes the files of FOLDER named in FILES, in that order, one after another
# into OUT (each ending in a line break), and rewrites OUT only when that
# changes it.
foreach(var OUT DIR FILES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "concat.cmake: ${var} is not given")
  endif()
endforeach()
set(text "")
string(REPLACE "," ";" FILES "${FILES}")
foreach(f ${FILES})
  if(NOT EXISTS "${DIR}/${f}")
    message(FATAL_ERROR "concat.cmake: ${DIR}/${f} does not exist")
  endif()
  file(READ "${DIR}/${f}" part)
  if(NOT part MATCHES "\n$")
    string(APPEND part "\n")
  endif()
  string(APPEND text "${part}")
endforeach()
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
