#pragma once
// Text output of the commands: collected in memory and, when a stream is attached, passed on to it in
// large pieces, so a dump of a large map neither builds one huge string nor writes field by field.

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zelm::inspect {

class Output {
public:
    // Without a stream the text stays in memory (tests read it with text()).
    explicit Output(std::FILE* stream = nullptr) : m_stream(stream) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { flush(); }

    template <class... Args>
    void print(fmt::format_string<Args...> format, Args&&... args) {
        fmt::format_to(std::back_inserter(m_text), format, std::forward<Args>(args)...);
        if (m_stream != nullptr && m_text.size() >= kFlushBytes) flush();
    }
    void write(std::string_view text) {
        m_text.append(text);
        if (m_stream != nullptr && m_text.size() >= kFlushBytes) flush();
    }

    // Passes the collected text on to the stream; false once any write to it has failed.
    bool flush() {
        if (m_stream == nullptr) return true;
        if (!m_text.empty() && std::fwrite(m_text.data(), 1, m_text.size(), m_stream) != m_text.size()) {
            m_failed = true;
        }
        m_text.clear();
        if (std::fflush(m_stream) != 0) m_failed = true;
        return !m_failed;
    }

    [[nodiscard]] const std::string& text() const { return m_text; }

private:
    static constexpr std::size_t kFlushBytes = 1 << 16;
    std::FILE* m_stream;
    std::string m_text;
    bool m_failed = false;
};

}  // namespace zelm::inspect
