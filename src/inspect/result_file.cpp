#include "inspect/result_file.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "inspect/errors.hpp"

namespace zelm::inspect {

namespace {

std::string existsMessage(const std::string& path) { return "'" + path + "' exists; use -O to replace it"; }

}  // namespace

void refuseExisting(const std::string& path, bool overwrite) {
    struct stat info {};
    if (!overwrite && ::stat(path.c_str(), &info) == 0) throw Failure{1, existsMessage(path)};
}

ResultFile::ResultFile(std::string path, bool overwrite) : m_path(std::move(path)) {
    m_file = std::fopen(m_path.c_str(), overwrite ? "wb" : "wbx");
    if (m_file == nullptr) {
        if (errno == EEXIST) throw Failure{1, existsMessage(m_path)};
        throw Failure{1, "cannot create '" + m_path + "': " + std::strerror(errno)};
    }
}

ResultFile::~ResultFile() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        std::remove(m_path.c_str());
    }
}

void ResultFile::commit() {
    const bool failed = std::ferror(m_file) != 0;
    const int closed = std::fclose(m_file);
    m_file = nullptr;
    if (failed || closed != 0) {
        const int error = errno;
        std::remove(m_path.c_str());
        throw Failure{1, "cannot write '" + m_path + "': " + std::strerror(error)};
    }
}

}  // namespace zelm::inspect
