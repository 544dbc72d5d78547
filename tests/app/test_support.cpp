/*
 * Finds labels, converts rectangles, and reads and writes files for the dialog tests, and makes a
 * reference output by a route that needs no dialog. Gate blocks the thread that calls pass() until
 * another calls release(); both sides share two flags under one mutex. referenceConversion()
 * either starts the program named by ZELM_CLI or runs the pipeline in this process through
 * WindowlessDriver, then reads the result back from the work folder.
 */
#include "test_support.hpp"

#include <QFile>
#include <QLabel>
#include <QProcess>

#include "app/dialog_layout.hpp"
#include "convert/driver.hpp"
#include "convert/pipeline.hpp"
#include "map/map_data.hpp"

namespace zelm::app::test {

QLabel* staticText(const QWidget& dialog, const QString& text, int n) {
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        // n counts down on matching labels only, since && skips the decrement for others: with n =
        // 1 the first match lowers it to 0 and the second is returned.
        if (label->text() == text && n-- == 0) return label;
    }
    ADD_FAILURE() << "no static text '" << text.toStdString() << "'";
    return nullptr;
}

PixelRect pixelRect(const QWidget& w) { return {w.x(), w.y(), w.width(), w.height()}; }

PixelRect expectedRect(DluRect rect) { return toPixels(rect, dialogBaseUnits(dialogFont())); }

void Gate::pass() {
    std::unique_lock lock(m_mutex);
    m_arrived = true;
    m_changed.notify_all();
    // The predicate covers a release() that came first, and spurious wakeups. m_released is never
    // reset, so later passes go straight through.
    m_changed.wait(lock, [this] { return m_released; });
}

bool Gate::hasArrived() {
    const std::lock_guard lock(m_mutex);
    return m_arrived;
}

void Gate::release() {
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_changed.notify_all();
}

CurrentFolder::CurrentFolder(const QString& folder) : m_previous(QDir::currentPath()) { QDir::setCurrent(folder); }

CurrentFolder::~CurrentFolder() { QDir::setCurrent(m_previous); }

std::vector<std::uint8_t> readBytes(const QString& path) {
    QFile file(path);
    // An unreadable file and an empty one give the same empty vector.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

void writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    // ASSERT_ leaves this function only; the caller runs on, with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

namespace {

class WindowlessDriver final : public Driver {
public:
    bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view text) override { ADD_FAILURE() << "reference conversion: " << text; }

private:
    NullProgress m_progress;
};

}  // namespace

std::vector<std::uint8_t> referenceConversion(const QString& input, int granularity, const QString& workFolder) {
    const QString output = workFolder + QStringLiteral("/reference.zelm");
#ifdef ZELM_CLI
    QProcess cli;
    cli.setWorkingDirectory(workFolder);
    cli.start(QStringLiteral(ZELM_CLI), {input, QStringLiteral("-o"), output, QStringLiteral("-g"),
                                         QString::number(granularity), QStringLiteral("-q")});
    if (!cli.waitForFinished(120000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        ADD_FAILURE() << "zelmbuild failed: " << cli.readAllStandardError().toStdString();
        return {};
    }
#else
    // Matches the working directory given to the process in the other branch, so relative paths
    // resolve alike.
    const CurrentFolder inWork(workFolder);
    WindowlessDriver driver;
    convert::Request request;
    request.inputPath = input.toUtf8().toStdString();
    request.outputPath = output.toUtf8().toStdString();
    // The request counts from 0: granularity 6 becomes index 5.
    request.granularityIndex = granularity - 1;
    MapData map;
    if (convert::run(driver, map, request) != convert::Outcome::done) return {};
#endif
    return readBytes(output);
}

}  // namespace zelm::app::test
