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
    # tests/UnityAlone.cmake compile alone.
    set_target_properties(${tname} PROPERTIES UNITY_BUILD ON)
    set(alone)
    foreach(f IN LISTS QF_TEST_UNITY_ALONE)
      list(APPEND alone ${PROJECT_SOURCE_DIR}/${f})
    endforeach()
    set_source_files_properties(${alone} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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

# The sources that keep file-local names a neighbour in their folder also
# uses: in a unity build they compile alone. Those that would compile side
# by side as overloads are here too: a unit would call a neighbour's (as
# Motion's two IsInstance did).
set(QF_UNITY_ALONE
  src/Files/Animation/Animation_Skin.cpp
  src/Files/Buffer/Buffer_Async.cpp
  src/Files/Buffer/Buffer_IBuffer.cpp
  src/Files/Buffer/Buffer_IBufferOps.cpp
  src/Files/Buffer/Buffer_Zip.cpp
  src/Files/Code/Code_Args.cpp
  src/Files/Code/Code_CallAccessor.cpp
  src/Files/Code/Code_Compare.cpp
  src/Files/Code/Code_DsGrid.cpp
  src/Files/Code/Code_PropertyJS.cpp
  src/Files/Code/Code_ValueText.cpp
  src/Files/Code/VM_Arith.cpp
  src/Files/Code/VM_Compare.cpp
  src/Files/Code/VM_Handlers.cpp
  src/Files/Code/VM_Verify.cpp
  src/Files/Draw/Draw_FontBuiltins.cpp
  src/Files/Draw/Draw_SpriteInfo.cpp
  src/Files/Extension/Extension_Package.cpp
  src/Files/Font/Font_FreeType.cpp
  src/Files/Function/Function_GameChangeDevice.cpp
  src/Files/Function/Function_GameGeometry.cpp
  src/Files/Function/Function_GameInstance.cpp
  src/Files/Function/Function_Ini.cpp
  src/Files/Function/Function_LayerElements.cpp
  src/Files/Function/Function_LayerSequence.cpp
  src/Files/Function/Function_LayerText.cpp
  src/Files/Function/Function_PlatformSystem.cpp
  src/Files/Function/Function_ResourceRoom.cpp
  src/Files/Function/Function_ResourceSequence.cpp
  src/Files/Function/Function_ResourceSprite.cpp
  src/Files/Function/Function_ResourceTexture.cpp
  src/Files/Function/Function_String.cpp
  src/Files/Function/Function_StringBuild.cpp
  src/Files/Function/Function_Tilemap.cpp
  src/Files/Function/Function_Variables.cpp
  src/Files/Graphics/Graphics_Camera.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_Display.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_ImageDecode.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_ImageDecodeGifJpeg.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_ShaderProgram.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_StateBlock.cpp
  src/Files/Graphics_API/DirectX11/DirectX11_VertexBuilder.cpp
  src/Files/IO/IO_LoadSave.cpp
  src/Files/Input/Input_Functions.cpp
  src/Files/Input/Input_GamepadFunctions.cpp
  src/Files/Input/Input_SystemInfo.cpp
  src/Files/Input/Input_XInput.cpp
  src/Files/Motion/Motion_Commands.cpp
  src/Files/Motion/Motion_Move.cpp
  src/Files/Motion/Motion_Plan.cpp
  src/Files/Networking/Networking_Framing.cpp
  src/Files/Networking/Networking_Reliable.cpp
  src/Files/Networking/Networking_Server.cpp
  src/Files/Object/Object_Instance.cpp
  src/Files/Object/Object_Main.cpp
  src/Files/Object/Object_Room.cpp
  src/Files/Object/Object_Table.cpp
  src/Files/Particle/Particle_Load.cpp
  src/Files/Particle/Particle_Main.cpp
  src/Files/Particle/Particle_Update.cpp
  src/Files/Physics/Physics_Host.cpp
  src/Files/Physics/Physics_Joint.cpp
  src/Files/Physics/Physics_Object.cpp
  src/Files/Physics/Physics_Particle.cpp
  src/Files/Physics/Physics_World.cpp
  src/Files/Room/Room_Table.cpp
  src/Files/Run/Run_GestureTouch.cpp
  src/Files/Run/Run_InputEvents.cpp
  src/Files/Run/Run_Passes.cpp
  src/Files/Run/Run_Update.cpp
  src/Files/Sequence/Sequence_InstanceProperties.cpp
  src/Files/Sequence/Sequence_KeyProperty.cpp
  src/Files/Sequence/Sequence_Record.cpp
  src/Files/Sequence/Sequence_ScriptSequence.cpp
  src/Files/Sequence/Sequence_TrackProperty.cpp
  src/Files/Sequence/Sequence_TrackRead.cpp
  src/Files/ShaderEffects/Shader_EffectsManager.cpp
  src/Files/Sprite/Sprite_LoadAsync.cpp
  src/Files/Sprite/Sprite_TextureGroup.cpp
  src/Files/Sprite/Sprite_TextureLoad.cpp
  src/Files/Sprite/Sprite_TexturePage.cpp
  src/Files/Sprite/Sprite_VectorLoad.cpp
  src/Files/Sprite/Sprite_VectorRender.cpp
  src/Files/Variable/Variable_PathTimeline.cpp
  src/Shim/DInput/sdl/DInput_Sdl.cpp
  src/Shim/ImPlot/ImPlot.cpp
  src/Shim/LiquidFun/LiquidFun.cpp
  src/Shim/LiquidFun/LiquidFun_Joint.cpp
  src/Shim/Process/Process_Priority.cpp
  src/Shim/User/null/User_DialogNull.cpp
  src/Shim/User/null/User_MessageBoxNull.cpp
  src/Shim/User/null/User_WindowNull.cpp
  src/Shim/XInput/null/XInput_Null.cpp
  src/Shim/XInput/sdl/XInput_Sdl.cpp
  src/Win32/QuillforgeM.cpp
  src/Win32/QuillforgeM_Hooks.cpp
  src/ZRAL/src/AudioEffect_Filters.cpp
  src/ZRAL/src/AudioEmitter.cpp
  src/ZRAL/src/Audio_Asset.cpp
  src/ZRAL/src/Audio_Buffers.cpp
  src/ZRAL/src/Audio_Listener.cpp
  src/ZRAL/src/Audio_Main.cpp
  src/ZRAL/src/Audio_Noise.cpp
  src/ZRAL/src/ZROpenAL/ALsource.cpp
  src/game/qui/QuiAdditional.cpp
  src/game/qui/QuiBase.cpp
  src/game/qui/QuiBase_Debug.cpp
  src/game/qui/QuiBase_Layout.cpp
  src/game/qui/QuiBase_Region.cpp
  src/game/qui/QuiBase_State.cpp
  src/game/qui/QuiBase_Step.cpp
  src/game/qui/QuiBase_Tree.cpp
  src/game/qui/QuiBox.cpp
  src/game/qui/QuiButton.cpp
  src/game/qui/QuiCheckbox.cpp
  src/game/qui/QuiComboBox.cpp
  src/game/qui/QuiContainer.cpp
  src/game/qui/QuiImage.cpp
  src/game/qui/QuiImageButton.cpp
  src/game/qui/QuiInput.cpp
  src/game/qui/QuiMain.cpp
  src/game/qui/QuiMessage.cpp
  src/game/qui/QuiPanel.cpp
  src/game/qui/QuiProgressBar.cpp
  src/game/qui/QuiProgressRing.cpp
  src/game/qui/QuiScrollPanel.cpp
  src/game/qui/QuiSlider.cpp
  src/game/qui/QuiStyles.cpp
  src/game/qui/QuiSurface.cpp
  src/game/qui/QuiTabs.cpp
  src/game/qui/QuiText.cpp
  src/game/qui/QuiToggleButton.cpp
  src/game/qui/QuiToggleSwitch.cpp
  src/game/qui/QuiTween.cpp
  src/game/qui/QuiWindow.cpp
  src/game/qui/_QuiPrivate.cpp
  src/game/stickers/Stickers.cpp
  src/game/stickers/StickersClearCache.cpp
  src/game/stickers/StickersClearCacheSprite.cpp
  src/game/stickers/StickersClearRecycling.cpp
  src/game/stickers/StickersGetRecyclingByteSize.cpp
  src/game/stickers/StickersPrecacheSprite.cpp
  src/game/stickers/StickersPrecacheSpriteExt.cpp
  src/game/stickers/Stickers_Common.cpp
  src/game/stickers/__StickersBufferClass.cpp
  src/game/stickers/__StickersError.cpp
  src/game/stickers/__StickersGetVBuffer.cpp
  src/game/stickers/__StickersGlobal.cpp
  src/game/stickers/__StickersImageDataClass.cpp
  src/game/stickers/__StickersRegionClass_Stamp.cpp
  src/game/utilities/AdvancedParticleSystem.cpp
  src/game/utilities/AdvancedParticleSystem_Step.cpp
  src/game/utilities/FenwaMusic.cpp
  src/game/utilities/QuesselResolutionManager.cpp
  src/game/utilities/QuesselSimpleCamera.cpp
  src/multiplayer/Rollback_Input.cpp
  src/ui/FlexPanel_Struct.cpp
  src/ui/UILayer_Lifecycle.cpp
  src/ui/UILayer_Load.cpp
  tools/GameData/GameAssets_Sounds.cpp
  src/Files/Code/Code_ScriptObjects.cpp
  src/Files/Code/VM_Exec.cpp
  src/Files/Function/Function_Types.cpp
  src/Files/Function/Function_Video.cpp
)

# Marks QF_UNITY_ALONE in every folder under src/ and tools/ (a source's
# properties belong to the folder of the target that builds it).
function(qf_unity_alone)
  if(NOT QF_UNITY)
    return()
  endif()
  set(files)
  foreach(f IN LISTS QF_UNITY_ALONE)
    list(APPEND files ${PROJECT_SOURCE_DIR}/${f})
  endforeach()
  set(dirs ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tools)
  set(all)
  while(dirs)
    list(POP_FRONT dirs d)
    list(APPEND all ${d})
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
  endwhile()
  set_source_files_properties(${files} DIRECTORY ${all} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
