# korvana_library(<name> [DEPS targets...])
# One static library per source folder; every .cpp below the folder belongs to it.
# A folder with no sources yet becomes an interface library so the tree always builds.
function(korvana_library name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(target korvana_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${K_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${K_DEPS})
  endif()
endfunction()

# korvana_tests(<layer> [DEPS targets...])
# One GoogleTest executable per layer, every .cpp in the folder; each test is a CTest case.
# Tests never see the real home, display or sound card (tests/TestMain.cpp sets the environment).
function(korvana_tests layer)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(target korvana_${layer}_tests)
  add_executable(${target} ${srcs})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR}/${layer})
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/TestMain.cpp)
  target_link_libraries(${target} PRIVATE ${K_DEPS} GTest::gtest GTest::gmock Threads::Threads)
  set(home ${CMAKE_BINARY_DIR}/testhome/${layer})
  file(MAKE_DIRECTORY ${home})
  target_compile_definitions(${target} PRIVATE KORVANA_TEST_HOME="${home}" KORVANA_TEST_DATA_DIR="${KORVANA_BIN_DIR}"
    KORVANA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${KORVANA_BIN_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
