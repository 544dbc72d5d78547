#pragma once
// Helpers of the dialog tests: finding controls, holding a conversion at a pump, files.

#include <QDir>
#include <QString>
#include <QWidget>
#include <condition_variable>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialog_units.hpp"

class QLabel;

namespace zelm::app::test {

// The control with the given number; fails the test when there is none.
template <class Widget>
Widget& control(const QWidget& dialog, const char* number) {
    auto* w = dialog.findChild<Widget*>(QString::fromLatin1(number));
    if (w == nullptr) {
        ADD_FAILURE() << "no control " << number;
        throw std::runtime_error("missing control");
    }
    return *w;
}

// The static text showing exactly `text` (several may show it: the n-th in creation order).
QLabel* staticText(const QWidget& dialog, const QString& text, int n = 0);

PixelRect pixelRect(const QWidget& w);
PixelRect expectedRect(DluRect rect);  // through the dialog font, as the dialogs convert

// Holds the conversion's worker at a pump until the test releases it.
class Gate {
public:
    void pass();  // worker: announce the arrival, wait for the release
    [[nodiscard]] bool hasArrived();
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_released = false;
};

// Changes the current folder for the lifetime of the object (the dialog's file choices and the
// build report use it).
class CurrentFolder {
public:
    explicit CurrentFolder(const QString& folder);
    ~CurrentFolder();
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    QString m_previous;
};

[[nodiscard]] std::vector<std::uint8_t> readBytes(const QString& path);
void writeBytes(const QString& path, const std::string& bytes);

// The same conversion as the terminal front end makes it: the real zelmbuild binary when the build
// has one, else the pipeline behind a driver without a window. Empty when it failed.
[[nodiscard]] std::vector<std::uint8_t> referenceConversion(const QString& input, int granularity,
                                                            const QString& workFolder);

}  // namespace zelm::app::test
