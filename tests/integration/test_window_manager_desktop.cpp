// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Form4.h"
#include "mainwindow/Form2.h"
#include "support/TilecastUnderTest.h"

// What a window manager makes of Tilecast's windows: the names it shows for them, and the way
// back to a box it minimised. Run on openbox and on KDE Plasma's KWin (headless, with XWayland:
// scripts/desktop-session --kwin), where Tilecast comes up as a user starts it.
class TestWindowManagerDesktop : public QObject
{
    Q_OBJECT

    const QString m_samples = QStringLiteral(TILECAST_SOURCE_DIR "/resources/samples");

    // The name KWin shows for a window in its title bar, task manager and Alt+Tab: its title,
    // or, where KWin changed it (numbering windows that share a title), what it made of it.
    static QString shownName(const testsupport::XWindow& window)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), window.idHex(), QStringLiteral("-notype"),
                     QStringLiteral("_NET_WM_VISIBLE_NAME")});
        if (!xprop.waitForFinished(5000))
            return QStringLiteral("(xprop did not answer)");
        const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
        static const QRegularExpression value(QStringLiteral("= \"(.*)\"$"));
        const QRegularExpressionMatch m = value.match(line);
        // KWin ends a numbered name with a left-to-right mark.
        return m.hasMatch() ? m.captured(1).remove(QChar(0x200e)) : window.title;
    }

    // The running window manager's name (_NET_WM_NAME of its check window), in lower case.
    static QString windowManager()
    {
        QProcess xprop;
        xprop.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("xprop -id \"$(xprop -root _NET_SUPPORTING_WM_CHECK | "
                                                  "sed 's/.* //')\" -notype _NET_WM_NAME")});
        xprop.waitForFinished(5000);
        static const QRegularExpression name(QStringLiteral("\"(.*)\""));
        return name.match(QString::fromUtf8(xprop.readAllStandardOutput())).captured(1).toLower();
    }

private Q_SLOTS:
    void initTestCase() { TILECAST_REQUIRE_DESKTOP(); }

    // KWin numbers the windows that share a title ("Tilecast <2>"): the splash and the main
    // window must never be on the desktop together, at the start or when the sign-in is lost.
    void windowsKeepTheirName()
    {
        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("alice@localhost")}));
        QVERIFY(run.startTilecast(m_samples));
        const auto splash = run.shownWindow(TilecastUnderTest::splashSize(), 5000);
        VERIFY_WITH_REPORT(splash, run.report());
        auto main = run.shownWindow(TilecastUnderTest::mainSize(), 10000);
        VERIFY_WITH_REPORT(main, run.report());
        QCOMPARE(shownName(*main), QStringLiteral("Tilecast"));
        TilecastUnderTest::screenshotScreen(windowManager() + QStringLiteral("-main-window.png"));

        QVERIFY(StandInProcess::command({QStringLiteral("sign-out")}));
        const auto again = run.shownWindow(TilecastUnderTest::splashSize(), 3000);
        VERIFY_WITH_REPORT(again, run.report());
        QCOMPARE(shownName(*again), QStringLiteral("Tilecast"));
        QVERIFY(StandInProcess::command({QStringLiteral("sign-in")}));
        QVERIFY(run.noWindowShown(TilecastUnderTest::splashSize(), 6000));
        main = run.shownWindow(TilecastUnderTest::mainSize(), 6000);
        VERIFY_WITH_REPORT(main, run.report());
        QCOMPARE(shownName(*main), QStringLiteral("Tilecast"));
    }

    // KWin offers minimise on every window, whatever the window asks; openbox does so when asked
    // (xdotool). A box that holds the main window goes with it, and comes back with it.
    void minimisedBoxComesBack_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("wayBack");
        QTest::newRow("New Slide Show box, the main window activated")
            << QStringLiteral("new slide show") << Form4().size() << QStringLiteral("activate");
        QTest::newRow("about window, View Program Information")
            << QStringLiteral("about") << Form2().size() << QStringLiteral("Label11");
    }

    void minimisedBoxComesBack()
    {
        QFETCH(QString, window);
        QFETCH(QSize, size);
        QFETCH(QString, wayBack);

        QTemporaryDir folder;
        QVERIFY(
            QFile::copy(m_samples + QStringLiteral("/aurora.jpg"), folder.filePath(QStringLiteral("a.jpg"))));
        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("alice@localhost")}));
        QVERIFY(run.startTilecast(folder.path()));
        const auto main = run.shownWindow(TilecastUnderTest::mainSize(), 10000);
        VERIFY_WITH_REPORT(main, run.report());
        if (window == QLatin1String("about")) {
            QVERIFY(TilecastUnderTest::clickControl(*main, QStringLiteral("Label11")));
        } else {
            QVERIFY(TilecastUnderTest::keys(*main, {QStringLiteral("Home"), QStringLiteral("Return")}));
            QVERIFY(run.waitForCaption(QStringLiteral("a.jpg"), 5000));
            QVERIFY(TilecastUnderTest::clickControl(*main, QStringLiteral("Command7")));
        }
        const auto box = run.shownWindow(size, 10000);
        VERIFY_WITH_REPORT(box, run.report());

        QVERIFY(TilecastUnderTest::xdotool({QStringLiteral("windowminimize"), box->idHex()}));
        QVERIFY(run.noWindowShown(size, 5000));
        if (wayBack == QLatin1String("activate")) {
            QVERIFY(run.noWindowShown(TilecastUnderTest::mainSize(), 5000));
            QVERIFY(TilecastUnderTest::xdotool({QStringLiteral("windowactivate"), main->idHex()}));
        } else {
            QVERIFY(run.shownWindow(TilecastUnderTest::mainSize(), 0));
            QVERIFY(TilecastUnderTest::clickControl(*main, wayBack));
        }
        VERIFY_WITH_REPORT(run.shownWindow(size, 5000), run.report());
        VERIFY_WITH_REPORT(run.shownWindow(TilecastUnderTest::mainSize(), 0), run.report());
        QTRY_COMPARE_WITH_TIMEOUT(TilecastUnderTest::activeWindow(), box->id, 5000);
        TilecastUnderTest::screenshotScreen(
            QStringLiteral("%1-%2-back.png").arg(windowManager(), window).replace(u' ', u'-'));
    }
};

QTEST_MAIN(TestWindowManagerDesktop)
#include "test_window_manager_desktop.moc"
