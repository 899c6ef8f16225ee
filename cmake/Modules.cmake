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

# qf_soname(<var> <library file>): the soname recorded in a shared library
# (the name the system loader finds it by), for code that opens at its
# first use a library the build found but does not link.
function(qf_soname var library)
  get_filename_component(real ${library} REALPATH)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${real} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  string(REGEX MATCH "SONAME +([^ \t\r\n]+)" found "${dump}")
  if(failed OR NOT found)
    message(FATAL_ERROR "no soname in ${library}")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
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
  get_property(threads GLOBAL PROPERTY QF_THREADS_${tname})
  if(QF_THREADS_ONLY)
    # Only the threaded tests: a binary without any is not made, and one
    # with some is made of the files that hold them.
    if(NOT threads)
      return()
    endif()
    if(NOT threads STREQUAL "*")
      qf_threaded_files(srcs "${threads}")
    endif()
  endif()
  # Every binary has the shared reset of tests/StateReset.h.
  add_executable(${tname} ${srcs} ${PROJECT_SOURCE_DIR}/tests/StateReset.cpp)
  target_include_directories(${tname} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${tname} PRIVATE ${T_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  qf_link_new_delete(${tname})
  qf_test_pch(${tname})
  if(QF_UNITY)
    # Eight test files to a unit, as the libraries; those of
    # tests/UnityGroups.cmake compile in their own groups.
    qf_unity_assign(${tname} ${PROJECT_SOURCE_DIR}/tests/StateReset.cpp)
  endif()
  set(discover ${tname} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30)
  set(props TIMEOUT 60 ENVIRONMENT "QF_GRAPHICS=null" ENVIRONMENT_MODIFICATION "QF_AUDIO=set:null")
  get_property(serial GLOBAL PROPERTY QF_SERIAL_${tname})
  if(QF_THREADS_ONLY)
    gtest_discover_tests(${discover} TEST_FILTER "${threads}" PROPERTIES ${props} LABELS threads)
  elseif(serial AND NOT threads)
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

# qf_unity_group(<files...>): sources (paths from the top folder) that
# compile together in a unity build, apart from their target's units
# (cmake/UnityGroups.cmake, tests/UnityGroups.cmake).
function(qf_unity_group)
  get_property(n GLOBAL PROPERTY QF_UNITY_GROUPS)
  if(n STREQUAL "")
    set(n 0)
  endif()
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL PROPERTY QF_UNITY_GROUP_${f} listed${n})
  endforeach()
  math(EXPR n "${n} + 1")
  set_property(GLOBAL PROPERTY QF_UNITY_GROUPS ${n})
endfunction()

# qf_unity_alone(<files...>): sources that compile each as its own file in
# a unity build.
function(qf_unity_alone)
  foreach(f IN LISTS ARGN)
    set_property(GLOBAL PROPERTY QF_UNITY_GROUP_${f} alone)
  endforeach()
endfunction()

# qf_unity_assign(<target> [<shared sources...>]): the target's sources
# eight to a unit in their order, as CMake's batches, except those of a
# listed group, which compile in it. Shared sources (of every target of a
# folder) join the first unit.
function(qf_unity_assign target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(n_c 0)
  set(n_cxx 0)
  foreach(s IN LISTS srcs)
    if(s MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    if(path MATCHES "\\.c$")
      set(lang c)
    elseif(path MATCHES "\\.(cpp|cc|cxx)$")
      set(lang cxx)
    else()
      continue()
    endif()
    if(path IN_LIST ARGN)
      set(group batch0)
    else()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${path})
      get_property(group GLOBAL PROPERTY QF_UNITY_GROUP_${rel})
      if(NOT group)
        math(EXPR batch "${n_${lang}} / 8")
        set(group batch${batch})
        math(EXPR n_${lang} "${n_${lang}} + 1")
      endif()
    endif()
    if(group STREQUAL "alone")
      set_property(SOURCE ${path} DIRECTORY ${dir} PROPERTY SKIP_UNITY_BUILD_INCLUSION ON)
    else()
      set_property(SOURCE ${path} DIRECTORY ${dir} PROPERTY UNITY_GROUP ${group})
    endif()
  endforeach()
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

# qf_threaded_files(<list var> <filter>): of the test files in the list,
# those that define a test suite the GoogleTest filter names, and those
# that define no test (fixtures, helpers).
function(qf_threaded_files var filter)
  string(REPLACE ":" ";" patterns "${filter}")
  set(suites)
  foreach(p IN LISTS patterns)
    string(REGEX REPLACE "\\..*" "" suite "${p}")
    list(APPEND suites ${suite})
  endforeach()
  set(kept)
  foreach(f IN LISTS ${var})
    file(STRINGS ${f} lines REGEX "^[ \t]*TEST(_F|_P)?\\([ \t]*[A-Za-z0-9_]+[ \t]*,")
    if(NOT lines)
      list(APPEND kept ${f})
      continue()
    endif()
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+).*" "\\2" suite "${line}")
      if(suite IN_LIST suites)
        list(APPEND kept ${f})
        break()
      endif()
    endforeach()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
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

# Every unity target of the folders under src/ and tools/ compiles as
# qf_unity_assign lays out (a source's properties belong to the folder of
# the target that builds it).
function(qf_unity_groups)
  if(NOT QF_UNITY)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(unity ${t} UNITY_BUILD)
      if(unity AND NOT type MATCHES "INTERFACE_LIBRARY|UTILITY")
        qf_unity_assign(${t})
      endif()
    endforeach()
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
endfunction()
