# Writes the list of the functions that Mesa's offscreen library exports, one
# ZAM_GL_ENTRY(index, name) a line, for the kernel's loader of that library
# (jpatcherlib/graphics/glloader.cpp).
#   cmake -DNM=nm -DLIB=/path/libOSMesa.so.N -DOUT=file.h -P glentries.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot list the functions of ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names)
foreach(line IN LISTS lines)
  # Functions only (text, weak and indirect); data is never reached this way.
  if(line MATCHES "^[0-9a-fA-F]+ [TWi] ([A-Za-z_][A-Za-z_0-9]*)(@.*)?$")
    set(name ${CMAKE_MATCH_1})
    if(NOT name MATCHES "^(_init|_fini)$")
      list(APPEND names ${name})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIB} exports no functions")
endif()
set(text "// Made by tools/glentries.cmake from ${LIB}.\n#define ZAM_GL_ENTRY_COUNT ${count}\n")
set(index 0)
foreach(name IN LISTS names)
  string(APPEND text "ZAM_GL_ENTRY(${index}, ${name})\n")
  math(EXPR index "${index} + 1")
endforeach()
# Written only when it changes, so that a new build does not recompile the
# loader for nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
