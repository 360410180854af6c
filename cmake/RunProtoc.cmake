# cmake -P RunProtoc.cmake <protoc> <arguments...>: runs protoc and passes on all it prints but one
# warning that is expected. secret.proto imports meta.proto without using a type of it: the import is
# part of the file's descriptor, which the library registers and answers as it stands, and protoc
# has no way to be told that it is meant.
set(_expected_warning "secret.proto:6:1: warning: Import meta.proto is unused.")

set(_command)
math(EXPR _last "${CMAKE_ARGC} - 1")
foreach(_i RANGE 0 ${_last})
  if(_take)
    list(APPEND _command "${CMAKE_ARGV${_i}}")
  elseif(CMAKE_ARGV${_i} MATCHES "RunProtoc\\.cmake$")
    set(_take TRUE)
  endif()
endforeach()

execute_process(COMMAND ${_command} RESULT_VARIABLE _result OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
string(REPLACE "${_expected_warning}\n" "" _err "${_err}")
if(_out)
  message("${_out}")
endif()
if(_err)
  string(STRIP "${_err}" _err)
  message("${_err}")
endif()
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "protoc failed: ${_result}")
endif()
