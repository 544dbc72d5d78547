/*
 * Makes room for appends, first handing a streaming tail to the sink when it would outgrow a
 * piece. Finishing sends the rest of the tail, then the front, and last the late patches, which
 * must overwrite bytes already sent.
 */
#include "zelm/byte_writer.hpp"

#include "base/memory_policy.hpp"

#include <algorithm>

namespace zelm {

void ByteWriter::handOver() {
    m_sink->writeAt(m_tailAt + m_handedOver, std::span<const std::uint8_t>(m_tail.data, m_tail.used));
    m_handedOver += m_tail.used;
    m_tail.used = 0;  // the room stays for the next piece
}

void ByteWriter::makeRoom(Part& part, std::size_t n) {
    if (m_streaming && part.used != 0 && part.used + n > m_piece) handOver();
    if (n > part.bytes.size() - part.used) part.expand(n);
    // Capped at a piece even when the vector holds more, so that the append that would pass it
    // comes back here to hand over.
    part.limit = m_streaming ? std::min(part.bytes.size(), m_piece) : part.bytes.size();
}

void ByteWriter::finishStream() {
    assert(m_open == 0 && "unpatched slot");
    assert(m_sink != nullptr);
    if (m_tail.used != 0) handOver();
    m_tail = {};
    m_sink->writeAt(0, std::span<const std::uint8_t>(m_front.data, m_front.used));
    m_front = {};
    // Patches in file order, the later of two at one place last; neighbouring ones go out together.
    std::stable_sort(m_late.begin(), m_late.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint8_t> run;
    std::size_t runAt = 0;
    for (const auto& [at, value] : m_late) {
        // Patches at 100, 102 and 110 make a run of bytes 100 to 105, written once 110 proves to
        // lie past its end at 106.
        if (!run.empty() && at > runAt + run.size()) {
            m_sink->writeAt(runAt, run);
            run.clear();
        }
        if (run.empty()) runAt = at;
        if (run.size() < at - runAt + 4) run.resize(at - runAt + 4);
        detail::storeU32(run.data() + (at - runAt), value);
    }
    if (!run.empty()) m_sink->writeAt(runAt, run);
    base::freeAll(m_late);
}

}  // namespace zelm
