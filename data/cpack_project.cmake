# Read by cpack for each package it makes (CPACK_PROJECT_CONFIG_FILE): what is settled
# when the package is made rather than when the build was configured.

# The moment every file of the package carries, and the date of its changelog: that of
# the last commit, so that packaging the same source twice gives the same bytes. A
# SOURCE_DATE_EPOCH given by the caller wins; a source without git history falls back on
# the time its top CMakeLists.txt was last changed.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch "")
  if(CPACK_ORVAN_GIT)
    execute_process(
      COMMAND ${CPACK_ORVAN_GIT} -C ${CPACK_ORVAN_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      set(epoch "")
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    file(TIMESTAMP ${CPACK_ORVAN_SOURCE_DIR}/CMakeLists.txt epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  # The maintainer: the build's ORVAN_PACKAGE_MAINTAINER (or cpack -D
  # CPACK_DEBIAN_PACKAGE_MAINTAINER=...), else DEBFULLNAME and DEBEMAIL from the
  # environment as Debian's own tools take them. No package goes out without one, nor with
  # an address no mail can reach: localhost, a host without a domain, a name reserved for
  # examples and tests, or the placeholder earlier builds had as their default.
  set(maintainer "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
  if(maintainer STREQUAL "" AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
    if("$ENV{DEBEMAIL}" MATCHES "<" OR "$ENV{DEBFULLNAME}" STREQUAL "")
      set(maintainer "$ENV{DEBEMAIL}")
    else()
      set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
    endif()
  endif()
  string(CONCAT how "configure the build with -DORVAN_PACKAGE_MAINTAINER=\"Name <address>\", "
         "or set DEBFULLNAME and DEBEMAIL")
  if(maintainer STREQUAL "")
    message(FATAL_ERROR "The package has no maintainer: ${how}.")
  endif()
  if(NOT maintainer MATCHES "^[^<>@]*[^<>@ ] <([^<>@ ]+)@([^<>@ ]+)>$")
    message(FATAL_ERROR "The maintainer '${maintainer}' is not of the form "
                        "'Name <address>': ${how}.")
  endif()
  string(TOLOWER "${CMAKE_MATCH_2}" host)
  if(NOT host MATCHES "[^.]\\.[a-z][a-z0-9-]*[a-z0-9]$"
     OR host MATCHES "(^|\\.)(localhost|localdomain|local|invalid|test|example)$"
     OR host MATCHES "(^|\\.)example\\.(com|net|org)$"
     OR maintainer STREQUAL "Orvan developers <orvan@localhost>")
    message(FATAL_ERROR "The maintainer address '${maintainer}' is a placeholder: ${how}.")
  endif()
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
  set(CPACK_PACKAGE_CONTACT "${maintainer}")
endif()
