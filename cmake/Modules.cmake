# qf_module(<target> [DEPS <targets...>] [DIR <dir>])
# One static library per module, made of every .cpp in its folder (back-end
# subfolders are added by the module's own CMakeLists when it has any).
function(qf_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS;SOURCES" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  list(APPEND srcs ${M_SOURCES})
  if(NOT srcs)
    # A module with headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(M_DEPS)
      target_link_libraries(${name} INTERFACE ${M_DEPS})
    endif()
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  if(M_DEPS)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
endfunction()

# qf_test(<module>): tests/<module>/*.cpp into one GoogleTest executable.
# Unit tests run on the headless device (QF_GRAPHICS=null) and the recording
# audio back end (QF_AUDIO=null); the drawing tests force the gl device, the
# SDL audio tests the sdl back end. Tests link the memory manager's
# new/delete when it is switched on, so they exercise the same allocator as
# the game.
function(qf_test module)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${module}")
  # Every binary has the shared reset of tests/StateReset.h.
  add_executable(${tname} ${srcs} ${PROJECT_SOURCE_DIR}/tests/StateReset.cpp)
  target_include_directories(${tname} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${tname} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  qf_link_new_delete(${tname})
  qf_test_pch(${tname})
  set(discover ${tname} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  set(props TIMEOUT 60 ENVIRONMENT "QF_GRAPHICS=null" ENVIRONMENT_MODIFICATION "QF_AUDIO=set:null")
  get_property(threads GLOBAL PROPERTY QF_THREADS_${tname})
  get_property(serial GLOBAL PROPERTY QF_SERIAL_${tname})
  if(serial AND NOT threads)
    # Two discoveries: the tests that time real frames run alone.
    gtest_discover_tests(${discover} TEST_FILTER "${serial}" PROPERTIES ${props} RUN_SERIAL TRUE)
    gtest_discover_tests(${discover} TEST_FILTER "-${serial}" PROPERTIES ${props})
  elseif(NOT threads)
    gtest_discover_tests(${discover} PROPERTIES ${props})
  elseif(threads STREQUAL "*")
    gtest_discover_tests(${discover} PROPERTIES ${props} LABELS threads)
  else()
    # Two discoveries of one binary: the threaded tests labelled, the rest not.
    gtest_discover_tests(${discover} TEST_FILTER "${threads}" PROPERTIES ${props} LABELS threads)
    gtest_discover_tests(${discover} TEST_FILTER "-${threads}" PROPERTIES ${props})
  endif()
  if(threads)
    add_dependencies(tests_threads ${tname})
  endif()
endfunction()

# qf_test_pch(<target>): the test framework's header, parsed once per build
# tree (qf_test_pch_owner in tests/) instead of once per test file.
function(qf_test_pch target)
  if(TARGET qf_test_pch_owner)
    target_precompile_headers(${target} REUSE_FROM qf_test_pch_owner)
  endif()
endfunction()

# qf_threads(<module> <filter>): the tests of test_<module> that the
# GoogleTest filter selects ("*": all) carry the ctest label "threads", and
# the binary joins the target tests_threads, which builds only what the
# labelled thread-sanitizer step runs. Given before qf_test(<module>).
function(qf_threads module filter)
  string(REPLACE "/" "_" tname "test_${module}")
  set_property(GLOBAL PROPERTY QF_THREADS_${tname} "${filter}")
  set_property(GLOBAL APPEND PROPERTY QF_THREADS_BINARIES ${tname})
endfunction()

# qf_serial(<module> <filter>): the tests of test_<module> that the filter
# selects run with nothing beside them (their figures depend on real frame
# times). Given before qf_test(<module>); not combined with qf_threads.
function(qf_serial module filter)
  string(REPLACE "/" "_" tname "test_${module}")
  set_property(GLOBAL PROPERTY QF_SERIAL_${tname} "${filter}")
endfunction()

# After the tests' folder: name the listed binaries that no qf_test made, so
# that a moved test folder does not drop out of the threads label unseen.
function(qf_threads_check)
  get_property(binaries GLOBAL PROPERTY QF_THREADS_BINARIES)
  set(missing)
  foreach(t IN LISTS binaries)
    if(NOT TARGET ${t})
      list(APPEND missing ${t})
    endif()
  endforeach()
  if(missing)
    message(WARNING "Listed in tests/Threads.cmake but not built: ${missing}")
  endif()
endfunction()

function(qf_link_new_delete target)
  if(QF_REPLACE_NEW)
    target_link_libraries(${target} PRIVATE Platform_NewDelete)
  endif()
endfunction()
