// zip_save of 100 files of 64 KB (source loads, the archive built on a job
// worker, the archive saved) against libzip alone on the same files, read
// from and written to the same folder. The async pass and the main-thread
// worker are run back to back: no frame waits.
#include <benchmark/benchmark.h>

#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Value.h"
#include "Files/Code/Code_DataStructures.h"
#include "Files/IO/IO_Http.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Buffer/Buffer_Zip.h"
#include "Platform/JobManager.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 100;
// Each archive takes in 100 * 65,536 = 6,553,600 bytes before compression.
constexpr size_t kFileSize = 64 * 1024;

// The folder name is fixed, so the constructor first clears what an aborted run left, and two
// processes running this at once would delete each other's files.
struct Area {
    fs::path root = fs::temp_directory_path() / "qf-bench-zipsave";
    std::vector<std::string> names;
    JobManager jobs;
    Area()
    {
        fs::remove_all(root);
        fs::create_directories(root / "default");
        LoadSave_SetSaveDirectory(root.string().c_str());
        // The fixed seed gives both benchmarks the same bytes. About three pieces in four are
        // words and the rest decimal numbers, so the text compresses, but not to almost nothing.
        std::mt19937 random(7);
        const char* words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta ", "eta ", "theta "};
        for (int i = 0; i < kFiles; ++i) {
            std::string bytes;
            while (bytes.size() < kFileSize)
                bytes += random() % 4 ? words[random() % 8] : std::to_string(random());
            // The last piece may overshoot, so the text is cut back to exactly kFileSize.
            bytes.resize(kFileSize);
            names.push_back("src" + std::to_string(i) + ".txt");
            std::ofstream(root / names.back(), std::ios::binary) << bytes;
        }
        jobs.Init();
        JobManager_Install(&jobs);
    }
    ~Area()
    {
        // Shut down while still installed, and before the folder that jobs may be using is
        // removed.
        jobs.Shutdown();
        JobManager_Install(nullptr);
        fs::remove_all(root);
    }
};

// One async pass: work, completion, removal; true once an event of kind 72
// came out.
bool Pass()
{
    bool ended = false;
    for (HTTP_REQ_CONTEXT* r = HTTP_FirstRequest(); r;) {
        // Read now, because r may be deleted below.
        HTTP_REQ_CONTEXT* next = r->next;
        // Runs before the state test, so a request that finishes in this call is completed in the
        // same pass.
        if (r->perFrame)
            r->perFrame(r);
        if (r->state == HTTP_STATE_FINISHED) {
            int32_t map = -1;
            // A map index left at -1 means there is no map to destroy.
            const int32_t kind = r->process ? r->process(r, r->userData, &map) : -1;
            ended |= kind == 72;
            if (map >= 0)
                DestroyDsMap(map, true);
            HTTP_Unlink(r);
            if (r->cleanUp)
                r->cleanUp(r);
            delete r;
        }
        r = next;
    }
    return ended;
}

// The caller must call FreeValue on the result.
RValue Text(const std::string& s)
{
    RValue v;
    Value_InitString(&v, s.c_str());
    return v;
}

void BM_ZipSavePipeline(benchmark::State& state)
{
    // Built outside the timed loop, so making the source files is not measured.
    Area area;
    for (auto _ : state) {
        RValue zip = RValue::Undefined();
        F_ZipCreate(zip, nullptr, nullptr, 0, nullptr);
        for (const std::string& n : area.names) {
            RValue args[3] = {zip, Text(n), Text(n)};
            RValue r = RValue::Undefined();
            F_ZipAddFile(r, nullptr, nullptr, 3, args);
            // Only the two texts are freed; args[0] is the archive that every later call still
            // needs.
            args[1].FreeValue();
            args[2].FreeValue();
        }
        RValue args[2] = {zip, Text("out.zip")};
        RValue id = RValue::Undefined();
        F_ZipSave(id, nullptr, nullptr, 2, args);
        args[1].FreeValue();
        // The worker builds meanwhile; yielding keeps the spin from taking
        // its core on a loaded machine.
        while (!Pass()) {
            area.jobs.Update(1000000);
            std::this_thread::yield();
        }
        // Deleted only after Pass has reported the end, since the worker builds from the archive
        // until then.
        delete static_cast<ZRZipFile*>(zip.obj);
    }
    // Must be read before area's destructor removes the folder.
    state.counters["bytes"] = double(fs::file_size(area.root / "default" / "out.zip"));
}

void BM_LibzipAlone(benchmark::State& state)
{
    Area area;
    for (auto _ : state) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
        // zip_close drops the archive's reference to the source; this extra one keeps the result
        // readable until zip_source_free.
        zip_source_keep(target);
        zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
        for (const std::string& n : area.names) {
            std::ifstream in(area.root / n, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Must come from malloc: the final 1 passed to zip_source_buffer lets libzip free it.
            // The data is read only in zip_close, after bytes is gone.
            void* copy = std::malloc(bytes.size());
            std::memcpy(copy, bytes.data(), bytes.size());
            const zip_int64_t index = zip_file_add(archive, n.c_str(), zip_source_buffer(archive, copy, bytes.size(), 1), 0);
            zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
        }
        // Compression happens here, not in the loop above.
        zip_close(archive);
        zip_stat_t st;
        zip_source_stat(target, &st);
        std::string out(st.size, '\0');
        zip_source_open(target);
        zip_source_read(target, out.data(), st.size);
        zip_source_close(target);
        zip_source_free(target);
        zip_error_fini(&error);
        std::ofstream(area.root / "default" / "plain.zip", std::ios::binary) << out;
    }
}

}  // namespace

// Wall time is used because the main thread's CPU time would miss the work done on the job worker.
BENCHMARK(BM_ZipSavePipeline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibzipAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
