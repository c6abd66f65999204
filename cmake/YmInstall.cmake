# What `cmake --install` puts where a Debian user looks for it:
#   bin/netflow-host
#   lib/ymnetflowaction/   the add-in and the stand-ins, kept together as the
#                          add-in finds its siblings beside itself
#   include/               the headers the product compiles against
#   share/man/man1/netflow-host.1, share/bash-completion/completions/netflow-host
# On Windows the program and every DLL share bin/, as in the product's
# folder.
include(GNUInstallDirs)

set(YM_INSTALL_MODULES ymnetflowaction ymcore ymusers ymconfig ymapps ymevents velobjects velbase)
if(WIN32)
  set(YM_MODULE_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(YM_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/ymnetflowaction)
  file(RELATIVE_PATH module_from_bin /${CMAKE_INSTALL_BINDIR} /${YM_MODULE_DIR})
  # In a program with file capabilities (`setcap`) the loader ignores
  # $ORIGIN and takes an empty entry for the caller's working folder: such a
  # run path either finds nothing or loads what that folder holds into a
  # privileged process. So the program's run path leads first to an absolute
  # folder (the build tree's; once installed, the installed modules', set by
  # YmInstallRunPath.cmake where the prefix is known) and never has an empty
  # entry. The last entry only reserves room for a longer installed path:
  # it names the same folder as the one before it.
  set(origin_modules "$ORIGIN/${module_from_bin}")
  string(REPEAT "/." 40 reserve)
  set(YM_BUILT_RUN_PATH "${CMAKE_BINARY_DIR}/bin:${origin_modules}:${origin_modules}${reserve}")
  set_target_properties(netflow-host PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${YM_BUILT_RUN_PATH}")
  # The modules need no run path (none needs another, and the program loads
  # them by absolute path); without one, none is padded with empty entries.
  set_target_properties(${YM_INSTALL_MODULES} PROPERTIES INSTALL_RPATH "")
endif()

install(TARGETS netflow-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT WIN32)
  install(CODE "set(YM_BUILT_RUN_PATH \"${YM_BUILT_RUN_PATH}\")
set(YM_ORIGIN_MODULES \"${origin_modules}\")
set(YM_PROGRAM_IN_PREFIX \"${CMAKE_INSTALL_BINDIR}/netflow-host\")
set(YM_MODULES_IN_PREFIX \"${YM_MODULE_DIR}\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/YmInstallRunPath.cmake)
endif()
install(TARGETS ${YM_INSTALL_MODULES}
        RUNTIME DESTINATION ${YM_MODULE_DIR}
        LIBRARY DESTINATION ${YM_MODULE_DIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/ympublic/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The manual page and the completion come from the program's own help text;
# a cross build cannot run the program, so it ships neither.
if(NOT CMAKE_CROSSCOMPILING)
  set(man_page ${CMAKE_BINARY_DIR}/share/netflow-host.1)
  set(completion ${CMAKE_BINARY_DIR}/share/netflow-host.bash)
  add_custom_command(OUTPUT ${man_page} ${completion}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share
    COMMAND $<TARGET_FILE:netflow-host> help --man > ${man_page}
    COMMAND $<TARGET_FILE:netflow-host> help --completion > ${completion}
    DEPENDS netflow-host
    COMMENT "Writing the manual page and the bash completion of netflow-host")
  add_custom_target(netflow-host-docs ALL DEPENDS ${man_page} ${completion})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${completion} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME netflow-host)
endif()
