// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QtTest>

#include "controls/Colours.h"
#include "controls/Look.h"
#include "mainwindow/AboutWindow.h"
#include "mainwindow/Form2.h"
#include "support/ScreenReader.h"
#include "support/ShellFixture.h"

// The banner captions' answer to the pointer, and the about window.
class TestChrome : public QObject
{
    Q_OBJECT

    // The main window as the program opens it.
    struct Running : ShellFixture
    {
        Form1* form = start();
    };

    // Whether the caption is drawn with the focus mark: a ring in the mark's colour along its edge.
    static bool showsFocusMark(Label* caption)
    {
        // The caption is grabbed as it is painted at this moment, so the check sees the drawn ring
        // itself rather than any focus property of the widget.
        const QImage image = caption->grab().toImage();
        const int right = image.width() - 1, bottom = image.height() - 1;
        // The four corners plus the top and left midpoints are sampled, and all six must be in the
        // mark's colour. For a 100×20 grab the points are (0,0), (99,0), (0,19), (99,19), (49,0)
        // and (0,9), since right/2 and bottom/2 use integer division.
        for (const QPoint& p : {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom),
                                QPoint(right / 2, 0), QPoint(0, bottom / 2)}) {
            // The colours must match exactly, so a single sampled pixel in any other shade counts
            // as no mark.
            if (image.pixelColor(p) != colours::selection)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the program's look the focus mark is not drawn at all, and showsFocusMark would
        // return false in every row, including the Tab rows that expect it.
        useProgramLook(*qApp); // as the program draws, focus mark included
        // Closing the last window, as the Exit caption does in linksByKeyboard, must not end the
        // application, because the later test functions still need it running.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Every window a test leaves open, such as an about window or the main window, is closed here,
    // so each row starts with only the windows it creates itself.
    void cleanup() { closeAllWindows(); }

    void hover_data()
    {
        // A plain object name means moving the pointer over that widget. The words "click X", "tab
        // X", "away", "again" and "close about" are actions, and hover() interprets them in order.
        QTest::addColumn<QStringList>("moves");
        QTest::addColumn<QString>("dark");       // the one dark list caption, or empty
        QTest::addColumn<QString>("underlined"); // the one underlined banner link, or empty
        QTest::addColumn<QString>("framed");     // the one caption with a focus mark, or empty

        // The framed column defaults to empty, so rows that never use Tab need not mention the
        // focus mark.
        auto row = [](const char* name, QStringList moves, const char* dark, const char* underlined,
                      const char* framed = "") {
            QTest::newRow(name) << moves << QString::fromLatin1(dark) << QString::fromLatin1(underlined)
                                << QString::fromLatin1(framed);
        };
        // img is the banner and panel is the second image. back names the window itself, which
        // hover() handles apart from its children.
        const QString l10 = QStringLiteral("Label10"), l11 = QStringLiteral("Label11"),
                      l13 = QStringLiteral("Label13"), l16 = QStringLiteral("Label16"),
                      l19 = QStringLiteral("Label19"), img = QStringLiteral("Image1"),
                      panel = QStringLiteral("Image2"), back = QStringLiteral("Form1");
        row("at rest", {}, "", "");
        row("over Enlarge File List", {l10}, "Label10", "");
        row("over Enlarge Directory List", {l13}, "Label13", "");
        row("over Return To Normal", {l16}, "Label16", "");
        // Returning to the banner takes away the dark colour that a list caption got while the
        // pointer was over it.
        row("banner then caption then banner", {img, l13, img}, "", "");
        row("one list caption to another", {l10, img, l13}, "Label13", "");
        row("list captions directly", {l10, l16}, "Label16", "");
        row("over View Program Information", {l11}, "", "Label11");
        row("Exit after View", {l11, l19}, "", "Label19");
        // The list captions (Label10, Label13, Label16) and the links (Label11, Label19) keep
        // separate hover states, so hovering one group never resets the other.
        row("groups are independent", {l13, l19}, "Label13", "Label19");
        row("links leave list captions alone", {l16, l11, l19}, "Label16", "Label19");
        row("the banner rests both groups", {l16, l11, img}, "", "");
        // Moving over the panel image or the bare window background leaves both groups exactly as
        // the last caption left them.
        row("the panel and the window do not", {l10, l19, panel, back}, "Label10", "Label19");
        row("a click keeps the look", {l13, QStringLiteral("click Label13")}, "Label13", "");
        // The focus mark is for the keyboard: a click never shows it, nor does the window's
        // focus coming back after one.
        const QString away = QStringLiteral("away"), again = QStringLiteral("again");
        row("a click, the window away and back", {l13, QStringLiteral("click Label13"), away, again},
            "Label13", "");
        row("View Program Information clicked and its window closed",
            {l11, QStringLiteral("click Label11"), QStringLiteral("close about"), again}, "", "Label11");
        // Only keyboard focus shows the mark, so these are the only rows with a framed caption.
        row("Tab to a caption", {QStringLiteral("tab Label13")}, "", "", "Label13");
        row("Tab, the window away and back", {QStringLiteral("tab Label11"), away, again}, "", "", "Label11");
        row("Tab, then a click", {QStringLiteral("tab Label13"), l13, QStringLiteral("click Label13")},
            "Label13", "");
    }

    void hover()
    {
        QFETCH(QStringList, moves);
        QFETCH(QString, dark);
        QFETCH(QString, underlined);
        QFETCH(QString, framed);

        Running run;
        Form1& f = *run.form;
        // The window must be active before the rows run, because the Tab steps need keyboard focus
        // and hover is checked against it.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // From the window's bare background, which hovers nothing: a move to where the last row
        // left the pointer would not count as a move.
        QTest::mouseMove(&f, QPoint(3, 500));
        // Another program's window, as far as the main window can tell, away from the pointer.
        QWidget elsewhere;
        const QRect screen = f.screen()->geometry();
        // This is a 20×20 window in the screen's bottom-right corner. On a 1920×1080 screen
        // bottomRight() is (1919,1079), so the window spans (1899,1059) to (1918,1078).
        elsewhere.setGeometry(QRect(screen.bottomRight() - QPoint(20, 20), QSize(20, 20)));
        // If it overlapped the main window, showing it could put it under the pointer and change
        // the hover state being tested.
        QVERIFY(!elsewhere.geometry().intersects(f.frameGeometry()));
        for (const QString& move : std::as_const(moves)) {
            if (move.startsWith(QStringLiteral("click "))) {
                // mid(6) strips the "click " prefix, leaving the object name to look up.
                QTest::mouseClick(f.findChild<Label*>(move.mid(6)), Qt::LeftButton);
                continue;
            }
            if (move.startsWith(QStringLiteral("tab "))) {
                QWidget* target = f.findChild<Label*>(move.mid(4));
                // Tab is pressed from whatever widget holds focus until the target gets it, at
                // most 40 times. The QCOMPARE below fails if the tab chain never reaches the
                // target.
                for (int i = 0; i < 40 && QApplication::focusWidget() != target; ++i)
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), target);
                continue;
            }
            if (move == QStringLiteral("away")) {
                elsewhere.show();
                elsewhere.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
                continue;
            }
            if (move == QStringLiteral("close about")) {
                // This step assumes an earlier click on Label11 has already opened the about
                // window.
                QVERIFY(run.shell.about().window());
                run.shell.about().window()->close();
                deleteClosedWindows();
                continue;
            }
            if (move == QStringLiteral("again")) {
                f.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&f));
                continue;
            }
            QWidget* target =
                move == QStringLiteral("Form1") ? static_cast<QWidget*>(&f) : f.findChild<QWidget*>(move);
            // The move's name is passed as the failure message, so a misspelt object name in a row
            // is reported.
            QVERIFY2(target, qPrintable(move));
            // A point of the target that no child covers.
            QPoint at(target->width() - 2, target->height() - 2);
            // The window's bottom-right corner may lie under a child widget, so the bare
            // background point used at the start is taken instead.
            if (move == QStringLiteral("Form1"))
                at = QPoint(3, 500);
            QTest::mouseMove(target, at);
            // Pending enter and leave events are delivered before the next step, so each move
            // takes effect in order.
            QCoreApplication::processEvents();
        }
        // List captions stay underlined at all times; only the one under the pointer turns dark.
        for (Label* caption : {f.Label10, f.Label13, f.Label16}) {
            QCOMPARE(caption->textColor(),
                     caption->objectName() == dark ? colours::hoverBlue : colours::linkBlue);
            QVERIFY(caption->isUnderlined());
        }
        // Link captions stay grey at all times; only the one under the pointer is underlined.
        for (Label* caption : {f.Label11, f.Label19}) {
            QCOMPARE(caption->isUnderlined(), caption->objectName() == underlined);
            QCOMPARE(caption->textColor(), colours::midGrey);
        }
        // At most one caption, the framed one, may carry the mark. The caption's name is the
        // failure message.
        for (Label* caption : {f.Label10, f.Label13, f.Label16, f.Label11, f.Label19})
            QVERIFY2(showsFocusMark(caption) == (caption->objectName() == framed),
                     qPrintable(caption->objectName()));
        QCOMPARE(f.cursor().shape(), Qt::ArrowCursor);
        const QString dir = qEnvironmentVariable("TILECAST_SCREENSHOT_DIR");
        // Screenshots are saved only when the directory variable is set and the row has a single
        // move. The file is named after that move, e.g. banner-over-Label10.png.
        if (!dir.isEmpty() && moves.size() == 1)
            f.grab(f.Image1->geometry()).save(dir + QStringLiteral("/banner-over-%1.png").arg(moves.first()));
    }

    void aboutWindow()
    {
        Running run;
        QTest::mouseClick(run.form->Label11, Qt::LeftButton);
        QPointer<Form2> about = run.shell.about().window();
        QVERIFY(about && about->isVisible());
        // A second click while the about window is open must bring back the same window, not a new
        // one. The count of visible Form2 windows below confirms that.
        QTest::mouseClick(run.form->Label11, Qt::LeftButton);
        QCOMPARE(run.shell.about().window(), about.data());
        int abouts = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            abouts += qobject_cast<Form2*>(w) && w->isVisible() ? 1 : 0;
        QCOMPARE(abouts, 1);

        QCOMPARE(about->windowTitle(), QStringLiteral("Program Information"));
        QCOMPARE(about->size(), QSize(342, 293));
        QVERIFY(about->windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!about->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!about->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // The image starts 72 pixels above the window's top edge, so its upper part is cut off.
        QCOMPARE(about->Image1->geometry(), QRect(0, -72, 64, 372));
        QCOMPARE(about->Label1->caption(), QStringLiteral("Tilecast"));
        QCOMPARE(about->Label2->caption(), QStringLiteral("Version: 1.2 (1.2.0.9)"));
        QCOMPARE(about->Label3->caption(), QStringLiteral("By Halvane"));
        QCOMPARE(about->Label4->caption(), QStringLiteral("Organization: Quorvik"));
        QVERIFY(about->Label5->isUnderlined());
        QVERIFY(about->Label6->caption().startsWith(QStringLiteral("This application is designed")));
        QVERIFY(about->Label7->caption().endsWith(QStringLiteral("readme.txt file.")));
        // With no push buttons, the title bar's close button is the window's only way to close.
        QVERIFY(about->findChildren<QPushButton*>().isEmpty());

        // The address is not a link: a click does nothing.
        QTest::mouseClick(about->Label5, Qt::LeftButton);
        // If clicking Label5 had acted as a link, it could have opened or closed something; the
        // window is still shown.
        QVERIFY(about->isVisible());
        const QString dir = qEnvironmentVariable("TILECAST_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            about->grab().save(dir + QStringLiteral("/form2-offscreen.png"));

        // The main window keeps working meanwhile; the exit closes both.
        QTest::mouseClick(run.form->Label13, Qt::LeftButton);
        // Clicking Label13 enlarges the folder list while the about window is open, which shows
        // the main window still answers.
        QCOMPARE(run.form->Dir1->height(), 126);
        QTest::mouseClick(run.form->Label19, Qt::LeftButton);
        deleteClosedWindows();
        // Once the closed windows are deleted, the about window is gone as well, so exiting from
        // the main window takes it along.
        QVERIFY(about.isNull());
    }

    // The captions that act as links work from the keyboard too.
    void linksByKeyboard_data()
    {
        QTest::addColumn<QString>("caption");
        // The key is stored as an int and turned back into Qt::Key when the key is pressed.
        QTest::addColumn<int>("key");
        QTest::newRow("Space on Enlarge Directory List") << QStringLiteral("Label13") << int(Qt::Key_Space);
        QTest::newRow("Enter on Enlarge File List") << QStringLiteral("Label10") << int(Qt::Key_Return);
        QTest::newRow("Enter on View Program Information")
            << QStringLiteral("Label11") << int(Qt::Key_Return);
        QTest::newRow("Space on Exit Application") << QStringLiteral("Label19") << int(Qt::Key_Space);
    }

    void linksByKeyboard()
    {
        QFETCH(QString, caption);
        QFETCH(int, key);
        Running run;
        QPointer<Form1> form = run.form;
        auto* label = form->findChild<Label*>(caption);
        // Without Tab focus a keyboard user could never reach the caption to press a key on it.
        QVERIFY(label->focusPolicy() & Qt::TabFocus);
        // A screen reader announces the caption the link shows.
        QCOMPARE(screenReaderName(label), label->caption());
        QTest::keyClick(label, Qt::Key(key));
        // Exit closes the main window; deleting closed windows lets the QPointer below turn null.
        deleteClosedWindows();
        // Each caption is checked for its own effect: the folder list grows to 126, the file list
        // to 136, the about window opens, and Exit leaves the form deleted.
        if (caption == QStringLiteral("Label13"))
            QCOMPARE(form->Dir1->height(), 126);
        else if (caption == QStringLiteral("Label10"))
            QCOMPARE(form->File1->height(), 136);
        else if (caption == QStringLiteral("Label11"))
            QVERIFY(run.shell.about().window() && run.shell.about().window()->isVisible());
        else
            QVERIFY(form.isNull());
    }

    void aboutWindowClosedAndReopened()
    {
        Running run;
        QTest::mouseClick(run.form->Label11, Qt::LeftButton);
        QPointer<Form2> first = run.shell.about().window();
        first->close();
        deleteClosedWindows();
        // The first about window is really deleted. The second click must therefore create a new
        // window instead of reusing one that no longer exists.
        QVERIFY(first.isNull());
        QTest::mouseClick(run.form->Label11, Qt::LeftButton);
        QVERIFY(run.shell.about().window() && run.shell.about().window()->isVisible());
    }
};

// QTEST_MAIN creates the QApplication and runs every private slot in the order it is declared,
// calling cleanup after each one.
QTEST_MAIN(TestChrome)
#include "test_chrome.moc"
