// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include <unistd.h>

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

    // What the screen shows, in its own pixels: KWin's composited output, through its screenshot
    // interface (a pipe gets the pixels), or else the X screen's.
    static std::optional<QImage> screen(QString* why)
    {
        if (windowManager() != QLatin1String("kwin")) {
            QProcess import;
            import.start(QStringLiteral("import"),
                         {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
            if (!import.waitForFinished(10000)) {
                *why = QStringLiteral("import did not finish");
                return std::nullopt;
            }
            return QImage::fromData(import.readAllStandardOutput(), "PNG");
        }
        int fds[2];
        if (pipe(fds) != 0) {
            *why = QStringLiteral("no pipe");
            return std::nullopt;
        }
        QDBusInterface shot(QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
                            QStringLiteral("org.kde.KWin.ScreenShot2"));
        const QDBusReply<QVariantMap> reply = shot.call(
            QStringLiteral("CaptureActiveScreen"), QVariantMap{{QStringLiteral("native-resolution"), true}},
            QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
        ::close(fds[1]);
        QByteArray data;
        char buffer[65536];
        for (ssize_t n; reply.isValid() && (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            data.append(buffer, n);
        ::close(fds[0]);
        if (!reply.isValid()) {
            *why = reply.error().message();
            return std::nullopt;
        }
        const QVariantMap m = reply.value();
        const QImage image(
            reinterpret_cast<const uchar*>(data.constData()), m.value(QStringLiteral("width")).toInt(),
            m.value(QStringLiteral("height")).toInt(), m.value(QStringLiteral("stride")).toInt(),
            QImage::Format(m.value(QStringLiteral("format")).toInt()));
        if (image.isNull() || data.size() < qsizetype(image.sizeInBytes())) {
            *why = QStringLiteral("KWin sent %1 bytes").arg(data.size());
            return std::nullopt;
        }
        return image.copy();
    }

    // The X screen's width: the screen's own pixels are as many times more as the scale.
    static int rootWidth()
    {
        QProcess xwininfo;
        xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root")});
        xwininfo.waitForFinished(5000);
        static const QRegularExpression width(QStringLiteral("Width: (\\d+)"));
        return width.match(QString::fromUtf8(xwininfo.readAllStandardOutput())).captured(1).toInt();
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

    // On the screen, the main window shows its content: at 150 % on Plasma it once came out black
    // through XWayland (the kwin_150 run of this test).
    void mainWindowIsDrawn()
    {
        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("alice@localhost")}));
        QVERIFY(run.startTilecast(m_samples));
        VERIFY_WITH_REPORT(run.shownWindow(TilecastUnderTest::mainSize(), 10000), run.report());
        QTest::qWait(1000); // mapped, and painted
        // Read again: KWin may place a window after it has mapped it.
        const auto main = run.shownWindow(TilecastUnderTest::mainSize(), 0);
        VERIFY_WITH_REPORT(main, run.report());

        QString why;
        const std::optional<QImage> shot = screen(&why);
        QVERIFY2(shot, qPrintable(why));
        const double scale = double(shot->width()) / rootWidth();
        const QString dir = qEnvironmentVariable("TILECAST_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            shot->save(dir + QStringLiteral("/%1-x%2-main-window.png").arg(windowManager()).arg(scale));
        // The middle of the window lies on a light panel; black is what went wrong.
        const QPoint middle = (QPointF(main->geometry.center()) * scale).toPoint();
        double light = 0;
        int pixels = 0;
        for (int y = middle.y() - 10; y <= middle.y() + 10; ++y) {
            for (int x = middle.x() - 10; x <= middle.x() + 10; ++x, ++pixels)
                light += shot->pixelColor(x, y).lightnessF();
        }
        QVERIFY2(light / pixels > 0.5, qPrintable(QStringLiteral("lightness %1 at (%2, %3), scale %4")
                                                      .arg(light / pixels)
                                                      .arg(middle.x())
                                                      .arg(middle.y())
                                                      .arg(scale)));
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
