# tessaly_add_library(<name> [OBJECT] [AUTOMOC] <source>...)
#
# Makes one of our libraries with what every library shares: the source root as its public
# include directory (headers are included as "folder/Name.h") and our warnings, linked privately.
# Without OBJECT the library is static, or shared when BUILD_SHARED_LIBS is on (the sanitizer
# builds); AUTOMOC runs moc over its sources (for classes with Q_OBJECT).
#
# A new library: call tessaly_add_library in its folder's CMakeLists.txt, then
# target_link_libraries with what it links (PUBLIC what its headers need, PRIVATE the rest, only
# libraries that stand before it); add_subdirectory the folder after the libraries it builds on,
# and give a new subsystem folder its place in the layer list of scripts/check-layers.sh.
# Targets that are not one of our libraries keep add_library: the generated protocol code
# (compiled without our warnings), the store's INTERFACE bundle and the loadable full-text module.
function(tessaly_add_library name)
  cmake_parse_arguments(ARG "OBJECT;AUTOMOC" "" "" ${ARGN})
  if(ARG_OBJECT)
    add_library(${name} OBJECT ${ARG_UNPARSED_ARGUMENTS})
  else()
    add_library(${name} ${ARG_UNPARSED_ARGUMENTS})
  endif()
  if(ARG_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE tessaly_warnings)
endfunction()
