# Sources are collected per folder so that adding a file needs no edit here.
function(guide_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# One GoogleTest binary per layer folder under tests/.
function(guide_test_binary name dir)
  file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE guide_app guide_test_support GTest::gtest GTest::gmock GTest::gtest_main ${ARGN})
  # One variable per property: gtest_discover_tests splits a list value, so "A=..;B=.." would
  # pass only A (and B would read as a property of its own).
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "GUIDE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "GUIDE_BINARY_DIR=set:${CMAKE_BINARY_DIR}")
endfunction()
