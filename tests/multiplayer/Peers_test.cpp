// Determinism of the rollback game through the rollback log's frame lines
// ("=== Saved frame info" and "=== Loading frame info", time prefixes cut):
// two sessions in one process save the same frames although every instance
// of the second has a new id; and two processes (this test binary started
// twice, headless, each in its own scratch folder) playing back one recorded
// input file log the same lines in the same order. Nothing goes over a
// network.
#include "RollbackGame.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Files/Input/Input_Record.h"
#include "Files/Input/Input_State.h"
#include "Files/Option/Option_CommandLine.h"
#include "Files/Option/Option_Main.h"
#include "multiplayer_lib/Rollback_Log.h"

extern char** environ;

namespace rollbackgame {
namespace {

constexpr int kFrames = 40;
constexpr const char* kPeerVariable = "QF_ROLLBACK_PEER";

// The frame lines of a log, without their "seconds.millis : " prefixes.
std::vector<std::string> FrameLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("=== ");
        if (at != std::string::npos && (line.find("Saved frame info") != std::string::npos ||
                                        line.find("Loading frame info") != std::string::npos))
            lines.push_back(line.substr(at));
    }
    return lines;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The game both checks play: an input, a mock map for player 1, no random
// input, a two-player sync test.
void StartGame(const CObject* player)
{
    RValue mock = RValue::Undefined();
    Value_MakeStruct(&mock)->SetRealByName("fire", 88, 7);  // X fires for player 1
    Call("rollback_define_mock_input", {RValue::Real(1), mock});
    Call("rollback_use_random_input", {RValue::Bool(false)});
    Call("rollback_define_player", {RValue::Real(player->m_index)});
    Call("rollback_create_game", {RValue::Real(2)});
}

struct RollbackSessions : RollbackGame {};

TEST_F(RollbackSessions, TwoSessionsInOneProcessSaveTheSameFrames)
{
    setenv("ggpo_log", "1", 1);
    unsetenv("ggpo_log_file");
    Rollback_LogResetForTest();
    DefineInput();
    auto session = [&] {
        testing::internal::CaptureStdout();
        StartGame(m_player);
        RunFrames(60);
        return FrameLines(testing::internal::GetCapturedStdout());
    };
    const std::vector<std::string> first = session();
    std::vector<int32_t> firstIds;
    for (CInstance* p : InstancesOf(m_player))
        firstIds.push_back(p->i_id);
    Call("rollback_leave_game", {});
    Frame();
    Run_RoomSwitch(1);
    Run_RoomSwitch(0);
    const std::vector<std::string> second = session();
    unsetenv("ggpo_log");
    Rollback_LogResetForTest();

    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    ASSERT_GE(first.size(), 100u);
    EXPECT_EQ(first, second);
    for (CInstance* p : InstancesOf(m_player))
        for (int32_t id : firstIds)
            EXPECT_NE(p->i_id, id);
    EXPECT_FALSE(InstancesOf(m_bullet).empty()) << "the game made bullets";
}

// One peer: the child side of the two-process check (skipped unless started
// by it). The recorded input comes in through "-playback".
struct RollbackPeer : RollbackGame {};

TEST_F(RollbackPeer, PlaysTheRecording)
{
    const char* input = getenv(kPeerVariable);
    if (!input)
        GTEST_SKIP() << "started by RollbackPeers only";
    Runner_ParseCommandLine((std::string("peer -playback ") + input).c_str());
    ASSERT_TRUE(g_PlaybackInput);
    Input_RecordFile_Open();
    DefineInput();
    StartGame(m_player);
    RunFrames(kFrames);
    Input_RecordFile_Close();
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

struct Peer {
    std::string dir;
    pid_t pid = -1;
};

Peer StartPeer(const std::string& dir, const std::string& input)
{
    Peer peer{dir};
    std::vector<std::string> env = {"ggpo_log=1", "ggpo_log_file=1", "QF_GRAPHICS=null", "QF_AUDIO=null",
                                    std::string(kPeerVariable) + "=" + input};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("ggpo_", 0) != 0 && v.rfind("QF_", 0) != 0 && v.rfind("ASAN_OPTIONS=", 0) != 0)
            env.push_back(v);
    }
    // The peer's leaks are this binary's in-process tests' business; its
    // status must say only whether it played.
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=RollbackPeer.PlaysTheRecording"};
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&peer.pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) != 0)
        peer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return peer;
}

// Arrow keys held in runs and Z tapped now and then, one record a frame.
void WriteRecording(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> record(IO_FRAME_RECORD_SIZE);
    const int32_t keys[] = {39, 40, 37, 38};
    for (int f = 0; f < kFrames + 10; ++f) {
        std::memset(g_IOInput.keyDown, 0, sizeof g_IOInput.keyDown);
        std::memset(g_IOInput.keyPressed, 0, sizeof g_IOInput.keyPressed);
        Input_SetKeyDown(keys[(f / 6) % 4], 1);
        if (f % 9 == 4)
            Input_SetKey(90, 1, 1, g_IOInput.keyReleased[90]);
        Input_WriteFrameRecord(record.data());
        out.write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    }
    std::memset(g_IOInput.keyDown, 0, sizeof g_IOInput.keyDown);
    std::memset(g_IOInput.keyPressed, 0, sizeof g_IOInput.keyPressed);
}

TEST(RollbackPeers, TwoProcessesLogTheSameFrames)
{
    if (getenv(kPeerVariable))
        GTEST_SKIP() << "a peer starts no peers";
    char pattern[] = "/tmp/qf_rollback_peers_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string input = root + "/input.rec";
    WriteRecording(input);
    std::vector<Peer> peers;
    for (const char* name : {"/a", "/b"}) {
        std::filesystem::create_directory(root + name);
        peers.push_back(StartPeer(root + name, input));
        ASSERT_GT(peers.back().pid, 0);
    }
    std::vector<std::vector<std::string>> logs;
    for (const Peer& peer : peers) {
        int status = 0;
        ASSERT_EQ(waitpid(peer.pid, &status, 0), peer.pid);
        const std::string err = ReadAll(peer.dir + "/stderr.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(peer.dir + "/stdout.txt") << err;
        EXPECT_EQ(err.find("does not match"), std::string::npos) << err;
        std::string log;
        for (const auto& entry : std::filesystem::directory_iterator(peer.dir))
            if (entry.path().filename().string().rfind("log-", 0) == 0)
                log = ReadAll(entry.path().string());
        logs.push_back(FrameLines(log));
    }
    std::filesystem::remove_all(root);
    ASSERT_EQ(logs.size(), 2u);
    ASSERT_GE(logs[0].size(), size_t(kFrames));
    bool loads = false;
    for (const std::string& line : logs[0])
        loads |= line.rfind("=== Loading frame info", 0) == 0;
    EXPECT_TRUE(loads) << "the sync test restored frames";
    EXPECT_EQ(logs[0], logs[1]);
}

}  // namespace
}  // namespace rollbackgame
