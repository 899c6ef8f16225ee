// Shared helpers of the extension tests: an EXTN chunk written by the data
// writer and read back, every report and console line recorded.
#pragma once

#include "DataWriter.h"
#include "Files/Base/Base_Console.h"
#include "Files/Base/Base_Error.h"
#include "Files/Extension/Extension_Load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

inline std::vector<std::string>& ExtReports()
{
    static std::vector<std::string> reports;
    return reports;
}

inline std::string& ExtOutput()
{
    static std::string text;
    return text;
}

class ExtensionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExtReports().clear();
        ExtOutput().clear();
        m_hook = Error_SetHook([](const char* t) { ExtReports().emplace_back(t); });
        Console_SetSink([](unsigned char, const char* t) { ExtOutput() += t; });
    }
    void TearDown() override
    {
        Console_SetSink(nullptr);
        Error_SetHook(m_hook);
    }
    // The image's EXTN chunk read as the loader reads it.
    static bool LoadImage(const std::vector<uint8_t>& image)
    {
        for (size_t at = 8; at + 8 <= image.size();) {
            uint32_t length;
            std::memcpy(&length, &image[at + 4], 4);
            if (std::memcmp(&image[at], "EXTN", 4) == 0)
                return Extension_Load(image.data() + at + 8, length, image.data(), image.size());
            at += 8 + length;
        }
        return false;
    }
    static bool Load(const std::vector<DataWriter::ExtensionPackage>& packages)
    {
        DataWriter w;
        w.WriteEXTN(packages);
        return LoadImage(w.Finish());
    }
    static const std::vector<std::string>& Reports() { return ExtReports(); }
    static const std::string& Output() { return ExtOutput(); }

private:
    ErrorHook m_hook = nullptr;
};
