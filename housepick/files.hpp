#pragma once
// The input and output files of the tool, on plain descriptors. Every failure becomes a FileError
// carrying what was being done, the path and errno; main() words the message.

#include "byte_io.hpp"

#include <stdexcept>
#include <string>
#include <sys/types.h>

namespace housepick {

class FileError : public std::runtime_error {
public:
    enum class Kind { Open, Create, Read, Write, SameFile };
    FileError(Kind kind, std::string path, int error, std::string otherPath = {});

    Kind kind;
    std::string path;       // the file the failure is about
    int error;              // errno, 0 for SameFile
    std::string otherPath;  // SameFile: the input path
};

// Identity of an open file: two paths name the same file exactly when both fields agree.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

class InputFile final : public ByteSource {
public:
    explicit InputFile(std::string path);
    ~InputFile() override;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::size_t read(char* into, std::size_t capacity) override;
    [[nodiscard]] FileIdentity identity() const { return m_identity; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    FileIdentity m_identity;
};

// Created or emptied on construction, unless it is the input file itself: then nothing is opened
// for writing and SameFile is thrown, so the input is never truncated.
class OutputFile final : public ByteSink {
public:
    OutputFile(std::string path, const InputFile& input);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) override;
    // Closes the file and reports a failure of the close, which is where some file systems
    // report lost writes.
    void close();

private:
    std::string m_path;
    int m_fd = -1;
};

}  // namespace housepick
