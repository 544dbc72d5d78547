#pragma once
// The files that commands of zelm write (GeoJSON, PNG). They never replace an existing file unless
// asked to (-O), and a command that fails leaves no half-written file behind.

#include <cstdio>
#include <string>

namespace zelm::inspect {

// Refuses a path that exists when it may not be replaced (a Failure). Commands call this for every
// file they will write before they read the map, so that a long command does not fail at its end.
void refuseExisting(const std::string& path, bool overwrite);

// A file the command writes. Created only when it does not exist yet, unless overwriting is allowed;
// removed again when the command does not commit it.
class ResultFile {
public:
    ResultFile(std::string path, bool overwrite);
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    ~ResultFile();

    [[nodiscard]] std::FILE* stream() const { return m_file; }
    // Closes the file; a Failure when any write to it or the close failed (the file is removed then).
    void commit();

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
};

}  // namespace zelm::inspect
