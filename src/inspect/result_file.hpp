#pragma once
// The files that commands of zelm write (GeoJSON, images). The rule is that of the converter's map
// file: a new or replaced regular file is written beside it, without a name until it is complete,
// and renamed into place only then, so a command that fails or is killed leaves what was there
// before (or nothing), and its own temporary file is the only thing it ever removes. A target that exists and is no
// regular file (a device, a pipe) is written in place and never removed. An existing regular file is replaced only with
// -O. "-" is standard output.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/replacement_file.hpp"

namespace zelm::inspect {

// The output path that means standard output.
inline constexpr std::string_view kStandardOutput = "-";

// Refuses a target that cannot be written: an existing regular file without overwrite, a folder (a
// Failure). Commands call this for every file they will write before they read the map, so that a
// long command does not fail at its end.
void refuseExisting(const std::string& path, bool overwrite);

// Refuses an output that is the map file being read, by the same path or as the same file by another
// name (a Failure with status 2): with -O it would be replaced by what is made of it.
void refuseInput(const std::string& path, const std::string& mapPath);

class ResultFile {
public:
    // `standardOutput` is the stream that "-" writes to; it is flushed by commit(), never closed.
    ResultFile(std::string path, bool overwrite, std::FILE* standardOutput);
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    // Without a commit, the temporary file goes again; a target written in place stays as it is.
    ~ResultFile();

    [[nodiscard]] std::FILE* stream() const { return m_file; }
    // Makes the written bytes the target's: flushes, and for a regular file syncs, closes and
    // renames the temporary over the target (without -O only while the target still does not
    // exist). A Failure when any write, the sync, the close or the rename failed; the temporary file
    // is removed then.
    void commit();

    // The descriptor under a stream of ours, and the errno of its first failed write or close: stdio
    // keeps only a flag, and by the time of the commit errno may tell of anything.
    struct Descriptor {
        int fd = -1;
        int error = 0;
        bool closedWithStream = true;  // false for the replacement's file, which closes it itself
    };

private:
    std::string m_path;    // as given, for messages
    std::string m_target;  // where the file goes: a symbolic link's destination when it is one
    // The new file beside the target, unnamed until the commit (base/replacement_file.hpp); unused
    // when the target is written in place.
    base::ReplacementFile m_replacement;
    bool m_replacing = false;
    Descriptor m_descriptor;
    std::FILE* m_file = nullptr;
    bool m_owned = false;  // the stream is ours to close (not standard output)
    bool m_overwrite;
};

}  // namespace zelm::inspect
