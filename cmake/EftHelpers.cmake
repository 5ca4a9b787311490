# Helpers that keep each folder's CMakeLists.txt to a line or two.
#
# eft_library(NAME [DEPS ...] [EXCLUDE regex...])
#   A static library of every *.cpp in the calling folder except tests
#   (*_test.cpp) and programs (*_main.cpp). With no sources it becomes an
#   interface library so that a folder can exist before its code does.
#
# eft_tests(NAME [WIDGETS] [CRYPTO_LIBRARY] [DEPS ...])
#   One test program NAME_tests of every *_test.cpp in the calling folder,
#   linked with the shared test support (tests/support/) and GoogleTest's
#   main, each test registered with CTest. WIDGETS: Qt widget tests, whose
#   main() (test_support_widgets) runs them with a QApplication.
#   CRYPTO_LIBRARY: the tests load the crypto bridge library built here, by
#   the path VANTICRYPT_LIBRARY_PATH; it is built before them.
#   With EFT_BUILD_TESTS off there is no NAME_tests: a folder that adds to
#   its test program checks `if(TARGET NAME_tests)` first.

function(eft_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${rx}")
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

function(eft_tests name)
  if(NOT EFT_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS;CRYPTO_LIBRARY" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  set(main_lib GTest::gtest_main)
  if(ARG_WIDGETS)
    set(main_lib test_support_widgets)
  endif()
  add_executable(${name}_tests ${tests})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} test_support GTest::gmock ${main_lib}
                        Threads::Threads)
  if(ARG_CRYPTO_LIBRARY)
    add_dependencies(${name}_tests Vanticrypt)
    target_compile_definitions(${name}_tests PRIVATE
      VANTICRYPT_LIBRARY_PATH="$<TARGET_FILE:Vanticrypt>")
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# eft_bench(NAME SOURCE [DEPS ...]): a Google Benchmark program NAME_bench.
function(eft_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name}_bench ${source})
  target_link_libraries(${name}_bench PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# eft_objects_of(OUT PART...): in OUT, the object files of the static
# libraries among PART, so that a shared library holds them whole.
function(eft_objects_of out)
  set(objects)
  foreach(part IN LISTS ARGN)
    get_target_property(part_type ${part} TYPE)
    if(part_type STREQUAL "STATIC_LIBRARY")
      list(APPEND objects $<TARGET_OBJECTS:${part}>)
    endif()
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()
