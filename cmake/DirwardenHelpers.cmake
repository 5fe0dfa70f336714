# Helper functions shared by the subsystem CMake files.
#
# Sources are picked up by folder: every *.cpp of the listed folders belongs to the library.
# Test sources named *.linux.cpp are Linux-only (they need winsim's own functions, stored ACLs on
# files or the MariaDB client) and are left out of the Windows build.

function(dw_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# dw_add_unit_tests(NAME DIR LIBS...): one GoogleTest executable from the folder's sources,
# discovered at test time (so the Windows executables are listed under Wine, not at build time).
function(dw_add_unit_tests name dir)
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "\\.linux\\.cpp$")
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES TIMEOUT 120 LABELS unit)
endfunction()
