# moxtel_add_test(NAME SOURCES a.cpp b.cpp LIBRARIES lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable; every TEST becomes its own CTest case, named after the folder
# under Tests/ ("Platform/XPC/XPCConnectionTests.AFrameArrivesWhole").
function(moxtel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/Tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    MOXTEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    MOXTEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${folder}/" TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT 120)
  # Labels are set from the discovered list: a list value inside PROPERTIES would be split
  # into property names.
  if(ARG_LABELS)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
