# tp_module(NAME SOURCES... DEPS ...): one static library per source folder, with our warnings.
function(tp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers
    $<$<BOOL:${TP_WERROR}>:-Werror>)
endfunction()

function(tp_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  tp_warnings(${name})
  # Components register themselves from static initialisers, so every module
  # is linked whole into the game and the tests (see tp_game below).
  set_property(GLOBAL APPEND PROPERTY TP_MODULES ${name})
endfunction()

# tp_link_game(target): links every module, whole, so that self-registering
# components are never dropped by the linker.
function(tp_link_game target)
  get_property(mods GLOBAL PROPERTY TP_MODULES)
  set(files "")
  foreach(m ${mods})
    target_link_libraries(${target} PRIVATE ${m})
    list(APPEND files "$<TARGET_FILE:${m}>")
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${files} "LINKER:--no-whole-archive")
  target_compile_definitions(${target} PRIVATE TP_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets")
  tp_warnings(${target})
endfunction()

# tp_test(NAME SOURCES...): a GoogleTest executable registered with CTest.
function(tp_test name)
  add_executable(${name} ${ARGN})
  tp_link_game(${name})
  target_link_libraries(${name} PRIVATE tp_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    PROPERTIES ENVIRONMENT "TP_ASSETS_DIR=${PROJECT_SOURCE_DIR}/assets" DISCOVERY_TIMEOUT 60)
endfunction()
