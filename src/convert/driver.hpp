#pragma once
// What a front end gives a conversion: the terminal front end, the dialog's worker and the tests each
// implement this one interface. It owns nothing of the conversion: the map is the caller's, handed to
// the pipeline beside the driver.

#include <cstdint>
#include <string_view>

#include "map/stage_context.hpp"

namespace zelm {

// The stages of a conversion, announced as each begins (for timings; the display shows bars instead).
enum class Stage : std::uint8_t { reading, levels, routing, writing, report, done };

class Driver : public StageContext {
public:
    // Shows one text (UTF-8) to the user and returns once it has been acknowledged.
    virtual void errorBox(std::string_view text) = 0;
    // The same text, with what the system gave as the reason (and the path concerned where the text
    // names none): "Is a directory", "/x/r.html: Permission denied". The dialog shows its fixed texts
    // alone, so by default the reason is dropped; the terminal prints it after the text.
    virtual void errorBoxWithReason(std::string_view text, std::string_view /*reason*/) { errorBox(text); }
    // Called by the pipeline as each stage begins, and with Stage::done after the last one.
    virtual void stageStarted(Stage) {}
    // Called by the pipeline once both files are open, before the reading starts.
    virtual void clearAbort() {}
    // Called by the pipeline to create and destroy the display; the default display shows nothing.
    virtual void openProgress() {}
    virtual void closeProgress() {}
};

}  // namespace zelm
