#include "report/build_log.hpp"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "base/replacement_file.hpp"

namespace zelm::report {

namespace {

// Appends a fixed text, written here in UTF-8, as Windows-1251 bytes. The report's texts use ASCII
// and the Russian alphabet only: А..я are 0xC0..0xFF in Windows-1251, Ё and ё stand apart.
void appendWin1251(std::string& out, std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            continue;
        }
        assert((lead & 0xE0) == 0xC0 && i + 1 < utf8.size() && "two-byte UTF-8 sequence expected");
        const auto trail = static_cast<unsigned char>(utf8[++i]);
        const unsigned code = (lead & 0x1Fu) << 6 | (trail & 0x3Fu);
        unsigned byte = 0;
        if (code >= 0x410 && code <= 0x44F) {
            byte = 0xC0 + (code - 0x410);
        } else if (code == 0x401) {
            byte = 0xA8;
        } else if (code == 0x451) {
            byte = 0xB8;
        } else {
            assert(false && "letter without a Windows-1251 byte in a fixed text");
        }
        out.push_back(static_cast<char>(byte));
    }
}

template <class Integer>
void appendDecimal(std::string& out, Integer value) {
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    assert(ec == std::errc{});
    out.append(digits, end);
}

// The map name is a zero-terminated text in the map's code page: it ends at its first zero byte.
// Markup characters are escaped so that an MP file cannot put tags or script into the page; every
// other byte is copied as it stands.
void appendMapName(std::string& out, std::string_view name) {
    name = name.substr(0, name.find('\0'));
    for (const char c : name) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c); break;
        }
    }
}

// The largest id list of one kind over the level's cells; cells that list nothing count 0, and a
// level whose grid has no cells gives 0.
std::size_t fullestCell(const CellLists& lists, std::uint64_t cellCount) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < lists.nonEmptyCells(); ++i) {
        if (lists.cell[i] >= cellCount) break;  // ascending: nothing further lies inside the grid
        most = std::max<std::size_t>(most, lists.start[i + 1] - lists.start[i]);
    }
    return most;
}

void appendLevelRow(std::string& out, std::size_t i, const MapLevel& level, std::uint64_t points,
                    std::uint64_t polylines, std::uint64_t polygons) {
    const std::uint64_t cells = level.cellCount();
    out += "<tr><td>";
    appendDecimal(out, i);
    out += "</td><td>";
    appendDecimal(out, level.latCells);
    out += "x";
    appendDecimal(out, level.lonCells);
    for (const std::uint64_t value : {points, polylines, polygons, std::uint64_t{fullestCell(level.pointCells, cells)},
                                      std::uint64_t{fullestCell(level.polylineCells, cells)},
                                      std::uint64_t{fullestCell(level.polygonCells, cells)}}) {
        out += "</td><td>";
        appendDecimal(out, value);
    }
    out += "</td></tr>";
}

}  // namespace

namespace detail {

std::string kilobytes(std::uint32_t counter) {
    // counter / 1024 has its lowest bit at 2^-10, and rounding it to 24 significant bits can only
    // drop low bits, so the single-precision value is a whole number of 1/1024ths: kib / 1024.
    const auto value = static_cast<float>(static_cast<double>(counter) * 0.0009765625);
    const auto kib = static_cast<std::uint64_t>(static_cast<double>(value) * 1024.0);
    // Hundredths of value, rounded to nearest with ties to even, in exact integer arithmetic.
    std::uint64_t hundredths = kib * 100 / 1024;
    const std::uint64_t rest = kib * 100 % 1024;
    if (rest > 512 || (rest == 512 && hundredths % 2 == 1)) ++hundredths;
    std::string text;
    appendDecimal(text, hundredths / 100);
    text.push_back('.');
    text.push_back(static_cast<char>('0' + hundredths % 100 / 10));
    text.push_back(static_cast<char>('0' + hundredths % 10));
    return text;
}

}  // namespace detail

std::string BuildLogBytes(const MapData& map, const WriteResult& written) {
    std::string out;
    appendWin1251(out, "<h2>Конвертирования карты [<strong>");
    appendMapName(out, map.mapName);
    appendWin1251(out, "</strong>] завершено<br></h2>");

    appendWin1251(out, "<strong>Статистика карты:</strong><br>Точек: ");
    appendDecimal(out, map.points.size());
    appendWin1251(out, "<br>Полилиний: ");
    appendDecimal(out, map.polylines.size());
    appendWin1251(out, "<br>Полигонов: ");
    appendDecimal(out, map.polygons.size());
    appendWin1251(out, "<br>Уровней: ");
    appendDecimal(out, map.levels.size());
    out += "<br><br>";

    appendWin1251(out, "<strong>Статистика уровней:</strong><br><table border=1>"
                       "<tr><td>Уровень</td><td>Размер</td><td>Точек</td><td>Линий</td><td>Полигонов</td>"
                       "<td>Max точек в ячейке</td><td>Max полилиний в ячейке</td>"
                       "<td>Max полигонов в ячейке</td></tr>");
    const std::size_t levelCount = map.levels.size();
    const auto points = detail::objectsPerLevel(map.points, levelCount);
    const auto polylines = detail::objectsPerLevel(map.polylines, levelCount);
    const auto polygons = detail::objectsPerLevel(map.polygons, levelCount);
    for (std::size_t i = 0; i < levelCount; ++i) {
        appendLevelRow(out, i, map.levels[i], points[i], polylines[i], polygons[i]);
    }

    // The figures in the order of the table; some labels carry the unit and some do not, and
    // "Вершины:" has no blank after its colon.
    const MapStats& s = written.stats;
    const struct {
        std::string_view label;
        std::uint32_t counter;
        std::string_view unit;
    } figures[] = {
        {"</table><br><strong>Использование памяти:</strong><br>POI: ", s.pointBytes, " кб"},
        {"<br>Полилинии: ", s.polylineBytes, " кб"},
        {"<br>Названия: ", s.polylineLabelBytes, ""},
        {"<br>Вершины:", s.polylineGeometryBytes, ""},
        {"<br>Полигоны: ", s.polygonBytes, " кб"},
        {"<br>Названия: ", s.polygonLabelBytes, ""},
        {"<br>Вершины:", s.polygonGeometryBytes, ""},
        {"<br>Ячейки: ", s.cellBytes, " кб"},
        {"<br>Уровни: ", s.cellTableBytes, " кб"},
    };
    for (const auto& f : figures) {
        appendWin1251(out, f.label);
        out += detail::kilobytes(f.counter);
        appendWin1251(out, f.unit);
    }
    out += "<br><br>";
    return out;
}

namespace {

// Writes all of bytes to fd; 0 or the errno of the failed write.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes.remove_prefix(std::size_t(n));
    }
    return 0;
}

// Writes over the file itself: a device or a pipe, which a rename would replace as a name, or a file
// in a folder where no new file can be made.
int writeInPlace(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return errno;
    int error = writeAll(fd, bytes);
    // A full disk often shows only when the file is closed, so the close is checked as well.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

int replaceWith(const std::string& path, std::string_view bytes) {
    std::string target = path;
    // The report replaces what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return writeInPlace(target, bytes);
        // An existing report must be writable, as writing over it would require.
        const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) return errno;
        ::close(probe);
        mode = st.st_mode & 07777;
    }
    base::ReplacementFile file;
    if (const int error = file.create(target, mode); error != 0) {
        if (exists && (error == EACCES || error == EPERM)) return writeInPlace(target, bytes);
        return error;
    }
    if (const int error = writeAll(file.fd(), bytes); error != 0) return error;
    return file.commit();
}

}  // namespace

bool WriteBuildLog(const MapData& map, const WriteResult& written, const std::string& path, int* error) {
    // The report is a few kilobytes: it is put together first and written in one go, to a new file
    // beside the path that replaces the old report only once it is whole, so a failed write (a full
    // disk) leaves the previous report as it was.
    const std::string bytes = BuildLogBytes(map, written);
    const int failure = path.empty() ? ENOENT : replaceWith(path, bytes);
    if (failure != 0 && error != nullptr) *error = failure;
    return failure == 0;
}

}  // namespace zelm::report
