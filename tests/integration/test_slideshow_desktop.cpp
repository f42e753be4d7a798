// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>

#include "support/ProgramTexts.h"
#include "support/TilecastUnderTest.h"

// The slide show as a person runs it: three pictures picked with the
// keyboard, "Activate!", the pictures reaching the messenger one second
// apart, the empty fourth slot refused, and the tray icon.
class PictureRecorder : public QObject
{
    Q_OBJECT
public:
    // The clock starts when the recorder is built. Only differences between recorded times are
    // checked, so the exact starting point does not matter.
    PictureRecorder() { clock.start(); }
    // The destructor removes the same signal match that listen() added, so no late signal can
    // reach the recorder after it is destroyed.
    ~PictureRecorder() override
    {
        QDBusConnection::sessionBus().disconnect(service, path, interface, signal, this,
                                                 SLOT(changed(QString)));
    }

    // Returns true only if the session bus accepted the match. The test calls it before starting
    // tilecast, so the first picture change cannot be missed.
    bool listen()
    {
        return QDBusConnection::sessionBus().connect(service, path, interface, signal, this,
                                                     SLOT(changed(QString)));
    }

    // Each entry pairs the milliseconds since construction with the path carried by the signal.
    // The test reads the first three paths and the gaps between them.
    QList<QPair<qint64, QString>> changes; // when, which path
    QElapsedTimer clock;
    const QString service = contract::Service;
    const QString path = contract::Path;
    const QString interface = standin::ControlInterface;
    const QString signal = QStringLiteral("DisplayPictureChanged");

public Q_SLOTS:
    // Runs on the event loop, so entries arrive only while the test polls, for example inside
    // QTRY_VERIFY_WITH_TIMEOUT.
    void changed(const QString& path) { changes.append({clock.elapsed(), path}); }
};

class TestSlideShowDesktop : public QObject
{
    Q_OBJECT

    struct TrayIconWindow
    {
        // The window id as printed by xdotool; it is passed back to xdotool for the click.
        QString id;
        // Parsed from xwininfo output; used to aim the click at the icon's centre.
        QSize size;
    };

    // The XEmbed tray icon: a small viewable window of the program's class.
    static std::optional<TrayIconWindow> trayIconWindow()
    {
        // Searches by class name with an anchored pattern and waits up to five seconds. If nothing
        // is printed, the loop does not run and the function returns nullopt.
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^tilecast$")});
        search.waitForFinished(5000);
        const QStringList ids =
            QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
            info.waitForFinished(5000);
            const QString text = QString::fromLatin1(info.readAllStandardOutput());
            // Reads the digits after a field label such as "Width: ". A missing field gives an
            // empty capture, which toInt turns into 0, and a width of 0 fails the check below.
            const auto number = [&text](const char* field) {
                return QRegularExpression(QStringLiteral("%1: (\\d+)").arg(QLatin1String(field)))
                    .match(text)
                    .captured(1)
                    .toInt();
            };
            const QSize size(number("Width"), number("Height"));
            const bool viewable = text.contains(QStringLiteral("IsViewable"));
            // Only a viewable window at most 64 pixels wide counts as the icon; the main window is
            // far wider and is skipped. Height is not checked.
            if (viewable && size.width() > 0 && size.width() <= 64)
                return TrayIconWindow{id, size};
        }
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() { TILECAST_REQUIRE_DESKTOP(testsupport::DesktopNeeds{true, true, true}); }

    void activateRunsTheShow()
    {
        QTemporaryDir folder;
        // The copies get numbered prefixes, so the Home, Down, Down keyboard walk below is
        // expected to pick aurora, tiles and sunset in that order.
        const QString samples = QStringLiteral(TILECAST_SOURCE_DIR "/resources/samples");
        const QStringList names = {QStringLiteral("1 aurora.jpg"), QStringLiteral("2 tiles.gif"),
                                   QStringLiteral("3 sunset.bmp")};
        QVERIFY(QFile::copy(samples + QStringLiteral("/aurora.jpg"), folder.filePath(names[0])));
        QVERIFY(QFile::copy(samples + QStringLiteral("/tiles.gif"), folder.filePath(names[1])));
        QVERIFY(QFile::copy(samples + QStringLiteral("/sunset.bmp"), folder.filePath(names[2])));

        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("alice@localhost")}));
        PictureRecorder recorder;
        // Listening starts before tilecast is launched, so no DisplayPictureChanged signal can
        // slip past the recorder.
        QVERIFY(recorder.listen());

        QVERIFY(run.startTilecast(folder.path()));
        auto main = run.shownWindow(TilecastUnderTest::mainSize(), 10000);
        VERIFY_WITH_REPORT(main, run.report());

        // The file list has the focus: three entries added with the keyboard.
        QVERIFY(TilecastUnderTest::keys(*main, {QStringLiteral("Home"), QStringLiteral("Return"),
                                                QStringLiteral("Down"), QStringLiteral("Return"),
                                                QStringLiteral("Down"), QStringLiteral("Return")}));
        // Waiting for the third name as a caption shows that all three picks landed before
        // Activate! is checked.
        auto tree = run.waitForCaption(names[2], 5000);
        VERIFY_WITH_REPORT(tree, run.report());
        const auto* activate = tree->findByName(QStringLiteral("Activate!"));
        QVERIFY(activate && activate->enabled);

        QVERIFY(TilecastUnderTest::clickControl(*main, TilecastUnderTest::ActivateButton));
        // Polls for up to eight seconds; the polling runs the event loop, which delivers the D-Bus
        // signals to the recorder.
        QTRY_VERIFY_WITH_TIMEOUT(recorder.changes.size() >= 3, 8000);
        QStringList applied;
        for (const auto& change : std::as_const(recorder.changes))
            applied << change.second;
        // Only the first three changes are compared, because more changes may follow once the show
        // keeps running.
        QCOMPARE(applied.mid(0, 3), (QStringList{folder.filePath(names[0]), folder.filePath(names[1]),
                                                 folder.filePath(names[2])}));
        // Checks each gap between consecutive changes against the one-second interval, with slack.
        // For example, changes at 120 ms and 1130 ms give a gap of 1010 ms, which passes; a gap of
        // 1700 ms fails.
        for (int i = 1; i < 3; ++i) {
            const qint64 gap = recorder.changes[i].first - recorder.changes[i - 1].first;
            QVERIFY2(gap >= 900 && gap <= 1600, qPrintable(QString::number(gap)));
        }

        // Slot 4 is empty: the messenger refuses it and the status line says so.
        QTRY_VERIFY_WITH_TIMEOUT(StandInProcess::receivedPictures().size() >= 4, 4000);
        // The fourth received entry is an empty string, which is the empty slot being sent.
        QCOMPARE(StandInProcess::receivedPictures().value(3), QString());
        QVERIFY(run.waitForCaption(testsupport::ErrorLine, 4000));

        // The window went to the tray; a double-click on the icon brings it back.
        QVERIFY(testsupport::XWindows::waitFor(
            [](const testsupport::XWindow& w) {
                // A window of main-window size that belongs to tilecast's pid but is not shown
                // means the window went to the tray.
                return w.geometry.size() == TilecastUnderTest::mainSize() && !w.shown();
            },
            3000, run.tilecast->pid()));
        std::optional<TrayIconWindow> icon;
        // The assignment sits inside the condition, so icon holds the last window found once the
        // wait succeeds.
        QTRY_VERIFY_WITH_TIMEOUT((icon = trayIconWindow()).has_value(), 5000);
        const QString dir = qEnvironmentVariable("TILECAST_SCREENSHOT_DIR");
        // A screenshot of the whole screen is taken only when TILECAST_SCREENSHOT_DIR is set.
        if (!dir.isEmpty())
            testsupport::XWindows::capture(QStringLiteral("root"), dir + QStringLiteral("/tray.png"));
        // Clicks at the icon's centre, for example (12, 12) for a 24 by 24 icon: a double click
        // with button 1 and an 80 ms delay between the clicks.
        QVERIFY(TilecastUnderTest::xdotool(
            {QStringLiteral("mousemove"), QStringLiteral("--window"), icon->id,
             QString::number(icon->size.width() / 2), QString::number(icon->size.height() / 2),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")}));
        main = run.shownWindow(TilecastUnderTest::mainSize(), 5000);
        VERIFY_WITH_REPORT(main, run.report());
        TilecastUnderTest::screenshot(QStringLiteral("main-window-active.png"), *main);
        // Once the window is restored, the tray icon must go away.
        QTRY_VERIFY_WITH_TIMEOUT(!trayIconWindow(), 3000);
    }
};

QTEST_MAIN(TestSlideShowDesktop)
#include "test_slideshow_desktop.moc"
