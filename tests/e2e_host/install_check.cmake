# Installs the build into a prefix of its own and runs the installed
# program from there: it must find the add-in and the stand-ins where the
# installation put them.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(file bin/netflow-host lib/ymnetflowaction/libymnetflowaction.so lib/ymnetflowaction/libymcore.so
             lib/ymnetflowaction/libvelbase.so include/ymnetflowaction/appnetflowaction.h
             share/man/man1/netflow-host.1 share/bash-completion/completions/netflow-host)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# File capabilities make the loader ignore $ORIGIN and take an empty run
# path entry for the caller's folder: the program's run path starts at the
# installed modules by absolute path and has no empty entry; the modules
# have none at all.
file(READ_ELF ${PREFIX}/bin/netflow-host RUNPATH run_path)
if(NOT run_path MATCHES "^${PREFIX}/lib/ymnetflowaction(;|$)" OR run_path MATCHES "(^|;)(;|$)")
  message(FATAL_ERROR "the installed program's run path is ${run_path}")
endif()
foreach(module libymnetflowaction.so libymcore.so libymevents.so libymapps.so libvelbase.so)
  file(READ_ELF ${PREFIX}/lib/ymnetflowaction/${module} RUNPATH module_path RPATH module_rpath)
  if(module_path OR module_rpath)
    message(FATAL_ERROR "${module} has the run path ${module_path}${module_rpath}")
  endif()
endforeach()
file(READ ${PREFIX}/share/man/man1/netflow-host.1 man)
if(NOT man MATCHES "^\\.TH NETFLOW-HOST 1")
  message(FATAL_ERROR "the manual page does not start with its title")
endif()
foreach(run "--version" "demo;--seconds;1;--json;--home;${PREFIX}/home" "report;--home;${PREFIX}/home;--json")
  execute_process(COMMAND ${PREFIX}/bin/netflow-host ${run} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "installed netflow-host ${run}: ${status}\n${err}")
  endif()
endforeach()
if(NOT out MATCHES "\"app.browser\"")
  message(FATAL_ERROR "the installed program's report lacks the demo's applications:\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
