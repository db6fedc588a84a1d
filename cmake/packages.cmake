# vatcore_find_package(<package> <debian package> [COMPONENTS ...])
# find_package that, when the package is missing, stops with one line naming the Debian package
# and the command that installs it.
macro(vatcore_find_package package debian)
  find_package(${package} QUIET ${ARGN})
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "vatcore: ${package} is missing; install the Debian package ${debian}: "
                        "sudo apt-get install -y ${debian}")
  endif()
endmacro()
