// A private Xvfb for the window tests and the XWD dumps they read back.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace xvfb {

// Gives window tests a display of their own and a way to check what was drawn on it. OnPath asks
// the shell whether a tool can be found, XServer forks an Xvfb and reports its display name, and
// ReadXwd turns the bytes of a window dump into plain colour values. The server runs until its
// XServer object is destroyed, so that object must outlive the clients on the display.
inline bool OnPath(const char* program)
{
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The client pixels of an XWD dump (ZPixmap, 24 or 32 bits a pixel), as
// 0xRRGGBB; false for anything else.
struct XwdImage {
    // Rows follow each other without padding: the pixel at (x, y) is pixels[y * width + x].
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

inline bool ReadXwd(const std::string& bytes, XwdImage* out)
{
    // The last header field read below ends at byte 79, so this check keeps those reads in bounds.
    if (bytes.size() < 100)
        return false;
    auto u32 = [&bytes](size_t at) {
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const uint32_t headerSize = u32(0), version = u32(4), format = u32(8);
    const uint32_t width = u32(16), height = u32(20), byteOrder = u32(28), bitsPerPixel = u32(44);
    const uint32_t bytesPerLine = u32(48), redMask = u32(56), greenMask = u32(60), blueMask = u32(64);
    const uint32_t colours = u32(76);
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
        width > 8192 || height > 8192)
        return false;
    // The colour map lies between header and pixels, 12 bytes an entry: a 100-byte header with 256
    // colours puts the pixels at 3172.
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    // Rows may be padded but not short: 10 pixels of 32 bits need a stride of at least 40.
    if (bytes.size() < data + size_t(bytesPerLine) * height || bytesPerLine < width * (bitsPerPixel / 8))
        return false;
    auto channel = [](uint32_t value, uint32_t mask) {
        if (mask == 0)
            return 0u;
        // A zero mask has returned already, as __builtin_ctz(0) is undefined. Value 0x123456 under
        // mask 0xff00 shifts by 8 and gives 0x34.
        int shift = __builtin_ctz(mask);
        return ((value & mask) >> shift) & 0xff;
    };
    // Nothing is written to out until the checks have passed.
    out->width = width;
    out->height = height;
    out->pixels.resize(size_t(width) * height);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data()) + data;
    const uint32_t step = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* q = p + size_t(y) * bytesPerLine + size_t(x) * step;
            // Bytes 56 34 12 00 with byte order 0, or 00 12 34 56 with another order, both give
            // 0x00123456.
            uint32_t v = 0;
            for (uint32_t b = 0; b < step; ++b)
                v |= byteOrder == 0 ? uint32_t(q[b]) << (8 * b) : uint32_t(q[b]) << (8 * (step - 1 - b));
            out->pixels[size_t(y) * width + x] =
                channel(v, redMask) << 16 | channel(v, greenMask) << 8 | channel(v, blueMask);
        }
    }
    return true;
}

// A private X server. Xvfb picks a free display itself and writes its number
// to a pipe (-displayfd), so servers started side by side never share one.
class XServer {
public:
    XServer() = default;
    // A copy would hold the same pid, and two destructors would signal it.
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer()
    {
        // The guard matters: kill with -1 would signal every process the caller may reach.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The display name (":N"), or empty with why set.
    std::string Start(std::string* why)
    {
        int fds[2];
        if (pipe(fds) != 0) {
            *why = "pipe failed";
            return {};
        }
        pid_ = fork();
        if (pid_ < 0) {
            close(fds[0]);
            close(fds[1]);
            *why = "fork failed";
            return {};
        }
        if (pid_ == 0) {
            close(fds[0]);
            // In its own process group the server does not get the terminal's Ctrl+C.
            setpgid(0, 0);
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) {
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                   (char*)nullptr);
            // Reached if execlp fails; _exit skips the exit handlers and stdio buffers inherited
            // from the parent.
            _exit(127);
        }
        // With this end still open here, the parent would see no end of file when the child dies.
        close(fds[1]);
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until && number.find('\n') == std::string::npos) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[16];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
        }
        close(fds[0]);
        // Digits without the newline may be cut short, such as 1 of 12, so they are refused.
        if (number.empty() || number.find('\n') == std::string::npos) {
            *why = "Xvfb gave no display number";
            return {};
        }
        return ":" + number.substr(0, number.find('\n'));
    }

private:
    pid_t pid_ = -1;
};

}  // namespace xvfb
