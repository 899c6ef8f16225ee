// The read-only registry: the one key, its machine GUID and the size rules
// of a value query.
#include "Shim/Process/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Points the registry's machine id at a file of the test's own. The process id in the name keeps
// test programs running at the same time apart.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = "/tmp/qf-machine-id-" + std::to_string(getpid());
        Shim_SetMachineIdPath(m_path.c_str());
    }
    void TearDown() override
    {
        Shim_SetMachineIdPath(nullptr);
        std::remove(m_path.c_str());
    }
    void Write(const std::string& text) { std::ofstream(m_path) << text; }
    std::string m_path;
};

TEST_F(RegistryTest, OnlyTheCryptographyKeyOpens)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key), 0);
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(RegCloseKey(key), 0);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software\\microsoft\\CRYPTOGRAPHY", 0, KEY_READ, &key), 0);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Other", 0, KEY_READ, &key), 0);
    // The key still held the handle from the open before, so null here shows that a failed open
    // clears the output.
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, MachineGuidFromTheIdFile)
{
    // The blanks and the newline around the 32 digits must be trimmed, while the case of the
    // letters is kept.
    Write("  0123456789ABCDEF0123456789abcdef \n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ, &key), 0);
    DWORD size = 0;
    DWORD type = 0;
    // With no data buffer the call reports just the type and the size in bytes.
    ASSERT_EQ(RegQueryValueExW(key, u"MachineGuid", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 37u * 2) << "36 characters and the NUL";
    char16_t small[8];
    // Sizes are in bytes: 8 units make 16, less than the 74 needed.
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, u"MachineGuid", nullptr, nullptr, reinterpret_cast<uint8_t*>(small), &smallSize),
              ERROR_MORE_DATA);
    char16_t value[64] = {};
    DWORD valueSize = sizeof value;
    ASSERT_EQ(RegQueryValueExW(key, u"MachineGuid", nullptr, nullptr, reinterpret_cast<uint8_t*>(value), &valueSize),
              0);
    // Dashes go in after digits 8, 12, 16 and 20.
    EXPECT_EQ(ShimProcess_ToUtf8(value), "01234567-89AB-CDEF-0123-456789abcdef");
    EXPECT_NE(RegQueryValueExW(key, u"Other", nullptr, nullptr, nullptr, &size), 0);

    Write("");
    // The key is still the one opened earlier, so the id file has to be read again at each query.
    EXPECT_NE(RegQueryValueExW(key, u"MachineGuid", nullptr, nullptr, nullptr, &size), 0) << "a blank id is none";
    RegCloseKey(key);
}

}  // namespace
