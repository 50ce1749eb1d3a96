# Run by cpack in the staged package, before it is packed (CPACK_PRE_BUILD_SCRIPTS): the
# package's changelog, usr/share/doc/orvan/changelog.gz. Debian's changelog format, one
# entry for the version packaged, from the commit it was packaged from, signed by the
# package's maintainer and dated SOURCE_DATE_EPOCH (cpack_project.cmake set both).
# Compressed with gzip -9n: no name, no time in the archive.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(commit "")
if(CPACK_ORVAN_GIT)
  execute_process(
    COMMAND ${CPACK_ORVAN_GIT} -C ${CPACK_ORVAN_SOURCE_DIR} log -1 --format=%h
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(commit "")
  endif()
endif()
if(commit STREQUAL "")
  set(what "  * Orvan ${CPACK_PACKAGE_VERSION}.")
else()
  set(what "  * Orvan ${CPACK_PACKAGE_VERSION}, packaged from commit ${commit}.")
endif()
# string(TIMESTAMP) reads SOURCE_DATE_EPOCH; the day and month names are English, as
# the format wants them.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(docs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/orvan")
set(text "${CPACK_TOPLEVEL_DIRECTORY}/changelog")
file(WRITE ${text}
     "orvan (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n${what}\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
file(MAKE_DIRECTORY ${docs})
execute_process(COMMAND ${CPACK_ORVAN_GZIP} -9 -n -c ${text} OUTPUT_FILE ${docs}/changelog.gz
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${text})
file(CHMOD ${docs}/changelog.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
