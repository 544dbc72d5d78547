/*
 * Checks the main dialog and its about box from outside: texts, geometry, tab order, and what
 * clicks and keys do. Widgets are found by the number that serves as their object name, and
 * expected positions are written in dialog units and converted to pixels for the comparison. The
 * command tests share a fixture that swaps the exit handler and the file chooser for recorders, so
 * a Browse click gets a prepared answer at once and Quit leaves its status in a vector. One test
 * opens a real QFileDialog instead, to see that the requested folder reaches it.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "app/about_dlg.hpp"
#include "app/converter_dlg.hpp"
#include "test_support.hpp"

namespace zelm::app {
namespace {

using test::control;
using test::expectedRect;
using test::pixelRect;

// One row of a layout table. The rectangle is x, y, width and height in dialog units, not pixels,
// so it goes through expectedRect() before it is compared.
struct ControlCase {
    const char* number;
    const char* text;
    DluRect rect;
};

// Static texts are looked up by their wording instead of a number, so the text is both the search
// key and the expectation.
struct TextCase {
    const char* text;
    DluRect rect;
};

TEST(MainDialog, ShowsTheLayoutsTextsPositionsAndSizes) {
    CconverterDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("ZELM Tool v1.14"));
    const PixelRect client = expectedRect({0, 0, 290, 68});
    EXPECT_EQ(dialog.size(), QSize(client.w, client.h)) << "290 by 68 units";
    // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(dialog.windowIcon().isNull());

    const ControlCase buttons[] = {
        {"1005", "Quit", {233, 45, 50, 16}},
        {"1001", "Browse...", {233, 7, 50, 14}},
        {"1002", "Browse...", {233, 28, 50, 14}},
        {"1004", "Convert", {156, 45, 71, 16}},
    };
    for (const ControlCase& c : buttons) {
        SCOPED_TRACE(c.number);
        const auto& button = control<QPushButton>(dialog, c.number);
        EXPECT_EQ(button.text(), QString::fromUtf8(c.text));
        EXPECT_EQ(pixelRect(button), expectedRect(c.rect));
    }
    for (const char* number : {"1000", "1003"}) {
        SCOPED_TRACE(number);
        const auto& box = control<QLineEdit>(dialog, number);
        EXPECT_TRUE(box.text().isEmpty());
        EXPECT_TRUE(box.hasFrame());
        EXPECT_FALSE(box.isReadOnly());
    }
    EXPECT_EQ(pixelRect(control<QLineEdit>(dialog, "1000")), expectedRect({48, 7, 180, 14}));
    EXPECT_EQ(pixelRect(control<QLineEdit>(dialog, "1003")), expectedRect({48, 28, 180, 14}));

    const TextCase texts[] = {
        {"MP File:", {23, 10, 25, 12}}, {"ZELM File:", {14, 31, 34, 8}}, {"Granularity:", {9, 48, 39, 8}}};
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.text);
        const QLabel* label = test::staticText(dialog, QString::fromUtf8(c.text));
        // An ASSERT, since the label is dereferenced next; a changed wording shows up here as a
        // null pointer.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(pixelRect(*label), expectedRect(c.rect));
        EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
    }
    // The table above finds only the texts it lists; the total count catches an extra one.
    EXPECT_EQ(dialog.findChildren<QLabel*>().size(), 3);

    // The closed list keeps the style's height; position and width come from the layout.
    const auto& list = control<QComboBox>(dialog, "1019");
    const PixelRect listRect = expectedRect({48, 46, 105, 30});
    EXPECT_EQ(list.geometry().topLeft(), QPoint(listRect.x, listRect.y));
    EXPECT_EQ(list.width(), listRect.w);
    EXPECT_FALSE(list.isEditable());
}

TEST(MainDialog, StartsWithGranularitySixQuitAsDefaultAndFocusAndTheLayoutsTabOrder) {
    CconverterDlg dialog;
    const auto& list = control<QComboBox>(dialog, "1019");
    ASSERT_EQ(list.count(), 6);
    // The entries carry a leading space, " 1" to " 6", so the granularity is the index plus one:
    // index 5 is " 6".
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.itemText(i), QStringLiteral(" ") + QString::number(i + 1));
    EXPECT_EQ(list.currentIndex(), 5);
    EXPECT_EQ(list.currentText(), QStringLiteral(" 6"));

    auto& quit = control<QPushButton>(dialog, "1005");
    EXPECT_TRUE(quit.isDefault());
    for (const char* number : {"1001", "1002", "1004"}) EXPECT_FALSE(control<QPushButton>(dialog, number).isDefault());
    EXPECT_EQ(dialog.focusWidget(), &quit);

    std::vector<QString> order;
    QWidget* w = &quit;
    // The focus chain is a ring that also holds widgets Tab does not stop at, so these are
    // filtered out. The test comes at the end because the walk starts on its own end mark, and the
    // limit of 20 stops it should the chain not lead back to Quit.
    do {
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != &quit && order.size() < 20);
    const std::vector<QString> want = {QStringLiteral("1005"), QStringLiteral("1000"), QStringLiteral("1001"),
                                       QStringLiteral("1002"), QStringLiteral("1003"), QStringLiteral("1004"),
                                       QStringLiteral("1019")};
    EXPECT_EQ(order, want);
}

// Replaces the two ways out of the dialog before a test acts. Both handlers only record, so exits
// and requests show what the dialog asked for and how often.
class MainDialogCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.isValid());
        dialog.setExitHandler([this](int status) { exits.push_back(status); });
        dialog.setFileChooser([this](QWidget* owner, const FileRequest& request) {
            EXPECT_EQ(owner, &dialog);
            requests.push_back(request);
            // The answer is read at the moment of the click, so a test sets it beforehand; an
            // empty optional stands for a cancelled dialog.
            return answer;
        });
    }

    QString folder() const { return m_folder.path(); }

    QTemporaryDir m_folder;
    // Starts the tests outside m_folder, so that entering it through a chosen file is a visible
    // change.
    test::CurrentFolder m_cwd{QDir::tempPath()};
    CconverterDlg dialog;
    std::vector<int> exits;
    std::vector<FileRequest> requests;
    std::optional<QString> answer;
};

TEST_F(MainDialogCommands, BrowseForTheMapFileFillsBothBoxesAndEntersItsFolder) {
    // No such file is created: choosing a path only takes over its text and enters its folder.
    answer = folder() + QStringLiteral("/roads.mp");
    QTest::mouseClick(&control<QPushButton>(dialog, "1001"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, FileRequest::Mode::open);
    EXPECT_EQ(requests[0].filter, QStringLiteral("Polish map format(*.mp)"));
    EXPECT_EQ(requests[0].defaultSuffix, QStringLiteral("mp"));
    EXPECT_EQ(control<QLineEdit>(dialog, "1000").text(), folder() + QStringLiteral("/roads.mp"));
    // The output path is derived from the input by exchanging the suffix: roads.mp becomes
    // roads.zelm.
    EXPECT_EQ(control<QLineEdit>(dialog, "1003").text(), folder() + QStringLiteral("/roads.zelm"));
    EXPECT_EQ(dialog.inputPath(), folder() + QStringLiteral("/roads.mp"));
    EXPECT_EQ(dialog.outputPath(), folder() + QStringLiteral("/roads.zelm"));
    // The build report goes to the current folder, which choosing a file moves.
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(folder()).canonicalPath());

    // The exchange works on the whole path, not on the file name alone. The dot here stands in the
    // folder name, so ".maps/roads" is replaced and "/my.zelm" remains.
    answer = QStringLiteral("/my.maps/roads");
    QTest::mouseClick(&control<QPushButton>(dialog, "1001"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>(dialog, "1003").text(), QStringLiteral("/my.zelm"));

    answer.reset();  // cancelled: nothing changes
    QTest::mouseClick(&control<QPushButton>(dialog, "1001"), Qt::LeftButton);
    // The third request proves that the chooser was asked; the unchanged boxes are due to the
    // cancel and not to a lost click.
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(control<QLineEdit>(dialog, "1000").text(), QStringLiteral("/my.maps/roads"));
    EXPECT_EQ(control<QLineEdit>(dialog, "1003").text(), QStringLiteral("/my.zelm"));
    EXPECT_EQ(dialog.outputPath(), QStringLiteral("/my.zelm"));
}

TEST_F(MainDialogCommands, BrowseForTheZelmFileAsksWhereToSaveAndRefillsBothBoxes) {
    answer = folder() + QStringLiteral("/roads.mp");
    QTest::mouseClick(&control<QPushButton>(dialog, "1001"), Qt::LeftButton);
    // Typed into box 1000 alone, a path is not read yet: the refill shows the last chosen one.
    QTest::keyClicks(&control<QLineEdit>(dialog, "1000"), QStringLiteral("x"));

    answer = folder() + QStringLiteral("/out.zelm");
    QTest::mouseClick(&control<QPushButton>(dialog, "1002"), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].mode, FileRequest::Mode::save);
    EXPECT_EQ(requests[1].filter, QStringLiteral("Vorlane Vector Map(*.zelm)"));
    EXPECT_EQ(requests[1].defaultSuffix, QStringLiteral("zelm"));
    EXPECT_TRUE(requests[1].confirmOverwrite);
    // The typed "x" is gone: the refill writes both boxes from the stored paths, while the output
    // box takes the new choice.
    EXPECT_EQ(control<QLineEdit>(dialog, "1000").text(), folder() + QStringLiteral("/roads.mp"));
    EXPECT_EQ(control<QLineEdit>(dialog, "1003").text(), folder() + QStringLiteral("/out.zelm"));

    answer.reset();
    QTest::mouseClick(&control<QPushButton>(dialog, "1002"), Qt::LeftButton);
    EXPECT_EQ(control<QLineEdit>(dialog, "1003").text(), folder() + QStringLiteral("/out.zelm"));
    EXPECT_EQ(dialog.outputPath(), folder() + QStringLiteral("/out.zelm"));
}

TEST_F(MainDialogCommands, FileDialogsOpenInTheFolderOfTheLastChoice) {
    const QString maps = folder() + QStringLiteral("/maps");
    const QString out = folder() + QStringLiteral("/out");
    // The folders are really created, because choosing a file makes its folder the current one.
    ASSERT_TRUE(QDir().mkpath(maps) && QDir().mkpath(out));
    const QString start = QDir::currentPath();
    // Returns the folder the dialog was asked to open in, which was fixed before the answer took
    // effect. Each expectation below therefore reflects earlier choices: picking maps/roads.mp
    // still reports the start folder, and the next call reports maps. Both buttons share this
    // memory.
    const auto browse = [&](const char* number, std::optional<QString> chosen) {
        answer = std::move(chosen);
        QTest::mouseClick(&control<QPushButton>(dialog, number), Qt::LeftButton);
        return requests.back().folder;
    };
    EXPECT_EQ(browse("1002", std::nullopt), start) << "the current folder at first";
    EXPECT_EQ(browse("1001", maps + QStringLiteral("/roads.mp")), start);
    EXPECT_EQ(browse("1002", out + QStringLiteral("/roads.zelm")), maps);
    EXPECT_EQ(browse("1001", std::nullopt), out);
    EXPECT_EQ(browse("1002", std::nullopt), out) << "a cancelled choice is none";
}

TEST(FileChooser, DesktopDialogOpensInTheRequestedFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString shown;
    QTimer poll;
    // The chooser call below blocks until its dialog closes, so the timer works from inside that
    // dialog's event loop. It looks every 10 ms, notes the folder of a visible file dialog and
    // then rejects it, which lets the call return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* fileDialog = qobject_cast<QFileDialog*>(w);
            if (fileDialog == nullptr || !fileDialog->isVisible()) continue;
            shown = fileDialog->directory().absolutePath();
            fileDialog->reject();
        }
    });
    poll.start(10);
    const FileRequest request{FileRequest::Mode::open, QStringLiteral("Polish map format(*.mp)"), QStringLiteral("mp"),
                              true, folder.path()};
    // A rejected dialog must come back as an empty optional, the same value the fixture uses for a
    // cancel.
    EXPECT_FALSE(platformFileChooser()(nullptr, request).has_value());
    EXPECT_EQ(shown, QDir(folder.path()).absolutePath());
}

TEST_F(MainDialogCommands, EditingTheZelmBoxReadsBothBoxes) {
    QTest::keyClicks(&control<QLineEdit>(dialog, "1000"), QStringLiteral("a.mp"));
    // Typing into box 1000 does not store its text. The first key in box 1003 reads both boxes,
    // which is why the input path is known only afterwards.
    EXPECT_TRUE(dialog.inputPath().isEmpty());
    QTest::keyClicks(&control<QLineEdit>(dialog, "1003"), QStringLiteral("b"));
    EXPECT_EQ(dialog.inputPath(), QStringLiteral("a.mp"));
    EXPECT_EQ(dialog.outputPath(), QStringLiteral("b"));
}

TEST_F(MainDialogCommands, EnterInEitherBoxActivatesQuit) {
    dialog.show();
    for (const char* number : {"1000", "1003"}) {
        SCOPED_TRACE(number);
        auto& box = control<QLineEdit>(dialog, number);
        box.setFocus();
        // Cleared for each box, so that exactly one exit with status 0 is counted per key press.
        exits.clear();
        QTest::keyClick(&box, Qt::Key_Return);
        EXPECT_EQ(exits, std::vector<int>{0});
    }
    // Enter must reach the default button and not one of the Browse buttons, which would leave a
    // request here.
    EXPECT_TRUE(requests.empty());
}

TEST_F(MainDialogCommands, EscEndsTheDialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Esc only rejects the dialog; the exit handler belongs to Quit and stays uncalled.
    EXPECT_TRUE(exits.empty());
}

// Shared by the tests that open the box in different ways. It runs after the opening command has
// returned, so the box must open without blocking its caller. A failed ASSERT in here ends only
// this helper, not the calling test.
void expectAboutBox(CconverterDlg& dialog) {
    // A QPointer turns null when its object is deleted, which is how the last check sees that OK
    // destroys the box and does not just hide it.
    QPointer<CAboutDlg> about = dialog.findChild<CAboutDlg*>();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return about->isVisible(); }));
    EXPECT_TRUE(about->isModal());
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About ZELM Tool"));
    const PixelRect client = expectedRect({0, 0, 235, 55});
    EXPECT_EQ(about->size(), QSize(client.w, client.h));
    const TextCase texts[] = {{"MP to ZELM converter Version 1.14", {40, 10, 119, 8}},
                              {"Builds ZELM maps from MP text", {40, 25, 119, 8}}};
    for (const TextCase& c : texts) {
        const QLabel* label = test::staticText(*about, QString::fromUtf8(c.text));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(pixelRect(*label), expectedRect(c.rect));
    }
    auto& ok = control<QPushButton>(*about, "1");
    EXPECT_EQ(ok.text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok.isDefault());
    EXPECT_EQ(pixelRect(ok), expectedRect({178, 7, 50, 16}));
    QTest::mouseClick(&ok, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return about.isNull(); }));
}

TEST_F(MainDialogCommands, AboutItemOfTheContextMenuOpensTheAboutBox) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.mapToGlobal(QPoint(5, 5)));
    // sendEvent() delivers the event directly and must return with the menu still open; a menu
    // that blocked here would keep the test from inspecting it.
    QApplication::sendEvent(&dialog, &event);
    auto* menu = dialog.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }));
    ASSERT_EQ(menu->actions().size(), 1);
    QAction* item = menu->actions().front();
    EXPECT_EQ(item->text(), QStringLiteral("&About converter..."));
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::Key_F1));
    // Closed before the action is triggered, the order in which a menu handles a real choice.
    menu->close();
    item->trigger();
    expectAboutBox(dialog);
    EXPECT_TRUE(dialog.isVisible());  // closing the box returns to the main dialog
}

TEST_F(MainDialogCommands, F1OpensTheAboutBox) {
    dialog.show();
    dialog.activateWindow();
    // Being exposed is not enough here: Qt matches a window shortcut only while its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F1);
    expectAboutBox(dialog);
}

}  // namespace
}  // namespace zelm::app
