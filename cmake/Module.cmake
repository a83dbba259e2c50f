# tp_module(NAME SOURCES... DEPS ...): one static library per source folder, with our warnings.
function(tp_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers
    $<$<BOOL:${TP_WERROR}>:-Werror>)
endfunction()

# tp_headers(TARGET DIR [HEADERS h...]): TARGET shows the headers of source
# folder DIR (all of its *.h, or the ones named) and nothing else. Each target
# gets a tree of its own under build/include/ holding links to them at their
# paths under src/ ("platform/net/room_client.h"); that tree is its public
# include folder. A target sees the trees of the targets it links, so code
# can include only the headers of the modules its module declares: any other
# include is not found and the build fails.
function(tp_headers target dir)
  cmake_parse_arguments(H "" "" "HEADERS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/src ${dir})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(H_HEADERS)
    list(TRANSFORM H_HEADERS PREPEND ${dir}/ OUTPUT_VARIABLE headers)
  else()
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
  endif()
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${rel})
  foreach(h ${headers})
    get_filename_component(n ${h} NAME)
    file(CREATE_LINK ${h} ${root}/${rel}/${n} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# tp_module(NAME SOURCES... DEPS ... [PRIVATE_DEPS ...] [HEADERS ...]): one
# static library per source folder, with our warnings. DEPS are the modules
# (and libraries) its headers and sources include; they are its public
# dependencies. HEADERS limits what it shows when the folder holds headers of
# another library too.
function(tp_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS;HEADERS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  tp_headers(${name} ${CMAKE_CURRENT_SOURCE_DIR} HEADERS ${M_HEADERS})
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
    PROPERTIES ENVIRONMENT "TP_ASSETS_DIR=${PROJECT_SOURCE_DIR}/assets;TP_STORE_URL=off" DISCOVERY_TIMEOUT 60)
endfunction()
