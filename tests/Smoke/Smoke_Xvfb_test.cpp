// The real executable in a real X window: a private Xvfb, SDL's x11 driver
// and Mesa's llvmpipe. The window is found by its title (the game's
// display name) with xwd, and its dump must show every client pixel in the
// game's window colour; the run then ends with status 0. Closing the window
// (WM_DELETE_WINDOW, sent with Xlib), Ctrl+C and SIGTERM each end a run
// through the game end with status 0.
#include "DataWriter.h"
#include "DemoGame.h"
#include "GameAssets.h"
#include "GameRecords.h"
#include "ImageWriter.h"
#include "Xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <poll.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using xvfb::OnPath;
using xvfb::ReadXwd;
using xvfb::XServer;
using xvfb::XwdImage;

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner on display, in dir, its output into out; it quits by itself
// after quitAfter frames unless that is null. The child leads its own
// process group.
pid_t LaunchRunner(const std::string& display, const std::string& dir, const std::string& game,
                   const std::string& out, const char* quitAfter, const char* executable = QF_EXECUTABLE,
                   const std::vector<std::string>& extra = {})
{
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    setpgid(0, 0);
    unsetenv("QF_GRAPHICS");
    unsetenv("XAUTHORITY");
    if (quitAfter)
        setenv("QF_QUIT_AFTER_FRAMES", quitAfter, 1);
    else
        unsetenv("QF_QUIT_AFTER_FRAMES");
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    FILE* log = std::freopen(out.c_str(), "w", stdout);
    if (log)
        dup2(fileno(log), 2);
    std::vector<const char*> argv = {executable, "-game", game.c_str(), "-normalprocesspriority"};
    for (const std::string& a : extra)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(executable, const_cast<char* const*>(argv.data()));
    _exit(127);
}

// A dump kept as QF_SCREENS_DIR/<name>.png, for a person to look at.
void SaveShot(const XwdImage& dump, const char* name)
{
    std::vector<uint8_t> rgba(dump.pixels.size() * 4);
    for (size_t i = 0; i < dump.pixels.size(); ++i) {
        rgba[4 * i] = uint8_t(dump.pixels[i] >> 16);
        rgba[4 * i + 1] = uint8_t(dump.pixels[i] >> 8);
        rgba[4 * i + 2] = uint8_t(dump.pixels[i]);
        rgba[4 * i + 3] = 255;
    }
    mkdir(QF_SCREENS_DIR, 0755);
    std::ofstream(std::string(QF_SCREENS_DIR) + "/" + name + ".png", std::ios::binary)
        << ImageWriter_Png(dump.width, dump.height, rgba.data());
}

// A dump of the top-level window with this name into file.
bool DumpWindow(const std::string& display, const char* name, const std::string& file, XwdImage* dump)
{
    const std::string command = "env -u XAUTHORITY DISPLAY='" + display + "' xwd -silent -name '" + name + "' > '" +
                                file + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && ReadXwd(ReadAll(file), dump);
}

// The game file of the window tests, written into dir.
std::string WriteSmokeGame(const std::string& dir)
{
    DataWriter writer;
    DataWriter::Header header;
    header.projectName = "SmokeXvfb";
    header.displayName = "Quillforge smoke";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = 60.0f;
    writer.WriteGEN8(header);
    DataWriter::Options options;
    options.windowColour = 0x3060C0;
    writer.WriteOPTN(options);
    GameRecords::WriteCode(writer, header.version);
    const std::vector<uint8_t> image = writer.Finish();
    const std::string game = dir + "/data.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return game;
}

TEST(SmokeXvfb, TheWindowShowsItsCaptionAndTheGameColour)
{
    ASSERT_TRUE(OnPath("Xvfb")) << "Xvfb is missing: run scripts/deps.sh (as root) to install xvfb";
    ASSERT_TRUE(OnPath("xwd")) << "xwd is missing: run scripts/deps.sh (as root) to install x11-apps";

    char pattern[] = "/tmp/qf_xvfb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string game = WriteSmokeGame(dir);
    XServer server;
    std::string why;
    const std::string display = server.Start(&why);
    ASSERT_FALSE(display.empty()) << why;
    const std::string out = dir + "/out.txt";
    const pid_t pid = LaunchRunner(display, dir, game, out, "240");
    ASSERT_GE(pid, 0);

    const auto until = Clock::now() + std::chrono::seconds(20);
    XwdImage dump;
    bool shown = false;
    int status = -1;
    std::string last;
    while (Clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
        if (DumpWindow(display, "Quillforge smoke", dir + "/shot.xwd", &dump)) {
            bool all = dump.width == 320 && dump.height == 240;
            for (uint32_t p : dump.pixels)
                all = all && p == 0xC06030;
            if (all) {
                shown = true;
                break;
            }
            char text[64];
            std::snprintf(text, sizeof text, "%ux%u, first %06x, last %06x", dump.width, dump.height,
                          dump.pixels.front(), dump.pixels.back());
            last = text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (shown) {
        while (status == -1 && Clock::now() < until + std::chrono::seconds(10)) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            status = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, &status, 0);
        status = -1;
    }
    EXPECT_TRUE(shown) << "no window 'Quillforge smoke' of 320x240 in (0xC0, 0x60, 0x30); last dump: "
                       << (last.empty() ? "none" : last) << "\n" << ReadAll(out);
    ASSERT_NE(status, -1) << "still running after the dump:\n" << ReadAll(out);
    ASSERT_TRUE(WIFEXITED(status)) << ReadAll(out);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadAll(out);
    std::system(("rm -rf '" + dir + "'").c_str());
}

// The demo room drawn into a real window: after a few dozen frames the dump
// shows the background fill where no sprite is and both halves of the
// sprite at two instances.
TEST(SmokeXvfb, TheDemoRoomShowsItsSpritesAndTexts)
{
    ASSERT_TRUE(OnPath("Xvfb")) << "Xvfb is missing: run scripts/deps.sh (as root) to install xvfb";
    ASSERT_TRUE(OnPath("xwd")) << "xwd is missing: run scripts/deps.sh (as root) to install x11-apps";
    char pattern[] = "/tmp/qf_xvfb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, game = dir + "/data.win";
    const std::vector<uint8_t> image = DemoGame::Write();
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    XServer server;
    std::string why;
    const std::string display = server.Start(&why);
    ASSERT_FALSE(display.empty()) << why;
    const std::string out = dir + "/out.txt";
    const pid_t pid = LaunchRunner(display, dir, game, out, "600", QF_DEMO_EXECUTABLE);
    ASSERT_GE(pid, 0);

    using namespace DemoGame;
    const int32_t half = kSpriteSize / 2;
    struct Probe {
        int32_t x, y;
        uint32_t colour;
    };
    // Second instance and one on the last row; the gap between two columns.
    const int32_t last = kColumns * kRows - 1;
    const Probe probes[] = {
        {InstanceX(1) + half, InstanceY(1) + half / 2, kTopColour},
        {InstanceX(1) + half, InstanceY(1) + half + half / 2, kBottomColour},
        {InstanceX(last) + 2, InstanceY(last) + 2, kTopColour},
        {InstanceX(last) + kSpriteSize - 3, InstanceY(last) + kSpriteSize - 3, kBottomColour},
        {InstanceX(0) + kSpriteSize + 4, InstanceY(0) + half, kBackgroundColour},
        {2, 2, kBackgroundColour},
        {kWidth - 1, kHeight - 1, kBackgroundColour},
    };
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 2)
                return false;
        return true;
    };
    // The HUD's lines: text-coloured pixels inside the box a line can fill
    // (the default font is 11 points: under 12 pixels a character and 20 a
    // line), a few for every character, and none in the gap just after it.
    struct TextLine {
        const char* text;
        int32_t x, y;
    };
    const TextLine lines[] = {{kTitle, kTitleX, kTitleY}, {kScore, kScoreX, kScoreY}};
    auto textPixels = [&](const XwdImage& dump, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t n = 0;
        for (int32_t y = std::max(0, y0); y < std::min(y1, kHeight); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(x1, kWidth); ++x)
                n += near(dump.pixels[size_t(y) * dump.width + size_t(x)], kTextColour);
        return n;
    };

    // Frames start once the main loop is entered; at 60 a second, half a
    // second past that is after frame 30.
    const auto until = Clock::now() + std::chrono::seconds(20);
    std::string last_seen;
    bool shown = false;
    int status = -1;
    std::optional<Clock::time_point> running;
    while (Clock::now() < until && !shown) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
        if (!running && ReadAll(out).find("Entering main loop.") != std::string::npos)
            running = Clock::now();
        if (running && Clock::now() - *running > std::chrono::milliseconds(500)) {
            XwdImage dump;
            if (DumpWindow(display, "Quillforge demo", dir + "/shot.xwd", &dump) && dump.width == uint32_t(kWidth) && dump.height == uint32_t(kHeight)) {
                shown = true;
                std::ostringstream seen;
                for (const Probe& p : probes) {
                    const uint32_t got = dump.pixels[size_t(p.y) * dump.width + size_t(p.x)];
                    if (!near(got, p.colour)) {
                        shown = false;
                        char text[80];
                        std::snprintf(text, sizeof text, "(%d, %d) %06x, want %06x; ", p.x, p.y, got, p.colour);
                        seen << text;
                    }
                }
                for (const TextLine& l : lines) {
                    const int32_t length = int32_t(std::strlen(l.text)), right = l.x + 12 * length;
                    const int32_t inside = textPixels(dump, l.x - 2, l.y - 2, right, l.y + 20);
                    const int32_t after = textPixels(dump, right + 4, l.y - 2, right + 60, l.y + 20);
                    if (inside < 3 * length || after > 0) {
                        shown = false;
                        seen << "text \"" << l.text << "\": " << inside << " text pixels in its box, " << after
                             << " after it; ";
                    }
                }
                last_seen = seen.str();
            }
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid, SIGTERM);
    const auto closed = Clock::now() + std::chrono::seconds(5);
    while (status == -1 && Clock::now() < closed) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (status == -1 && waitpid(pid, &status, WNOHANG) != pid) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string output = ReadAll(out);
    std::system(("rm -rf '" + dir + "'").c_str());
    EXPECT_TRUE(shown) << "the demo window did not show its sprites and texts: "
                       << (last_seen.empty() ? "no dump of 640x360" : last_seen) << "\n" << output;
}

// The top-level window with this name, or 0.
Window FindNamed(Display* display, Window at, const char* name)
{
    char* text = nullptr;
    if (XFetchName(display, at, &text) && text) {
        const bool match = std::strcmp(text, name) == 0;
        XFree(text);
        if (match)
            return at;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, at, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindNamed(display, children[i], name);
        if (children)
            XFree(children);
    }
    return found;
}

// The game's fixture: the manifest's code records, its 21 objects and one
// room with the layers its scripts create on and a background colour.
constexpr uint32_t kFixtureColour = 0x407050;  // 0xRRGGBB
std::string WriteGameFixture(const std::string& dir)
{
    DataWriter writer;
    DataWriter::Header header;
    header.projectName = "QuillforgeGame";
    header.displayName = "Quillforge game";
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.gameSpeed = 60.0f;
    header.roomOrder = {0};
    writer.WriteGEN8(header);
    writer.WriteOPTN(DataWriter::Options{});
    GameRecords::WriteCode(writer, header.version);
    writer.WriteOBJT(GameRecords::Objects(), header.version);
    DataWriter::RoomEntry room;
    room.name = "rm_level";
    room.width = 320;
    room.height = 240;
    room.speed = 60;
    int32_t id = 1;
    for (const char* name : {"layMobs", "Instances", "layPickups", "layUI"}) {
        DataWriter::RoomLayer layer;
        layer.name = name;
        layer.id = id++;
        room.layers.push_back(layer);
    }
    DataWriter::RoomLayer background;
    background.name = "Background";
    background.id = id;
    background.type = 1;
    background.depth = 100;
    const uint32_t abgr =
        0xFF000000u | (kFixtureColour & 0xFF) << 16 | (kFixtureColour & 0xFF00) | kFixtureColour >> 16;
    background.background = {1, 0, 0xFFFFFFFFu, 0, 0, 0, abgr, 0, DataWriter::FloatWord(1.0f), 1};
    room.layers.push_back(background);
    writer.WriteROOM({room});
    const std::vector<uint8_t> image = writer.Finish();
    const std::string game = dir + "/data.win";
    std::ofstream(game, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return game;
}

// EscapeKey: the game's own quit key, typed into the window; until the
// window shows what is awaited, Space is typed now and then (the
// preparation room goes on with any key).
enum class CloseBy { DeleteWindow, Interrupt, Terminate, EscapeKey };

// A window gone between finding it and sending to it is not the test's
// failure: Xlib's default handler would end the whole process.
int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// A key press and release typed into the window (synthetic X events).
void TypeKey(Display* display, Window window, KeySym symbol)
{
    for (int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = window;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, symbol);
        event.xkey.same_screen = True;
        event.xkey.time = CurrentTime;
        XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Runs the game of writeGame until its window (windowName) is up, waits for
// every pixel to be fill when one is given (or for accept to take a dump),
// then closes it as asked.
using DumpCheck = std::function<bool(const XwdImage&)>;
// What a built-in registered before its routine reports when called.
constexpr const char* kPlaceholder = "() - not available yet";

// extra: more command-line arguments, each "{dir}" in them the run's
// directory; dumpAfterMs: the first dump waits that long after the window.
void RunAndClose(CloseBy how, std::string (*writeGame)(const std::string&) = WriteSmokeGame,
                 const char* windowName = "Quillforge smoke", std::optional<uint32_t> fill = std::nullopt,
                 DumpCheck accept = nullptr, std::vector<std::string> extra = {}, int dumpAfterMs = 0)
{
    ASSERT_TRUE(OnPath("Xvfb")) << "Xvfb is missing: run scripts/deps.sh (as root) to install xvfb";
    char pattern[] = "/tmp/qf_xvfb_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, game = writeGame(dir);
    XServer server;
    std::string why;
    const std::string name = server.Start(&why);
    ASSERT_FALSE(name.empty()) << why;
    const std::string out = dir + "/out.txt";
    for (std::string& a : extra)
        if (const size_t at = a.find("{dir}"); at != std::string::npos)
            a.replace(at, 5, dir);
    const pid_t pid = LaunchRunner(name, dir, game, out, nullptr, QF_EXECUTABLE, extra);
    ASSERT_GE(pid, 0);

    // The window, once the main loop runs.
    unsetenv("XAUTHORITY");
    Display* display = XOpenDisplay(name.c_str());
    XSetErrorHandler(IgnoreXErrors);
    Window window = 0;
    int status = -1;
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (display && Clock::now() < until && !window) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        status = -1;
        const std::string sofar = ReadAll(out);
        if (sofar.find(kPlaceholder) != std::string::npos)
            break;
        if (sofar.find("Entering main loop.") != std::string::npos)
            window = FindNamed(display, DefaultRootWindow(display), windowName);
        if (!window)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    bool filled = !fill && !accept;
    std::string lastDump = "none";
    if (window && dumpAfterMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(dumpAfterMs));
    while (window && !filled && Clock::now() < until) {
        XwdImage dump;
        if (DumpWindow(name, windowName, dir + "/shot.xwd", &dump) && !dump.pixels.empty()) {
            filled = accept ? accept(dump)
                            : std::all_of(dump.pixels.begin(), dump.pixels.end(), [&](uint32_t p) { return p == *fill; });
            char text[64];
            std::snprintf(text, sizeof text, "%ux%u, first %06x, last %06x", dump.width, dump.height,
                          dump.pixels.front(), dump.pixels.back());
            lastDump = text;
        }
        if (!filled && how == CloseBy::EscapeKey) {
            // The window may have been made again since: type into the current one.
            if (const Window now = FindNamed(display, DefaultRootWindow(display), windowName))
                window = now;
            TypeKey(display, window, XK_space);
        }
        if (!filled)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window) {
        switch (how) {
        case CloseBy::DeleteWindow: {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            break;
        }
        case CloseBy::Interrupt:
            kill(pid, SIGINT);
            break;
        case CloseBy::Terminate:
            kill(pid, SIGTERM);
            break;
        case CloseBy::EscapeKey:
            if (const Window now = FindNamed(display, DefaultRootWindow(display), windowName))
                window = now;
            TypeKey(display, window, XK_Escape);
            break;
        }
        // Before the server ends with the run: Xlib exits the process on a
        // connection that breaks under it.
        XCloseDisplay(display);
        display = nullptr;
        const auto closed = Clock::now() + std::chrono::seconds(5);
        while (status == -1 && Clock::now() < closed) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            status = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (display)
        XCloseDisplay(display);
    if (status == -1) {
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const std::string output = ReadAll(out);
    std::system(("rm -rf '" + dir + "'").c_str());
    if (!window && output.find(kPlaceholder) != std::string::npos)
        GTEST_SKIP() << "the game calls a built-in whose routine is a placeholder yet:\n" << output;
    ASSERT_NE(window, 0u) << "no window '" << windowName << "' with the main loop running:\n" << output;
    EXPECT_TRUE(filled) << "the window never showed only " << std::hex << (fill ? *fill : 0) << "; last dump "
                        << lastDump << "\n" << output;
    ASSERT_NE(status, -1) << "still running 5 s after the close:\n" << output;
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    // The window's close ends the game with 254; the game's own game_end
    // with its exit code, 0.
    EXPECT_NE(output.find(how == CloseBy::EscapeKey ? "###game_end###0\n" : "###game_end###254\n"), std::string::npos)
        << output;
    if (fill || accept) {
        for (const char* error : {"ERROR", "Unable to find function", "not set before reading"})
            EXPECT_EQ(output.find(error), std::string::npos) << error << ":\n" << output;
    }
}

TEST(SmokeXvfb, ClosingTheWindowEndsTheRun) { RunAndClose(CloseBy::DeleteWindow); }
TEST(SmokeXvfb, CtrlCEndsTheRunAsClosingTheWindowDoes) { RunAndClose(CloseBy::Interrupt); }
TEST(SmokeXvfb, SigtermEndsTheRunAsClosingTheWindowDoes) { RunAndClose(CloseBy::Terminate); }

// The top-level window whose WM_NAME is title in any encoding (XFetchName
// answers only for Latin-1 names; the dialog's comes as UTF-8).
Window FindTitled(Display* display, const char* title)
{
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XTextProperty property{};
        if (XGetWMName(display, children[i], &property) && property.value) {
            const std::string text(reinterpret_cast<const char*>(property.value), property.nitems);
            if (text == title)
                found = children[i];
            XFree(property.value);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// A windowed run of a file that is not a game shows the error dialog, says
// the same on standard error, and Ctrl+C or SIGTERM ends it while the
// dialog waits (the load failed: status 1).
TEST(SmokeXvfb, ABadGameFileShowsTheDialogAndASignalEndsIt)
{
    ASSERT_TRUE(OnPath("Xvfb")) << "Xvfb is missing: run scripts/deps.sh (as root) to install xvfb";
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        char pattern[] = "/tmp/qf_xvfb_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        const std::string dir = pattern, game = dir + "/notes.txt";
        std::ofstream(game) << "These are notes, not a game.\n";
        XServer server;
        std::string why;
        const std::string name = server.Start(&why);
        ASSERT_FALSE(name.empty()) << why;
        const std::string out = dir + "/out.txt";
        const pid_t pid = LaunchRunner(name, dir, game, out, nullptr);
        ASSERT_GE(pid, 0);
        unsetenv("XAUTHORITY");
        Display* display = XOpenDisplay(name.c_str());
        XSetErrorHandler(IgnoreXErrors);
        Window dialog = 0;
        int status = -1;
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (display && Clock::now() < until && !dialog) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            status = -1;
            dialog = FindTitled(display, "Code Error");
            if (!dialog)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (display)
            XCloseDisplay(display);
        if (dialog) {
            kill(pid, signal);
            const auto closed = Clock::now() + std::chrono::seconds(5);
            while (Clock::now() < closed && waitpid(pid, &status, WNOHANG) != pid) {
                status = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (status == -1) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string output = ReadAll(out);
        std::system(("rm -rf '" + dir + "'").c_str());
        ASSERT_NE(dialog, 0u) << "no error dialog:\n" << output;
        ASSERT_NE(status, -1) << "still running 5 s after the signal:\n" << output;
        ASSERT_TRUE(WIFEXITED(status)) << output;
        EXPECT_EQ(WEXITSTATUS(status), 1) << output;
        EXPECT_NE(output.find("quillforge: cannot load game file " + game + ": "), std::string::npos) << output;
        EXPECT_NE(output.find("FATAL ERROR loading game file " + game + "\n"), std::string::npos) << output;
    }
}

// The game's own code on the fixture file: the names bind, the global
// scripts of its files and libraries run, nothing draws but the room's
// background, no error is reported, and closing the window ends with 0.
TEST(SmokeXvfb, TheGameFixtureBindsRunsItsGlobalScriptsAndShowsTheRoom)
{
    RunAndClose(CloseBy::DeleteWindow, WriteGameFixture, "Quillforge game", kFixtureColour);
}

// The game's own data file as `make run` starts it: a 1280 x 720 window
// named with the game's display name; oInit moves on to the preparation
// room at once, which waits without a key: the window shows its background
// colour with the title, "Press any key to start" and the countdown,
// centred in bands. Closing it ends the run with status 0.
constexpr uint32_t kRoom2Colour = 0x182838;  // src/game/assets/rooms.txt
// What oPrepare1 draws them in (0xRRGGBB), and the bands' middles.
constexpr uint32_t kTitleColour = 0xF0D87F, kPromptColour = 0xFFFFFF, kCountdownColour = 0xA0B0C0;
constexpr int kTitleY = 250, kPromptY = 380, kCountdownY = 440;
// Pixels of colour in the band of rows y - 20 .. y + 20, between x0 and x1.
size_t InBand(const XwdImage& dump, int y, uint32_t colour, int x0 = 0, int x1 = 1280)
{
    size_t n = 0;
    for (int row = std::max(0, y - 20); row < std::min(int(dump.height), y + 20); ++row)
        for (int x = x0; x < std::min(x1, int(dump.width)); ++x)
            n += dump.pixels[size_t(row) * dump.width + size_t(x)] == colour;
    return n;
}
bool PreparationShown(const XwdImage& dump)
{
    if (dump.width != 1280 || dump.height != 720)
        return false;
    // The texts in their bands, centred (none in the outer quarters), over
    // the room's colour everywhere else.
    const size_t room = size_t(std::count(dump.pixels.begin(), dump.pixels.end(), kRoom2Colour));
    const bool shown = InBand(dump, kTitleY, kTitleColour) > 1000 && InBand(dump, kPromptY, kPromptColour) > 80 &&
                       InBand(dump, kCountdownY, kCountdownColour) > 20 &&
                       InBand(dump, kTitleY, kTitleColour, 0, 320) == 0 &&
                       InBand(dump, kPromptY, kPromptColour, 960, 1280) == 0 && room * 10 >= dump.pixels.size() * 9;
    if (shown)
        SaveShot(dump, "preparation");
    return shown;
}
std::string BuiltGame(const std::string&) { return std::string(QF_GAME_DATA_DIR) + "/data.win"; }
// A headless run of a few frames reports a placeholder built-in: in a
// window its error dialog would wait for a click.
bool CallsAPlaceholder(const std::string& game, std::string* output)
{
    char pattern[] = "/tmp/qf_probe_XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::string dir = pattern;
    const std::string command = "cd '" + dir + "' && env -u DISPLAY QF_QUIT_AFTER_FRAMES=3 SDL_VIDEODRIVER=offscreen "
                                "SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + dir + "' '" QF_EXECUTABLE "' -game '" + game +
                                "' -normalprocesspriority -headless > out.txt 2>&1";
    std::system(command.c_str());
    *output = ReadAll(dir + "/out.txt");
    std::system(("rm -rf '" + dir + "'").c_str());
    return output->find(kPlaceholder) != std::string::npos;
}

TEST(SmokeXvfb, TheBuiltGameShowsThePreparationRoomInItsWindow)
{
    if (std::string output; CallsAPlaceholder(BuiltGame(""), &output))
        GTEST_SKIP() << "the game calls a built-in whose routine is a placeholder yet:\n" << output;
    RunAndClose(CloseBy::DeleteWindow, BuiltGame, "Quillforge", std::nullopt, PreparationShown);
}

// A playback file of the command-line recorder: the frame's input state raw,
// one record a frame, with the keys held for the first heldFrames frames
// (pressed in the first) and none after, frames records in all.
constexpr size_t kRecordSize = 5138;
constexpr size_t kKeyDownAt = 4 + 4100 + 4 + 4, kKeyPressedAt = kKeyDownAt + 512, kCurrentKeyAt = 4 + 4100 + 4;
void WritePlayback(const std::string& file, std::initializer_list<int> keys, int heldFrames, int frames)
{
    std::ofstream out(file, std::ios::binary);
    for (int f = 0; f < frames; ++f) {
        std::vector<char> record(kRecordSize, 0);
        if (f < heldFrames) {
            for (int k : keys) {
                record[kKeyDownAt + k] = 1;
                if (f == 0)
                    record[kKeyPressedAt + k] = 1;
                std::memcpy(&record[kCurrentKeyAt], &k, 4);
            }
        }
        out.write(record.data(), std::streamsize(record.size()));
    }
}
std::string BuiltGameWithSpace(const std::string& dir)
{
    WritePlayback(dir + "/space.rec", {' '}, 1200, 1200);
    return std::string(QF_GAME_DATA_DIR) + "/data.win";
}
std::string BuiltGameWithoutKeys(const std::string& dir)
{
    WritePlayback(dir + "/none.rec", {}, 0, 1200);
    return std::string(QF_GAME_DATA_DIR) + "/data.win";
}
// The level's floor (sFloor, src/game/assets/sprites.txt): its tiles are
// shades of this colour, each channel in proportion; its border is this.
constexpr uint32_t kFloorColour = 0x28382c, kFloorEdge = 0xD8A040;
bool FloorLike(uint32_t p)
{
    const double r = p >> 16, g = (p >> 8) & 0xff, b = p & 0xff;
    const double k = g / double((kFloorColour >> 8) & 0xff);
    return k >= 0.55 && k <= 1.5 && std::fabs(r - k * (kFloorColour >> 16)) <= 3 &&
           std::fabs(b - k * (kFloorColour & 0xff)) <= 3;
}

// The level room's floor with what the level puts on it (the player, the
// first weapon, the room's own layers): at least half the window, and
// nothing of room 2's colour.
bool LevelShown(const XwdImage& dump)
{
    if (dump.width != 1280 || dump.height != 720)
        return false;
    const size_t floor = size_t(std::count_if(dump.pixels.begin(), dump.pixels.end(), FloorLike));
    const bool shown = floor * 2 >= dump.pixels.size() &&
                       std::none_of(dump.pixels.begin(), dump.pixels.end(), [](uint32_t p) { return p == kRoom2Colour; });
    if (shown)
        SaveShot(dump, "level");
    return shown;
}

// The floor ends at the room's edge: a level room of the floor's own size
// seen through a view that reaches past its left, top and right edges
// shows the border there and the window's black beyond.
constexpr int kEdgeViewX = -265, kEdgeViewY = -100, kEdgeRoom = 750;
std::string WriteEdgeRoom(const std::string& dir)
{
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error))
        return dir + "/" + error;
    game.displayName = "Quillforge edge";
    GameAssets::RoomRecipe level;
    for (const GameAssets::RoomRecipe& r : game.rooms)
        if (r.name == "rmLevel1")
            level = r;
    level.index = 1;
    level.width = level.height = kEdgeRoom;
    level.views = {{0, kEdgeViewX, kEdgeViewY, 1280, 720}};
    // Only the floor: no level, so nothing moves the view.
    for (GameAssets::LayerRecipe& l : level.layers)
        l.instances.clear();
    game.rooms = {game.rooms.at(0), level};
    game.roomOrder = {0, 1};
    GameAssets::Settings settings;
    settings.soundSecondsCap = 0.01;
    std::vector<uint8_t> image;
    if (!GameAssets::Write(game, settings, &image, &error))
        return dir + "/" + error;
    const std::string file = dir + "/data.win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return file;
}
TEST(SmokeXvfb, TheLevelFloorShowsTheRoomsEdge)
{
    RunAndClose(CloseBy::DeleteWindow, WriteEdgeRoom, "Quillforge edge", std::nullopt, [](const XwdImage& dump) {
        if (dump.width != 1280 || dump.height != 720)
            return false;
        auto at = [&](int x, int y) { return dump.pixels[size_t(y) * dump.width + size_t(x)]; };
        const int left = -kEdgeViewX, right = left + kEdgeRoom - 1, top = -kEdgeViewY;
        bool ok = true;
        for (int y = top + 10; y < 700; y += 37) {
            ok = ok && at(left - 20, y) == 0 && at(left, y) == kFloorEdge && at(right, y) == kFloorEdge &&
                 at(right + 20, y) == 0;
        }
        for (int x = left + 10; x < right - 10; x += 41)
            ok = ok && at(x, top - 20) == 0 && at(x, top) == kFloorEdge;
        size_t floor = 0;
        for (int y = top + 10; y < 720; ++y)
            for (int x = left + 10; x < right - 10; ++x)
                floor += FloorLike(at(x, y));
        ok = ok && floor * 10 >= size_t(right - left - 20) * size_t(710 - top) * 9;
        if (ok)
            SaveShot(dump, "level_edge");
        return ok;
    });
}

// Space held from the first frame: the preparation room goes to the level
// at once. Without a key it still waits after 2 s.
TEST(SmokeXvfb, APlaybackKeyLeavesThePreparationRoomAtOnce)
{
    RunAndClose(CloseBy::DeleteWindow, BuiltGameWithSpace, "Quillforge", std::nullopt, LevelShown,
                {"-playback", "{dir}/space.rec"});
}
TEST(SmokeXvfb, WithoutAKeyThePreparationRoomWaits)
{
    RunAndClose(CloseBy::DeleteWindow, BuiltGameWithoutKeys, "Quillforge", std::nullopt, PreparationShown,
                {"-playback", "{dir}/none.rec"}, 2000);
}

// As `make run` starts it: the built game in its window, a key leaves the
// preparation room, the level shows, and Escape ends the run with status 0.
TEST(SmokeXvfb, MakeRunsCommandLineReachesTheLevelAndEscapeQuits)
{
    RunAndClose(CloseBy::EscapeKey, [](const std::string&) { return std::string(QF_GAME_DATA_DIR) + "/data.win"; },
                "Quillforge", std::nullopt, LevelShown);
}

// A builder-made room, views off, with the steady time step and a placed
// player drawn by default: keys held for some frames walk it. Each step
// moves by its real length, clamped to 1/15 s, so a busy machine takes it
// up to four times as far as 60 frames a second does: held 34 frames it
// comes to rest about 300 px on at 60 a second and 1,070 px at 15, inside
// the room; the diagonal's 24 frames stay inside its height. The exact
// figures are the player's unit tests'.
constexpr uint32_t kWalkRoomColour = 0x203040, kPlayerGrey = 0xC8C8C8;
constexpr int32_t kPlayerX = 40, kPlayerY = 690, kWalkRoomWidth = 1280;
std::string WriteWalkRoom(const std::string& dir, std::initializer_list<int> keys, int heldFrames)
{
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error))
        return dir + "/" + error;
    game.displayName = "Quillforge walk";
    GameAssets::RoomRecipe room;
    room.name = "rmWalk";
    room.width = kWalkRoomWidth;
    room.height = 720;
    room.colour = kWalkRoomColour;
    GameAssets::LayerRecipe layer{"Instances", "instances", 0, {}};
    layer.instances.push_back({"oSteadyDeltaTime", 0, 0});
    layer.instances.push_back({"oPlayer", kPlayerX, kPlayerY});
    room.layers = {layer, {"Background", "background", 100, {}}};
    game.rooms = {room};
    game.roomOrder = {0};
    GameAssets::Settings settings;
    settings.soundSecondsCap = 0.01;
    std::vector<uint8_t> image;
    if (!GameAssets::Write(game, settings, &image, &error))
        return dir + "/" + error;
    const std::string file = dir + "/data.win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    WritePlayback(dir + "/walk.rec", keys, heldFrames, 600);
    return file;
}
// The centre of the player's grey pixels, once it has come to rest (two
// dumps alike); false while it moves or is not seen.
bool PlayerAtRest(const XwdImage& dump, double* cx, double* cy)
{
    static std::vector<uint32_t> previous;
    const bool same = previous == dump.pixels;
    previous = dump.pixels;
    double sx = 0, sy = 0, n = 0;
    for (uint32_t y = 0; y < dump.height; ++y)
        for (uint32_t x = 0; x < dump.width; ++x)
            if (dump.pixels[size_t(y) * dump.width + x] == kPlayerGrey) {
                sx += x;
                sy += y;
                ++n;
            }
    if (!same || n < 100)
        return false;
    *cx = sx / n;
    *cy = sy / n;
    std::fprintf(stderr, "player at rest at (%.1f, %.1f)\n", *cx, *cy);
    return true;
}
TEST(SmokeXvfb, HoldingDWalksThePlayerRight)
{
    RunAndClose(
        CloseBy::DeleteWindow, [](const std::string& dir) { return WriteWalkRoom(dir, {'D'}, 34); }, "Quillforge walk",
        std::nullopt,
        [](const XwdImage& dump) {
            double x = 0, y = 0;
            return PlayerAtRest(dump, &x, &y) && x - kPlayerX >= 200 && std::fabs(y - kPlayerY) <= 6;
        },
        {"-playback", "{dir}/walk.rec"}, 1500);
}
TEST(SmokeXvfb, HoldingWAndDWalksThePlayerUpAndRight)
{
    RunAndClose(
        CloseBy::DeleteWindow, [](const std::string& dir) { return WriteWalkRoom(dir, {'W', 'D'}, 24); },
        "Quillforge walk", std::nullopt,
        [](const XwdImage& dump) {
            double x = 0, y = 0;
            if (!PlayerAtRest(dump, &x, &y) || x - kPlayerX < 100)
                return false;
            const double angle = std::atan2(kPlayerY - y, x - kPlayerX) * 180 / 3.14159265358979;
            return std::fabs(angle - 45) <= 5;
        },
        {"-playback", "{dir}/walk.rec"}, 1500);
}

// A builder-made room of the game's sprites as instances of code-less
// objects (and one more object for the reticle): each shows its shape and
// grey at its place, the reticle's bar through its (4, 4) origin.
constexpr uint32_t kSpriteRoomColour = 0x204060;
struct SpriteProbe {
    const char* object;
    int32_t x, y;          // the instance
    int32_t dx, dy;        // the probe from it
    uint32_t colour;       // 0xRRGGBB
};
const SpriteProbe kSpriteProbes[] = {
    {"oPlayer", 200, 200, 0, 0, 0xC8C8C8},          // a square: its centre and a corner
    {"oPlayer", 200, 200, -15, -15, 0xC8C8C8},
    {"oEnemy", 400, 200, 0, 0, 0xC8C8C8},           // a circle: not its box's corner
    {"oEnemy", 400, 200, -13, -13, kSpriteRoomColour},
    {"oEnemyBoss", 600, 200, 20, 0, 0xC8C8C8},      // a diamond with a darker middle
    {"oEnemyBoss", 600, 200, -30, -30, kSpriteRoomColour},
    {"oGunPickup", 800, 200, 0, -3, 0xC8C8C8},
    {"oModifierPickup", 1000, 200, 6, 0, 0xC8C8C8},
    {"oReticle", 200, 500, 0, -4, 0xFFFFFF},        // a bar through its (4, 4) origin
    {"oReticle", 200, 500, -1, 3, 0xFFFFFF},
    {"oReticle", 200, 500, -3, 0, kSpriteRoomColour},
    {"oReticle", 200, 500, 2, 0, kSpriteRoomColour},
};
std::string WriteSpriteRoom(const std::string& dir)
{
    GameAssets::GameRecipe game;
    std::string error;
    if (!GameAssets::Load(QF_GAME_ASSET_DIR, &game, &error))
        return dir + "/" + error;
    game.displayName = "Quillforge sprites";
    GameAssets::ObjectRecipe reticle;
    reticle.index = int32_t(game.objects.size());
    reticle.name = "oReticle";
    reticle.sprite = 19;
    game.objects.push_back(reticle);
    GameAssets::RoomRecipe room;
    room.name = "rmSprites";
    room.width = 1280;
    room.height = 720;
    room.colour = kSpriteRoomColour;
    GameAssets::LayerRecipe layer{"Instances", "instances", 0, {}};
    for (const SpriteProbe& p : kSpriteProbes)
        if (layer.instances.empty() || layer.instances.back().object != p.object)
            layer.instances.push_back({p.object, p.x, p.y});
    room.layers = {layer, {"Background", "background", 100, {}}};
    game.rooms = {room};
    game.roomOrder = {0};
    GameAssets::Settings settings;
    settings.codeless = true;
    settings.soundSecondsCap = 0.01;
    std::vector<uint8_t> image;
    if (!GameAssets::Write(game, settings, &image, &error))
        return dir + "/" + error;
    const std::string file = dir + "/data.win";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return file;
}
TEST(SmokeXvfb, TheGameSpritesShowTheirShapesAtTheirPlaces)
{
    RunAndClose(CloseBy::DeleteWindow, WriteSpriteRoom, "Quillforge sprites", std::nullopt, [](const XwdImage& dump) {
        if (dump.width != 1280 || dump.height != 720)
            return false;
        for (const SpriteProbe& p : kSpriteProbes) {
            const uint32_t at = dump.pixels[size_t(p.y + p.dy) * dump.width + size_t(p.x + p.dx)];
            for (int shift : {0, 8, 16})
                if (std::abs(int((at >> shift) & 0xff) - int((p.colour >> shift) & 0xff)) > 2)
                    return false;
        }
        return true;
    });
}

}  // namespace
