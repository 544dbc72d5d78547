#pragma once
// The input and output files of the tool, on plain descriptors. Every failure becomes a FileError
// carrying what was being done, the path and errno; main() words the message.
//
// The input is opened, and refused when it is a folder, before the output is begun; the output path
// itself changes only once the whole input has been read and the result is complete.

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

// The result, written so that a failure leaves what res_file was before. A regular file (or a path
// where nothing is yet) is written to a new file beside it and renamed over it by commit(): until
// then the path shows the old file, or none, and only the temporary file is ever removed. The new
// file has no name before the commit where the file system allows (O_TMPFILE), so a killed run
// leaves nothing; elsewhere its name holds the process id, and a later run removes the temporaries
// of processes that are gone. A device or a pipe (/dev/null, a FIFO) cannot be replaced that way and is written in
// place. The input file itself is refused (SameFile) before anything is created, so it is never touched.
class OutputFile final : public ByteSink {
public:
    OutputFile(std::string path, const InputFile& input);
    ~OutputFile() override;  // without a commit, the temporary file is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes) override;
    // Syncs and closes the file (where some file systems report lost writes) and renames the
    // temporary file over the path.
    void commit();

private:
    std::string m_path;  // as given, for messages
    // Names the unnamed file beside the target for the rename; 0 or errno.
    int nameUnnamed();

    std::string m_target;  // the path, or a symbolic link's destination
    std::string m_folder;  // the target's folder (with its '/') and file name
    std::string m_name;
    bool m_unnamed = false;  // the file has no name yet (made with O_TMPFILE)
    std::string m_temp;      // the temporary file's name; empty when it has none or is written in place
    int m_fd = -1;
};

}  // namespace housepick
