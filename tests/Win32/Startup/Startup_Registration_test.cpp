// The built-in tables after a real start-up: WinMain with the shipped steps,
// headless, on a writer-built game file whose FUNC chunk names a built-in of
// every registration family. The whole function table (index, name,
// argument count) and the built-in variable table are compared with their
// goldens: the game's compiled code and stored data rely on these numbers.
// QF_UPDATE_GOLDEN=1 rewrites the goldens instead.
#include "DataWriter.h"
#include "Files/Code/Code_BuiltinVariables.h"
#include "Win32/Startup/Startup_FamilyNames.h"

#include "Files/Code/Code_Function.h"
#include "Win32/QuillforgeM.h"
#include "Win32/QuillforgeM_Steps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string FunctionTableText()
{
    std::string text;
    char line[256];
    for (int32_t i = 0; i < Code_FunctionBuiltinCount(); ++i) {
        const BuiltinFunction* f = Code_FunctionGetBuiltin(i);
        std::snprintf(line, sizeof line, "%d %s %d\n", i, f->name ? f->name : "", f->argc);
        text += line;
    }
    return text;
}

// Index, name and whether it can be set; the first global built-in's index
// on a line of its own.
std::string VariableTableText()
{
    std::string text = "first-global " + std::to_string(Code_VariableBuiltinFirstGlobal()) + "\n";
    char line[256];
    for (int32_t i = 0; i < Code_VariableBuiltinCount(); ++i) {
        const BuiltinVariable* v = Code_VariableBuiltinEntry(i);
        std::snprintf(line, sizeof line, "%d %s %s\n", i, v->name ? v->name : "", v->canSet ? "rw" : "ro");
        text += line;
    }
    return text;
}

std::string& DumpFolder()
{
    static std::string folder;
    return folder;
}

void (*s_realEndRun)() = nullptr;

// Taken at the end of the run, before the shutdown frees both tables.
void DumpThenEndRun()
{
    std::ofstream(DumpFolder() + "/functions.txt") << FunctionTableText();
    std::ofstream(DumpFolder() + "/variables.txt") << VariableTableText();
    s_realEndRun();
}

void CheckGolden(const std::string& actual, const char* name)
{
    const std::string path = std::string(QF_STARTUP_GOLDEN_DIR) + "/" + name;
    if (const char* update = std::getenv("QF_UPDATE_GOLDEN"); update && update[0] == '1') {
        std::ofstream(path) << actual;
        return;
    }
    const std::string golden = ReadAll(path);
    ASSERT_FALSE(golden.empty()) << path;
    if (actual == golden)
        return;
    std::istringstream a(actual), g(golden);
    std::string la, lg;
    int line = 1;
    while (std::getline(g, lg)) {
        if (!std::getline(a, la) || la != lg) {
            ADD_FAILURE() << name << " line " << line << ": golden \"" << lg << "\", now \"" << la << "\"";
            return;
        }
        ++line;
    }
    ADD_FAILURE() << name << ": the table is longer than its golden, from line " << line;
}

class StartupRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qf_registration_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        DataWriter writer;
        DataWriter::Header header;
        header.projectName = "Registration";
        writer.WriteGEN8(header);
        writer.WriteOPTN(DataWriter::Options{});
        std::vector<DataWriter::FunctionRecord> functions;
        for (const char* name : kFamilyNames)
            functions.push_back({name, {}});
        writer.WriteFUNC(functions);
        const std::vector<uint8_t> image = writer.Finish();
        std::ofstream(m_dir + "/data.win", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string m_dir;
};

TEST_F(StartupRegistration, AGameNamingEveryFamilyLoadsAndTheTablesMatchTheirGoldens)
{
    // Forked (the default style), so the child writes into this m_dir.
    DumpFolder() = m_dir;
    const std::string commandLine = "quillforge -headless -game \"" + m_dir + "/data.win\"";
    EXPECT_EXIT(
        {
            if (chdir(DumpFolder().c_str()) != 0)
                std::_Exit(3);
            // A fresh process's tables: the tests run before this one in the
            // same process may have registered built-ins of their own.
            Function_Free();
            Variable_BuiltinFreeAll();
            Win_InstallDefaultSteps();
            s_realEndRun = Win_Steps().endRun;
            Win_Steps().endRun = DumpThenEndRun;
            Win_SetCommandLine(commandLine.c_str());
            std::_Exit(WinMain(nullptr, nullptr, nullptr, 0));
        },
        ::testing::ExitedWithCode(0), "");

    const std::string functions = ReadAll(m_dir + "/functions.txt");
    ASSERT_FALSE(functions.empty()) << "the run did not reach its end";
    for (const char* name : kFamilyNames)
        EXPECT_NE(functions.find(std::string(" ") + name + " "), std::string::npos) << name;
    CheckGolden(functions, "FunctionTable_golden.txt");
    CheckGolden(ReadAll(m_dir + "/variables.txt"), "VariableTable_golden.txt");
}

}  // namespace
