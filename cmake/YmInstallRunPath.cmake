# Runs at `cmake --install`: points the installed program's run path at the
# installed modules by absolute path, which file capabilities need (the
# loader ignores $ORIGIN then), keeping $ORIGIN after it for a tree that is
# moved. The prefix is the one given at install time. Set before: the run
# path the program was built with, the $ORIGIN entry, and where the program
# and the modules lie under the prefix.
get_filename_component(ym_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(ym_program "$ENV{DESTDIR}${ym_prefix}/${YM_PROGRAM_IN_PREFIX}")
set(ym_run_path "${ym_prefix}/${YM_MODULES_IN_PREFIX}:${YM_ORIGIN_MODULES}")
string(LENGTH "${ym_run_path}" ym_new_length)
string(LENGTH "${YM_BUILT_RUN_PATH}" ym_room)
if(ym_new_length GREATER ym_room)
  message(WARNING "netflow-host: the prefix ${ym_prefix} is too long for an absolute run path; the program keeps "
                  "${YM_ORIGIN_MODULES} alone and will not start with file capabilities (setcap)")
  set(ym_run_path "${YM_ORIGIN_MODULES}")
endif()
file(RPATH_CHANGE FILE "${ym_program}" OLD_RPATH "${YM_BUILT_RUN_PATH}" NEW_RPATH "${ym_run_path}")
