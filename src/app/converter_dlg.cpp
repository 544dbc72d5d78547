/*
 * Turns the user's choices into a conversion request and shows what comes back. Paths travel from
 * the boxes or the file chooser into m_inputPath and m_outputPath, and from there as UTF-8 into
 * the request that the worker runs. The worker's signals then drive the progress window and the
 * error boxes on the user-interface thread, and conversionDone() closes the cycle. Between start
 * and end, isConverting() locks the dialog's commands, so that paths, map and current folder are
 * not changed by them under a running conversion.
 */
#include "app/converter_dlg.hpp"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <optional>
#include <string>

#include "app/about_dlg.hpp"
#include "app/app_icon.hpp"
#include "app/dialog_layout.hpp"
#include "app/output_name.hpp"
#include "app/progress_dlg.hpp"

namespace zelm::app {

namespace {

// Requests carry their paths as UTF-8; conversionDone() reads the path back with fromStdString(),
// which expects the same encoding.
std::string toUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// Error boxes are captioned with the name of the program the user started, whichever of its
// executables shows the dialog.
const QString kProgramName = QStringLiteral("zelmbuild");

// Only builds the box: the caller connects and shows it. Plain text keeps characters such as < in
// a message from being read as markup, and the box deletes itself once closed.
QMessageBox* makeErrorBox(const QString& text, QWidget* owner) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, kProgramName, text, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

// The folder of a chosen file becomes the current folder, where the build report is written; a
// folder that does not exist leaves the current one.
void enterFolderOf(const QString& path) { QDir::setCurrent(QFileInfo(path).absolutePath()); }

}  // namespace

CconverterDlg::CconverterDlg(QWidget* parent) : QDialog(parent), m_chooser(platformFileChooser()) {
    setWindowTitle(QStringLiteral("ZELM Tool v1.14"));
    setWindowIcon(appIcon());
    const DialogLayout layout(*this, 290, 68);

    // In the layout's order, which is also the order of tab stops.
    m_quit = layout.pushButton("1005", QStringLiteral("Quit"), {233, 45, 50, 16});
    m_quit->setDefault(true);
    layout.staticText(QStringLiteral("MP File:"), {23, 10, 25, 12});
    m_inputBox = layout.editBox("1000", {48, 7, 180, 14});
    QPushButton* browseInput = layout.pushButton("1001", QStringLiteral("Browse..."), {233, 7, 50, 14});
    QPushButton* browseOutput = layout.pushButton("1002", QStringLiteral("Browse..."), {233, 28, 50, 14});
    m_outputBox = layout.editBox("1003", {48, 28, 180, 14});
    layout.staticText(QStringLiteral("ZELM File:"), {14, 31, 34, 8});
    QPushButton* convertButton = layout.pushButton("1004", QStringLiteral("Convert"), {156, 45, 71, 16});
    layout.staticText(QStringLiteral("Granularity:"), {9, 48, 39, 8});
    m_granularity = new QComboBox(this);
    m_granularity->setObjectName(QStringLiteral("1019"));
    {
        // The closed list is as tall as the style makes it; 30 units of the layout include the
        // dropped-down part, which shows all six items.
        const PixelRect r = toPixels({48, 46, 105, 30}, layout.base());
        m_granularity->setGeometry(r.x, r.y, r.w, m_granularity->sizeHint().height());
    }
    for (int g = 1; g <= 6; ++g) m_granularity->addItem(QStringLiteral(" ") + QString::number(g));
    // Index 5 is the item that shows 6. startConversion() passes on this zero-based index, not the
    // number shown.
    m_granularity->setCurrentIndex(5);

    QWidget* const tabOrder[] = {m_quit,      m_inputBox,    browseInput,  browseOutput,
                                 m_outputBox, convertButton, m_granularity};
    // Each call links one neighbouring pair, so the seven controls need six calls, starting at i =
    // 1.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_quit->setFocus();

    // The desktop's window menu cannot be extended, so the About item sits in the dialog's context
    // menu and on F1.
    auto* about = new QAction(QStringLiteral("&About converter..."), this);
    about->setShortcut(QKeySequence(Qt::Key_F1));
    about->setShortcutContext(Qt::WindowShortcut);
    // Added to the dialog as well as to the menu, so that F1 works while the menu is closed.
    addAction(about);
    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(about);

    connect(about, &QAction::triggered, this, &CconverterDlg::showAbout);
    connect(m_quit, &QPushButton::clicked, this, &CconverterDlg::quit);
    connect(browseInput, &QPushButton::clicked, this, &CconverterDlg::browseInput);
    connect(browseOutput, &QPushButton::clicked, this, &CconverterDlg::browseOutput);
    connect(convertButton, &QPushButton::clicked, this, &CconverterDlg::startConversion);
    // Only the user's edits count: filling the boxes from the paths does not read them back.
    connect(m_outputBox, &QLineEdit::textEdited, this, &CconverterDlg::readBoxes);

    connect(&m_worker, &ConversionWorker::progressOpened, this, &CconverterDlg::createProgressWindow);
    connect(&m_worker, &ConversionWorker::progressShown, this, &CconverterDlg::showProgressWindow);
    connect(&m_worker, &ConversionWorker::progressChanged, this, &CconverterDlg::applyProgress);
    connect(&m_worker, &ConversionWorker::progressClosed, this, &CconverterDlg::destroyProgressWindow);
    connect(&m_worker, &ConversionWorker::errorRaised, this, &CconverterDlg::showErrorBox);
    connect(&m_worker, &ConversionWorker::finished, this, &CconverterDlg::conversionDone);
}

CconverterDlg::~CconverterDlg() = default;

// --- the dialog's own commands (user-interface thread) ---

void CconverterDlg::readBoxes() {
    // Both paths are refreshed, although only edits of the output box are connected to this; text
    // typed into the input box is otherwise picked up by startConversion().
    m_inputPath = m_inputBox->text();
    m_outputPath = m_outputBox->text();
}

void CconverterDlg::fillBoxes() {
    m_inputBox->setText(m_inputPath);
    m_outputBox->setText(m_outputPath);
}

// Fills in the start folder itself, so callers leave that field empty. A cancelled choice returns
// nothing and changes neither the last folder nor the current one.
std::optional<QString> CconverterDlg::chooseFile(FileRequest request) {
    request.folder = m_lastFolder.isEmpty() ? QDir::currentPath() : m_lastFolder;
    std::optional<QString> chosen = m_chooser(this, request);
    if (!chosen) return chosen;
    m_lastFolder = QFileInfo(*chosen).absolutePath();
    enterFolderOf(*chosen);
    return chosen;
}

void CconverterDlg::browseInput() {
    if (isConverting()) return;
    const std::optional<QString> chosen = chooseFile(
        {FileRequest::Mode::open, QStringLiteral("Polish map format(*.mp)"), QStringLiteral("mp"), true, {}});
    if (!chosen) return;
    m_inputPath = *chosen;
    // Choosing an input replaces the output path too, even one the user had typed.
    m_outputPath = QString::fromStdString(outputPathForInput(toUtf8(m_inputPath)));
    fillBoxes();
}

void CconverterDlg::browseOutput() {
    if (isConverting()) return;
    const std::optional<QString> chosen = chooseFile(
        {FileRequest::Mode::save, QStringLiteral("Vorlane Vector Map(*.zelm)"), QStringLiteral("zelm"), true, {}});
    if (!chosen) return;
    m_outputPath = *chosen;
    fillBoxes();
}

// Returns as soon as the worker has its thread; the result arrives later in conversionDone(). The
// test for a running conversion also keeps the precondition of ConversionWorker::start().
void CconverterDlg::startConversion() {
    if (isConverting()) return;
    readBoxes();
    convert::Request request;
    request.inputPath = toUtf8(m_inputPath);
    request.outputPath = toUtf8(m_outputPath);
    request.granularityIndex = m_granularity->currentIndex();
    request.threads = m_threads;
    m_worker.start(std::move(request));
}

void CconverterDlg::quit() {
    if (isConverting()) return;
    // Allowed here because no conversion runs, so the map belongs to this thread. It is emptied
    // before the exit handler is called; without a handler the dialog simply stays open.
    m_worker.map() = MapData{};
    if (m_exit) m_exit(0);
}

void CconverterDlg::showAbout() {
    if (isConverting()) return;
    auto* box = new CAboutDlg(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void CconverterDlg::reject() {
    if (!isConverting()) QDialog::reject();
}

void CconverterDlg::closeEvent(QCloseEvent* event) {
    if (isConverting()) {
        event->ignore();
        return;
    }
    // QDialog's own handler closes a visible dialog through reject(), which lets it pass since no
    // conversion runs.
    QDialog::closeEvent(event);
}

void CconverterDlg::contextMenuEvent(QContextMenuEvent* event) {
    if (!isConverting()) m_contextMenu->popup(event->globalPos());
}

// Only leaves a mark for the conversion's next pump. The progress window stays until the worker
// reports that it is closed.
void CconverterDlg::onAbort() { m_worker.requestAbort(); }

// --- what the worker publishes (user-interface thread) ---

void CconverterDlg::createProgressWindow() {
    // The observer base is private, so the conversion to it must happen inside this class;
    // make_unique could not do it from a plain `this`.
    MProgressObserver* observer = this;
    m_progressDlg = std::make_unique<CProgressDlg>(observer, this);
}

void CconverterDlg::showProgressWindow() {
    if (m_progressDlg) m_progressDlg->show();
}

void CconverterDlg::applyProgress() {
    // Taken even when no window exists: the worker does not announce a further state until this
    // one has been taken.
    const std::optional<ProgressState> state = m_worker.takeShownState();
    if (state && m_progressDlg) m_progressDlg->setState(*state);
}

void CconverterDlg::destroyProgressWindow() { m_progressDlg.reset(); }

void CconverterDlg::showErrorBox(const QString& text) {
    QMessageBox* box = makeErrorBox(text, this);
    // The conversion waits in errorBox() for this connection. finished() comes whether the box is
    // closed by OK, Esc or its close button, so each of them lets the conversion go on.
    connect(box, &QMessageBox::finished, &m_worker, &ConversionWorker::acknowledgeError);
    box->show();
}

void CconverterDlg::conversionDone(convert::Outcome outcome) {
    m_outputPath = QString::fromStdString(m_worker.request().outputPath);
    // Covers a conversion that ended without closing its window, and does nothing if it is already
    // gone. It precedes the signal so that receivers find progressDlg() null; isConverting() is
    // false by then as well, so they may start the next conversion.
    m_progressDlg.reset();
    emit conversionFinished(outcome);
}

}  // namespace zelm::app
