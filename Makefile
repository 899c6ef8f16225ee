# make run | test | test-each | test-sanitize | test-sanitize-suites | test-tsan | test-tsan-threads | bench | bench-smoke
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# With CI_TIMES set, every recipe line's wall and processor time goes to that
# file (scripts/ci-timing.sh prints them).
ifdef CI_TIMES
SHELL := $(CURDIR)/scripts/ci-step.sh
.SHELLFLAGS = $@ -c
endif

export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test targets reuse one precompiled header; ccache caches around it.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

# Tests, benchmarks and fuzzing are silent unless a driver is named;
# `make run` plays on the system's default output.
SDL_AUDIODRIVER ?= dummy
test test-each test-whole test-sanitize test-sanitize-suites test-tsan test-tsan-threads bench bench-smoke fuzz fuzz-short: export SDL_AUDIODRIVER := $(SDL_AUDIODRIVER)

.PHONY: all deps build run run-demo test test-each test-whole test-sanitize test-sanitize-suites test-tsan test-tsan-threads bench bench-smoke clean fuzz fuzz-short ci-prebuild

all: build

deps:
	@bash scripts/deps.sh

# CI's plain tree (CI=true) compiles line tables only, lightly optimised and
# in unity units, as the sanitizer trees do (the link check reads a unit's
# sources from it).
CI_PLAIN_FLAGS = -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(LIGHT_LINE_TABLES)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(LIGHT_LINE_TABLES)" -DQF_UNITY=$(UNITY)
build/build.ninja:
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(filter true,$(CI)),$(CI_PLAIN_FLAGS)) $(CMAKE_FLAGS)

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

# The game: the build writes build/game/data.win and its music from
# src/game/assets (again only when they change), then it starts in a window.
run: build
	./build/src/Win32/quillforge -game build/game/data.win

# The demo game, written by the data writer, with its own executable.
run-demo: build
	./build/tools/DemoData/DemoData build/demo/data.win
	./build/tools/DemoData/quillforge_demo -game build/demo/data.win

# Every test: each test binary of TEST_TREE once, whole and shuffled
# (scripts/test-whole.sh), JOBS side by side, then the tests that run leaves
# to ctest (label "apart") in the plain tree. `make test-each` runs every
# test in a process of its own, as the sanitizer build's run does.
# TEST_TREE=build-asan (CI) runs the unit suite in the sanitizer build, and
# the plain tree builds only what the "apart" tests run (tests_apart).
GTEST_ARGS ?=
TEST_TREE ?= build
PLAIN_TARGET = $(if $(filter build,$(TEST_TREE)),all,tests_apart)
WHOLE_ENV = $(if $(filter build-asan,$(TEST_TREE)),$(ASAN_ENV))
test: deps build/build.ninja $(TEST_TREE)/build.ninja
	cmake --build $(TEST_TREE) -j $(JOBS)
	$(WHOLE_ENV) WHOLE_JOBS=$(JOBS) bash scripts/test-whole.sh $(TEST_TREE) $(GTEST_ARGS)
	cmake --build build -j $(JOBS) --target $(PLAIN_TARGET)
	cd build && ctest -L apart -j $(JOBS) --output-on-failure --timeout 240

test-each: build
	cd build && ctest -j $(JOBS) --output-on-failure --timeout 120

test-whole: build
	WHOLE_JOBS=$(JOBS) bash scripts/test-whole.sh build $(GTEST_ARGS)

# The sanitizer, thread and fuzz trees (and CI's plain tree) compile the
# libraries and the tests eight sources to a unit (QF_UNITY;
# tests/UnityGroups.cmake groups the test files that cannot join those
# units); a plain tree outside CI compiles each file alone.
UNITY ?= ON
# Its reports need file and line only: line tables, as for the other
# sanitizer trees. clang compiles it in two thirds of gcc's time and
# instruments it for libFuzzer too: it holds the fuzz targets (FUZZ_TREE).
build-asan/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
	  -DQF_SANITIZE=ON -DQF_REPLACE_NEW=OFF -DQF_UNITY=$(UNITY) $(CMAKE_FLAGS)

ASAN_ENV = ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
test-sanitize: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(ASAN_ENV) ctest -j $(JOBS) --output-on-failure --timeout 300

# CI's form: each test suite in a process of its own (scripts/test-suites.sh),
# then the tests labelled "apart", each in its own process.
test-sanitize-suites: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	$(ASAN_ENV) WHOLE_JOBS=$(JOBS) bash scripts/test-suites.sh build-asan
	cd build-asan && $(ASAN_ENV) ctest -L apart -j $(JOBS) --output-on-failure --timeout 300

# Sanitizer reports need file and line only: line tables compile faster.
LINE_TABLES = -O2 -g1 -DNDEBUG
# The thread sanitizer's tree and CI's plain tree optimise lightly too: gcc
# compiles -O1 in about two thirds of the time of -O2.
LIGHT_LINE_TABLES = -O1 -g1 -DNDEBUG
TSAN_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_TSAN=ON -DQF_REPLACE_NEW=OFF -DQF_UNITY=$(UNITY) \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(LIGHT_LINE_TABLES)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(LIGHT_LINE_TABLES)"
build-tsan/build.ninja:
	cmake -S . -B build-tsan -G Ninja $(TSAN_FLAGS) $(CMAKE_FLAGS)
# The threaded tests' own tree: each of their binaries made of the files
# that hold threaded tests (QF_THREADS_ONLY).
build-tsan-threads/build.ninja:
	cmake -S . -B build-tsan-threads -G Ninja $(TSAN_FLAGS) -DQF_THREADS_ONLY=ON $(CMAKE_FLAGS)

# The GL driver's suppression; children of the tests inherit it.
TSAN_ENV = TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1"

test-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && $(TSAN_ENV) ctest -j $(JOBS) --output-on-failure --timeout 300

# CI's step: only the tests labelled "threads" (tests/Threads.cmake), with
# the files that hold them and what those link.
test-tsan-threads: deps build-tsan-threads/build.ninja
	cmake --build build-tsan-threads -j $(JOBS) --target tests_threads
	cd build-tsan-threads && $(TSAN_ENV) ctest -L threads -j $(JOBS) --output-on-failure --timeout 300

build-bench/build.ninja:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQF_TESTS=OFF -DQF_BENCH=ON $(CMAKE_FLAGS)

bench: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b; done

# Every benchmark binary once, each benchmark as briefly as it goes, in the
# plain tree (its benchmark files compile as in the Release tree): one that
# crashes or fails fails this. Most of their time waits on sockets, timers
# and threads, so twice JOBS run side by side.
BENCH_SMOKE_ARGS = --benchmark_min_time=0.0001
bench-smoke: deps build/build.ninja
	cmake -S . -B build -DQF_BENCH=ON >/dev/null
	cmake --build build -j $(JOBS) --target benches
	bash scripts/bench-smoke.sh build/bench $$(( $(JOBS) * 2 )) $(BENCH_SMOKE_ARGS)

# libFuzzer targets, built with clang; FUZZ_SECONDS per target (5 minutes).
# They come from FUZZ_TREE: their own optimised tree, or the sanitizer tree
# (FUZZ_TREE=build-asan, as CI runs them), at -O0 but built already.
FUZZ_SECONDS ?= 300
FUZZ_TREE ?= build-fuzz
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1

# Crash reports need file and line only, as for the thread sanitizer.
build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQF_FUZZ=ON -DQF_TESTS=OFF -DQF_REPLACE_NEW=OFF -DQF_UNITY=$(UNITY) \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$(LINE_TABLES)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(LINE_TABLES)" $(CMAKE_FLAGS)

# The seeds that tests write come from SEED_TREE's test binaries (the tree of
# `make test`'s whole run), and so do the seed writers: the fuzz tree builds
# only what the targets link, not the game that the loader's seeds hold.
SEED_TREE ?= $(TEST_TREE)
fuzz: deps $(FUZZ_TREE)/build.ninja $(SEED_TREE)/build.ninja
	cmake --build $(FUZZ_TREE) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@mkdir -p build-fuzz/corpus/LoadGame build-fuzz/corpus/DsText build-fuzz/corpus/Ini build-fuzz/corpus/SaveData build-fuzz/corpus/Images \
		build-fuzz/corpus/CameraSave build-fuzz/corpus/VectorSprite
	cmake --build $(SEED_TREE) -j $(JOBS) --target qf_seed_files qf_image_seeds
	$(SEED_TREE)/tools/DataWriter/qf_seed_files build-fuzz/corpus/LoadGame
	# The text-form, JSON, inflater and secure-map tests write the seeds of fuzz_DsText.
	cmake --build $(SEED_TREE) -j $(JOBS) --target test_Files_Function test_Files_Code test_Files_Support
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/DsText $(SEED_TREE)/tests/test_Files_Function --gtest_filter='DsText*:DsSecure*' >/dev/null
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/DsText $(SEED_TREE)/tests/test_Files_Code --gtest_filter='Json*' >/dev/null
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/DsText $(SEED_TREE)/tests/test_Files_Support --gtest_filter='ByteStream*' >/dev/null
	printf '[s]\r\nk = v ; note\r\nq="a ; b" x\r\n' > build-fuzz/corpus/Ini/seed1
	printf '\357\273\277a=1\n[s]\njunk\n[t]\nk=1\n[s]\nk=\nn=2\n' > build-fuzz/corpus/Ini/seed2
	# The CSV, highscore and saved-game tests write the seeds of fuzz_SaveData.
	cmake --build $(SEED_TREE) -j $(JOBS) --target test_Files_IO test_Files_Buffer test_Files_Input
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/SaveData $(SEED_TREE)/tests/test_Files_Function --gtest_filter='CsvLoad*' >/dev/null
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/SaveData $(SEED_TREE)/tests/test_Files_IO --gtest_filter='Highscore*' >/dev/null
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/SaveData $(SEED_TREE)/tests/test_Files_Buffer --gtest_filter='GameSave*' >/dev/null
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/SaveData $(SEED_TREE)/tests/test_Files_Input --gtest_filter='VirtualKey*' >/dev/null
	$(SEED_TREE)/tools/DataWriter/qf_image_seeds build-fuzz/corpus/Images
	# The zip tests write the seed of fuzz_ZipArchive.
	@mkdir -p build-fuzz/corpus/ZipArchive
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/ZipArchive $(SEED_TREE)/tests/test_Files_Function --gtest_filter='Zip.Damaged*' >/dev/null
	# The vector data tests write the SWF and SVG seeds.
	cmake --build $(SEED_TREE) -j $(JOBS) --target test_Files_Sprite
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/VectorSprite $(SEED_TREE)/tests/test_Files_Sprite --gtest_filter='VectorData*' >/dev/null
	# The room built-in tests write the packed tile seeds, those of writer-made rooms among them.
	@mkdir -p build-fuzz/corpus/RoomTiles
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/RoomTiles $(SEED_TREE)/tests/test_Files_Function --gtest_filter='Room*' >/dev/null
	# The WAV tests write their valid images as the seeds of fuzz_ZralWav.
	@mkdir -p build-fuzz/corpus/ZralWav
	cmake --build $(SEED_TREE) -j $(JOBS) --target test_ZRAL
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/ZralWav QF_AUDIO=null $(SEED_TREE)/tests/test_ZRAL --gtest_filter='ZralWav*:ZralStream.WavHeaderWalk' >/dev/null
	# The stream tests write the Ogg fixture as the seed of fuzz_ZralOgg.
	@mkdir -p build-fuzz/corpus/ZralOgg
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/ZralOgg QF_AUDIO=null $(SEED_TREE)/tests/test_ZRAL --gtest_filter='ZralStream.MemoryStreamDecodesTheWholeSine' >/dev/null
	# Group file seeds: an AUDO chunk with a WAV entry and an empty one, and one of another tag.
	@mkdir -p build-fuzz/corpus/ZralGroupFile
	printf 'FORM\000\000\000\000AUDO\070\000\000\000\002\000\000\000\034\000\000\000\000\000\000\000\054\000\000\000RIFF\044\000\000\000WAVEfmt \020\000\000\000\001\000\001\000\200\076\000\000\000\175\000\000\002\000\020\000data\000\000\000\000' > build-fuzz/corpus/ZralGroupFile/seed1
	printf 'FORM\000\000\000\000SOND\004\000\000\000\000\000\000\000' > build-fuzz/corpus/ZralGroupFile/seed2
	# The bytecode check's tests write the assembler's programs as the seeds of
	# fuzz_Bytecode.
	@mkdir -p build-fuzz/corpus/Bytecode
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/Bytecode $(SEED_TREE)/tests/test_Files_Code --gtest_filter='VMVerify*' >/dev/null
	@mkdir -p build-fuzz/corpus/GamepadMapping
	printf '03000000341200007856000010010000,Pad,a:b0,leftx:a0~,-lefty:h0.8,lefttrigger:+a2,platform:Linux,\r\n# note\nx,y,dpup:h0.1' > build-fuzz/corpus/GamepadMapping/seed1
	# Network seeds: framed stream pieces, a datagram, an upgrade answer, server frames,
	# an upgrade request, client frames to a server, a reliable datagram.
	@mkdir -p build-fuzz/corpus/Network
	printf '\000\040\000\336\300\255\336\014\000\000\000\003\000\000\000abc' > build-fuzz/corpus/Network/stream
	printf '\001\040\000\336\300\021\276\054\000\000\000\016\000\000\000hi' > build-fuzz/corpus/Network/debug
	printf '\004\040HTTP/1.1 101 Switching\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: x\r\nContent-Length: 4\r\n\r\n' > build-fuzz/corpus/Network/head
	printf '\005\040\000\001\002ab\211\001p\200\001c\210\000' > build-fuzz/corpus/Network/frames
	printf '\006\040GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n' > build-fuzz/corpus/Network/upgrade
	printf '\007\040\010\001\202\001\002\003\004ab\000\200\202\001\002\003\004cd\211\200\001\002\003\004' > build-fuzz/corpus/Network/serverframes
	printf '\010\040\000\000\000\000\001\000\000\000\001\000\000\000abc' > build-fuzz/corpus/Network/reliable
	# Skeletal seeds: an atlas, a NUL and a skeleton.
	# The rollback state tests write the seeds of fuzz_RollbackState.
	@mkdir -p build-fuzz/corpus/RollbackState
	cmake --build $(SEED_TREE) -j $(JOBS) --target test_multiplayer
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/RollbackState $(SEED_TREE)/tests/test_multiplayer --gtest_filter='RollbackState.*' >/dev/null
	@mkdir -p build-fuzz/corpus/Skeletal
	printf 'page p.png 8 8 pma\nregion r 0 0 4 4\n\000{"bones":[{"name":"root"},{"name":"b","parent":"root","rotation":30}],"slots":[{"name":"s","bone":"b","attachment":"r"},{"name":"t","bone":"root","attachment":"box"}],"skins":[{"name":"default","attachments":{"s":{"r":{"width":4,"height":4},"m":{"type":"mesh","path":"r","vertices":[0,0,1,0,1,1],"uvs":[0,0,1,0,1,1],"triangles":[0,1,2]}},"t":{"box":{"type":"boundingbox","vertices":[0,0,4,0,4,4]}}}}],"events":{"e":{}},"animations":{"a":{"bones":{"b":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":90}]}},"slots":{"s":{"attachment":[{"time":0.5,"name":"m"}]}},"events":[{"time":0.5,"name":"e"}]}}}' > build-fuzz/corpus/Skeletal/seed1
	# Companion-link seeds: two messages in pieces, a split one, a bad length.
	@mkdir -p build-fuzz/corpus/WallpaperLink
	printf '\000\050\000\000\000{"type":"config_update","value":{"a":1}}\027\000\000\000{"type":"config_reset"}' > build-fuzz/corpus/WallpaperLink/two
	printf '\006\060\000\000\000{"\000type":"subscription_data","value":{"t":[1,2]}}' > build-fuzz/corpus/WallpaperLink/split
	printf '\000\377\377\377\377{}' > build-fuzz/corpus/WallpaperLink/bad
	# Debugger packet seeds (after the token): a batch, breakpoints, a watch, data structures, buffers.
	@mkdir -p build-fuzz/corpus/DebugPacket
	printf '\023\002\000\000\000\017\000\000\000\026\000\000\000\000\000\000\000' > build-fuzz/corpus/DebugPacket/batch
	printf '\011\001\000\000\000\000\020\000\000\000\000\000\000\001\000\000\000\000\000\000\000' > build-fuzz/corpus/DebugPacket/breakpoint
	printf '\012\001\000\000\000\011\000\000\000\002\000\000\000x\000\020\000\000\000\000\000\000\300\000\000\000\000\000\000\024\100\000\000\005\007\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000' > build-fuzz/corpus/DebugPacket/watch
	printf '\015\001\000\000\000\000\000\000\000\000\000\000\000\377\377\377\377' > build-fuzz/corpus/DebugPacket/ds
	printf '\020\001\000\000\000\000\000\000\000\007\000\000\000' > build-fuzz/corpus/DebugPacket/buffers
	# Command-line seeds: options with their values, quoting, a long token.
	@mkdir -p build-fuzz/corpus/CommandLine
	printf -- '-game "my game/data.win" -debugserver 6502:6503 -profiledump p.txt 5 -monitor span -sleepmargin 4 -dir a\tb -headless' > build-fuzz/corpus/CommandLine/seed1
	printf -- '-monitor 2 -debugserver 99999 -record in.rec -zrdebugpath "x y" -game' > build-fuzz/corpus/CommandLine/seed2
	# Debug data seed: DBGI with one code entry whose record holds a line table of two entries.
	@mkdir -p build-fuzz/corpus/DebugInfo
	printf 'FORM\054\000\000\000DBGI\044\000\000\000\001\000\000\000\000\000\000\000\001\000\000\000\040\000\000\000\004\000\000\000\000\000\000\000\000\000\000\000\010\000\000\000\024\000\000\000' > build-fuzz/corpus/DebugInfo/seed1
	# options.ini seeds: the runner's and the game's keys, pre-graphics libraries in two sections.
	@mkdir -p build-fuzz/corpus/OptionsIni
	printf '[Windows]\r\nVertexBufferMethod=2\r\nAlternateSyncMethod=True\r\nSleepMargin=-3\r\n[DEFAULT]\r\nDebug=1\r\nTrace=0\r\nOrientLandscape=True\r\n' > build-fuzz/corpus/OptionsIni/seed1
	printf '[a]\nPreGraphicsInitFile=lib.so\nPreGraphicsInitArg="x ; y"\n[b]\npregraphicsinitfile=other\n[windows]\nsleepmargin=99999999999\n' > build-fuzz/corpus/OptionsIni/seed2
	# The saved-game parts target writes its own seeds: one saved block of each part.
	@mkdir -p build-fuzz/corpus/SavedGameParts
	QF_SEED_DIR=$(CURDIR)/build-fuzz/corpus/SavedGameParts $(FUZZ_TREE)/fuzz/fuzz_SavedGameParts
	# Rollback event seeds: a chat to everyone, a connection, preferences of 8 bytes.
	@mkdir -p build-fuzz/corpus/RollbackEvents
	printf '\365\003\000\000\001\000\000\000\377\377\377\377hello' > build-fuzz/corpus/RollbackEvents/chat
	printf '\350\003\000\000\003\000\000\000\000\000\000\000' > build-fuzz/corpus/RollbackEvents/connected
	printf '\366\003\000\000\001\000\000\000\010\000\000\000\000\000\000\000\000\000\360\077' > build-fuzz/corpus/RollbackEvents/prefs
	# The targets run side by side, JOBS at a time, each for FUZZ_SECONDS.
	$(MAKE) --no-print-directory --output-sync=target -j $(JOBS) $(addprefix fuzz-run-,$(FUZZ_TARGETS))

FUZZ_TARGETS = LoadGame DsText Ini SaveData Images CameraSave ZipArchive VectorSprite RoomTiles ZralWav ZralOgg ZralGroupFile Bytecode GamepadMapping Network RollbackState Skeletal WallpaperLink DebugPacket \
  CommandLine DebugInfo OptionsIni SavedGameParts RollbackEvents
# The game's own file is a seed of about 150 kB: a longer input bound, or
# it is cut and never loads. The tables a load fills outlive the input, so
# the per-input leak scan ran on every input and took six in seven parts of
# the time; leaks are the sanitizer test build's to find.
FUZZ_ENV_LoadGame = ASAN_OPTIONS=detect_leaks=0
FUZZ_ARGS_LoadGame = -max_len=262144 -detect_leaks=0 -dict=fuzz/LoadGame.dict
# Collected objects outlive their input, so the per-input leak scan would run
# on nearly every input; leaks are the sanitizer test build's to find.
FUZZ_ARGS_DsText = -detect_leaks=0 -dict=fuzz/DsText.dict
FUZZ_ARGS_Ini = -dict=fuzz/Ini.dict
FUZZ_ARGS_SaveData = -dict=fuzz/SaveData.dict
FUZZ_ARGS_Images = -dict=fuzz/Images.dict
FUZZ_ARGS_ZipArchive = -dict=fuzz/ZipArchive.dict
FUZZ_ARGS_ZralWav = -dict=fuzz/ZralWav.dict
FUZZ_ARGS_GamepadMapping = -dict=fuzz/GamepadMapping.dict
FUZZ_ARGS_Network = -dict=fuzz/Network.dict
FUZZ_ENV_RollbackState = ASAN_OPTIONS=detect_leaks=0
FUZZ_ARGS_RollbackState = -detect_leaks=0
FUZZ_ARGS_Skeletal = -dict=fuzz/Skeletal.dict
FUZZ_ARGS_WallpaperLink = -detect_leaks=0 -dict=fuzz/WallpaperLink.dict
FUZZ_ENV_DebugPacket = ASAN_OPTIONS=detect_leaks=0
FUZZ_ARGS_DebugPacket = -detect_leaks=0
FUZZ_ARGS_CommandLine = -dict=fuzz/CommandLine.dict
FUZZ_ARGS_OptionsIni = -dict=fuzz/OptionsIni.dict
# Structs and arrays read into the globals are the collector's to free.
FUZZ_ENV_SavedGameParts = ASAN_OPTIONS=detect_leaks=0
FUZZ_ARGS_SavedGameParts = -detect_leaks=0
# The event's parameter struct is the collector's to free.
FUZZ_ENV_RollbackEvents = ASAN_OPTIONS=detect_leaks=0
FUZZ_ARGS_RollbackEvents = -detect_leaks=0

# One target on its corpus (written by `make fuzz` first).
fuzz-run-%:
	$(FUZZ_ENV_$*) $(FUZZ_TREE)/fuzz/fuzz_$* $(FUZZ_FLAGS) $(FUZZ_ARGS_$*) build-fuzz/corpus/$*

# Every target for 15 seconds, JOBS at a time.
fuzz-short:
	$(MAKE) fuzz FUZZ_SECONDS=15

# CI (.ci/run) builds the thread-sanitizer tree from its start at idle
# priority: it takes only what the steps before its own leave idle (links,
# and tests that wait on frames, timers and sockets).
IDLE = $(shell command -v chrt >/dev/null && echo chrt --idle 0 || echo nice -n 19)
ci-prebuild: build-tsan-threads/build.ninja
	$(IDLE) cmake --build build-tsan-threads -j $(JOBS) --target tests_threads

clean:
	rm -rf build build-asan build-tsan build-tsan-threads build-bench build-fuzz
