# A layer reaches only the layers it links (CMakeLists.txt, "the layers"): for each case below,
# a file of the layer that includes a header it may use must preprocess, and one that includes
# a header of a layer it skips or of a layer above must be refused for the missing header. Run by
# ctest with -DCXX=, -DWORK= and -DINCLUDES_<layer>= (the layer's include folders joined by |).
set(allowed
  "commands|services/unit_of_measure_service.h"
  "commands|commands/dispatcher.h"
  "web|services/user_service.h"
  "web|commands/host.h"
  "shell|commands/dispatcher.h"
  "services|repositories/unit_of_measure_repository.h"
  "repositories|db/database.h"
  "app|web/lan_server.h")
set(refused
  "commands|repositories/unit_of_measure_repository.h"
  "commands|web/lan_server.h"
  "commands|shell/core/updater.h"
  "commands|app/startup.h"
  "web|repositories/user_repository.h"
  "web|app/startup.h"
  "web|shell/core/shell_app.h"
  "shell|services/configuration_service.h"
  "shell|web/lan_server.h"
  "shell|app/startup.h"
  "services|commands/dispatcher.h"
  "repositories|services/user_service.h"
  "db|repositories/user_repository.h"
  "core|db/database.h")
file(MAKE_DIRECTORY ${WORK})
function(preprocess layer header out_rc out_err)
  string(REPLACE "|" ";" dirs "${INCLUDES_${layer}}")
  set(flags -std=gnu++23 -E)
  foreach(d ${dirs})
    list(APPEND flags -I${d})
  endforeach()
  string(MAKE_C_IDENTIFIER "${layer}_${header}" name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} ${flags} ${WORK}/${name}.cpp RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_err} "${err}" PARENT_SCOPE)
endfunction()
foreach(case ${allowed})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 layer)
  list(GET parts 1 header)
  preprocess(${layer} ${header} rc err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${layer} may include ${header}, but it does not build:\n${err}")
  endif()
endforeach()
foreach(case ${refused})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 layer)
  list(GET parts 1 header)
  preprocess(${layer} ${header} rc err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${layer} reached ${header}")
  endif()
  if(NOT err MATCHES "${header}: No such file")
    message(FATAL_ERROR "${layer} including ${header}: refused, but not for the missing header:\n${err}")
  endif()
endforeach()
message(STATUS "every layer reaches only the layers below it")
