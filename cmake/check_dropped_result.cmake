# A returned Expected (Result, DbResult, or one with a text or an OS code) cannot be dropped silently: compiles tests/compile/dropped_result.cpp
# once reading every value (must compile) and once per kind of drop (must be refused with the
# compiler's unused-result diagnostic). Run by ctest with -DCXX=, -DSOURCE=, -DINCLUDE=.
set(flags -std=gnu++23 -fsyntax-only -Wall -Wextra -Werror=unused-result -I${INCLUDE})
execute_process(COMMAND ${CXX} ${flags} ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the version that reads every value does not compile:\n${err}")
endif()
foreach(drop DROP_RESULT_VOID DROP_RESULT_VALUE DROP_DB_RESULT DROP_TEXT_RESULT DROP_CODE_RESULT)
  execute_process(COMMAND ${CXX} ${flags} -D${drop} ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${drop}: a dropped value compiled")
  endif()
  if(NOT err MATCHES "unused-result")
    message(FATAL_ERROR "${drop}: refused, but not for the dropped value:\n${err}")
  endif()
endforeach()
message(STATUS "every dropped value refused")
