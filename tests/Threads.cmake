# The tests that run threads, take locks or use atomics: they carry the ctest
# label "threads", and CI runs them under the thread sanitizer
# (`make test-tsan-threads`). One line per test binary (its folder under
# tests/) with a GoogleTest filter of its threaded tests, "*" for all of them.
# A change that adds a thread, a lock or an atomic adds its tests here.
add_custom_target(tests_threads)
qf_threads(Platform "*")
qf_threads(Shim "KernelSync.*:KernelThread.*:KernelTime.*")
qf_threads(Shim/WASAPI "*")
qf_threads(ZRAL "*")
qf_threads(Files/Buffer "BufferTable.*")
qf_threads(Files/Code "GCTest.*:Objects.SlotPoolSharesSafelyWithTheSweepAndStatistics:ErrorTest.NoThrowBeforeLoadingOffTheMainThreadOrWhenAsked")
qf_threads(Files/Object "AsyncDispatch.*:AsyncPass.*")
qf_threads(Files/IO "Http.*:LoadSaveTest.AsyncBundleReadsCallBackOnAWorker:SandboxTest.AllowListsAreReadWhileTheyGrow")
qf_threads(Files/Graphics "ImageDecode.AsyncFormsCallBackOnAWorker")
qf_threads(Files/Sound "SoundTest.ACompressedGameSoundPlaysThroughItsDecodingTask:SoundTest.ASoundStreamedFromTheBundleFolderPlaysThroughAFileStream:SoundCollectorTest.ABusAndAnEffectFreedOnTheSweepThreadGiveBackTheirHandles")
qf_threads(Files/Extension "ExtensionInterface.BufferContent:ExtensionInterface.DsSlotsWaitForTheDsMutex:ExtensionInterface.SpriteDownloadOverHttp:ExtensionInterface.OptionTextsFromFourThreads")
qf_threads(Files/Sprite "SpriteAddAsync.*:Groups.AsyncLoadsQueueOnceAndAdvanceOneStatePerUpdate:Groups.Clear*")
qf_threads(Files/Function "Zip.*:SoundBuiltins.GroupFilesAreReadCheckedAndHandedOver:SoundBuiltins.RecordedDataArrivesForTheCapturingInputs")
qf_threads(Files/Input "Video.*")
qf_threads(Win32/Startup "ThreadCheck.*")
qf_threads(debug_overlay "LogSink.FourAppendingThreads")
qf_threads(debug_overlay_windows "LogWindow.FourThreadsAppendWhileTheWindowReads")
qf_threads(Files/DebugLink "DebugLinkTest.*")
qf_threads(multiplayer "RollbackFrames.SixHundredFramesHashTheSameAtOneJobThreadAndAtTheDefault")

cmake_language(DEFER CALL qf_threads_check)
qf_threads(Files/Networking "*")
