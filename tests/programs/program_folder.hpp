#pragma once
// A fresh folder per test, which is also the current folder of the programs it runs: the example map
// as m.mp and converted by zelmbuild into m.zelm, empty folders adir and folder.zelm, a FIFO pipe.zelm,
// and keep.txt, a file that only a case that means to replace it may change.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/files.hpp"
#include "../support/run_program.hpp"

#include <sys/stat.h>

namespace zelm::test {

inline const std::string kKept = "the user's own file\n";

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy_file(EXAMPLE_MP, at("m.mp"));
        std::filesystem::create_directory(at("adir"));
        std::filesystem::create_directory(at("folder.zelm"));
        ASSERT_EQ(::mkfifo(at("pipe.zelm").c_str(), 0666), 0);
        writeAll(at("keep.txt"), kKept);
        const ProgramRun converted = run(ZELMBUILD, {"-q", "m.mp", "-o", "m.zelm", "--report", "adir/log.html"});
        ASSERT_EQ(converted.status, 0) << converted.err;
        std::filesystem::remove(at("adir/log.html"));
    }

    [[nodiscard]] std::filesystem::path at(const std::string& name) const { return m_folder.path / name; }
    [[nodiscard]] std::string folder() const { return m_folder.path.string(); }

    [[nodiscard]] ProgramRun run(const char* program, const std::vector<std::string>& args,
                                 const RunLimits& limits = {}) const {
        return runProgram(program, args, m_folder.path, limits);
    }

    // Names in a folder that look like a temporary file left behind.
    [[nodiscard]] std::vector<std::string> temporaries(const std::string& name = ".") const {
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(at(name))) {
            const std::string file = entry.path().filename().string();
            if (file.find(".tmp-") != std::string::npos) left.push_back(file);
        }
        return left;
    }

private:
    TempFolder m_folder;
};

}  // namespace zelm::test
