// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QtTest>

#include "controls/Fonts.h"
#include "mainwindow/Form1.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/ShellFixture.h"
#include "update/Form5.h"
#include "update/UpdateNotice.h"
#include "update/UpdateQuery.h"

// The update check at each load of the main window, the notice and the
// hand-off of the download address to the desktop's browser.
class TestUpdate : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    // Shared by the tests; it holds the notice window while one is open, and a second query then
    // leaves that same window.
    UpdateNotice m_notice;
    // File the fake xdg-open appends to; cleanup removes it after each test.
    QString m_record;

    // Arguments of each xdg-open start, one "[arg]" line per argument.
    QStringList browserStarts() const
    {
        QFile f(m_record);
        // No file yet means no start so far, so the list is empty.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the last line break, so one start with one
        // argument gives one entry.
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // One warning of the update check that matches `pattern` whole, or nothing when it is empty.
    static void verifyLogged(const LogCapture& log, const QString& pattern)
    {
        const QList<LogCapture::Line> lines = log.ours();
        if (pattern.isEmpty()) {
            QCOMPARE(lines.size(), 0);
            return;
        }
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().category, QStringLiteral("tilecast.update"));
        QCOMPARE(lines.first().type, QtWarningMsg);
        // anchoredPattern makes the pattern cover the whole text, so callers write it without ^
        // and $.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(pattern))
                     .match(lines.first().text)
                     .hasMatch(),
                 qPrintable(lines.first().text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        useProgramFont(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
        // A stand-in for the desktop's xdg-open, first on PATH, recording its arguments.
        m_record = m_bin.filePath(QStringLiteral("xdg-open.log"));
        // The script prints each argument as "[arg]" on its own line and appends it to the record
        // file, whose path sits in single quotes.
        const QString script = m_bin.filePath(QStringLiteral("xdg-open"));
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" +
                QFile::encodeName(m_record) + "'\n");
        f.close();
        // Owner read, write and execute; without the execute bit the script could not be started.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Putting its folder first on PATH makes a lookup of xdg-open find this script before the
        // desktop's.
        qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));
    }

    // Runs after each test function and each data row, so every test counts only its own browser
    // starts.
    void cleanup()
    {
        closeAllWindows();
        QFile::remove(m_record);
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("notice");
        // What the log says of a check that could not be made; empty: nothing.
        QTest::addColumn<QString>("logged");

        // Only the exact body "no update" under a 2xx status means no notice; a line break, a
        // capital, no body or other text all show it. Error statuses and broken transfers show
        // none and are logged.
        const int answer = int(LocalHttpServer::Mode::Answer);
        QTest::newRow("no update") << 200 << QByteArray("no update") << answer << false << QString();
        QTest::newRow("no update and a line break")
            << 200 << QByteArray("no update\n") << answer << true << QString();
        QTest::newRow("capital No") << 200 << QByteArray("No update") << answer << true << QString();
        QTest::newRow("empty body") << 200 << QByteArray() << answer << true << QString();
        QTest::newRow("other text") << 200 << QByteArray("version 2.0 is out") << answer << true << QString();
        QTest::newRow("204 no content") << 204 << QByteArray() << answer << true << QString();
        QTest::newRow("404 page") << 404 << QByteArray("<html>Not Found</html>") << answer << false
                                  << QStringLiteral("No update check: the server answered with status 404");
        QTest::newRow("500 page") << 500 << QByteArray("Internal Server Error") << answer << false
                                  << QStringLiteral("No update check: the server answered with status 500");
        // The limit is 65536 bytes: one byte more is refused and logged, while exactly 65536 is
        // accepted.
        QTest::newRow("body over 64 KiB")
            << 200 << QByteArray(64 * 1024 + 1, 'x') << answer << false
            << QStringLiteral("No update check: answer larger than 65536 bytes");
        QTest::newRow("body of exactly 64 KiB")
            << 200 << QByteArray(64 * 1024, 'x') << answer << true << QString();
        // Modes other than Answer make the server misbehave; only the time-out row pins part of
        // the reason.
        QTest::newRow("slower than the time-out")
            << 200 << QByteArray() << int(LocalHttpServer::Mode::Stall) << false
            << QStringLiteral("No update check: .*timed out.*");
        QTest::newRow("reset inside the body")
            << 200 << QByteArray() << int(LocalHttpServer::Mode::ResetInBody) << false
            << QStringLiteral("No update check: .+");
        QTest::newRow("endless body")
            << 200 << QByteArray() << int(LocalHttpServer::Mode::EndlessBody) << false
            << QStringLiteral("No update check: answer larger than 65536 bytes");
        QTest::newRow("redirect loop") << 200 << QByteArray() << int(LocalHttpServer::Mode::RedirectLoop)
                                       << false << QStringLiteral("No update check: .*");
    }

    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, mode);
        QFETCH(bool, notice);
        QFETCH(QString, logged);

        LogCapture log;
        LocalHttpServer server;
        server.answer(status, body);
        server.setMode(LocalHttpServer::Mode(mode));
        // A bare main window, without the shell, is enough to receive the answer in Text26.
        Form1 form;
        QElapsedTimer clock;
        clock.start();
        // queryForUpdate returns only once the check has ended, so everything below is checked
        // without waiting, and even the stalled row must finish within 10000 ms.
        queryForUpdate(form, UpdateServer{server.host(), 1}, m_notice);
        QVERIFY2(clock.elapsed() < 10000, "the time-out bounds the check");

        // value(0) yields an empty array when no request arrived, so the comparison fails instead
        // of indexing past the end.
        QCOMPARE(server.requests().value(0), QByteArray("/QUORVIK/Updates/Tilecaster/update.txt"));
        QCOMPARE(m_notice.window() != nullptr, notice);
        // Text26 shows the body only for a 2xx answer sent whole in Answer mode and within the
        // limit; a 404 page or a 65537-byte body leaves it empty.
        if (status / 100 == 2 && mode == int(LocalHttpServer::Mode::Answer) && body.size() <= 64 * 1024)
            QCOMPARE(form.Text26->text(), QString::fromUtf8(body));
        else
            QVERIFY(form.Text26->text().isEmpty());
        verifyLogged(log, logged);
    }

    void unreachableServers_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("logged");
        // Port 1 on the loopback address refuses the connection, which counts as a failed check
        // and warns.
        QTest::newRow("refused port")
            << QStringLiteral("127.0.0.1:1") << QStringLiteral("No update check: .+");
        // Never asked, so nothing failed.
        QTest::newRow("unknown host") << QStringLiteral("updates.tilecast.invalid") << QString();
    }

    void unreachableServers()
    {
        QFETCH(QString, host);
        QFETCH(QString, logged);
        LogCapture log;
        Form1 form;
        // Neither host shows a notice or fills Text26.
        queryForUpdate(form, UpdateServer{host, 5}, m_notice);
        QVERIFY(!m_notice.window());
        QVERIFY(form.Text26->text().isEmpty());
        verifyLogged(log, logged);
    }

    // The notice: five seconds, then one xdg-open with the exact address, then it closes.
    void noticeHandsOverTheDownload()
    {
        LocalHttpServer server;
        server.answer(200, "yes");
        Form1 form;
        // "yes" is not "no update", so the notice opens.
        queryForUpdate(form, UpdateServer{server.host(), 5}, m_notice);
        QPointer<Form5> notice = m_notice.window();
        QVERIFY(notice && notice->isVisible());
        QCOMPARE(notice->size(), QSize(324, 139));
        QVERIFY(notice->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(notice->Label1->caption(),
                 QStringLiteral(
                     "A newer version of Tilecast is available. Download will start in a few seconds..."));
        QVERIFY(notice->Timer1->isEnabled());
        // A period of 5000 is the five-second countdown; the test fires the timer by hand below
        // instead of waiting.
        QCOMPARE(notice->Timer1->period(), 5000);

        const QString dir = qEnvironmentVariable("TILECAST_SCREENSHOT_DIR");
        // A screenshot is saved only when the environment names a folder for it.
        if (!dir.isEmpty())
            notice->grab().save(dir + QStringLiteral("/form5-offscreen.png"));

        // At most one notice at a time.
        queryForUpdate(form, UpdateServer{server.host(), 5}, m_notice);
        QCOMPARE(m_notice.window(), notice.data());

        // Firing the timer closes the notice; once closed windows are deleted, the QPointer must
        // be null.
        Q_EMIT notice->Timer1->fired();
        deleteClosedWindows();
        QVERIFY(notice.isNull());
        const QString expected =
            QStringLiteral("[http://%1/QUORVIK/Apps/Tilecaster/2.0/tilecst.zip]").arg(server.host());
        // The fake browser runs as its own process, so QTRY_COMPARE polls until the line appears;
        // the address is built from the local server's host.
        QTRY_COMPARE(browserStarts(), QStringList{expected});
        // A further 200 ms with still one start shows the address was handed over only once.
        QTest::qWait(200);
        QCOMPARE(browserStarts().size(), 1);
    }

    // "Exit Application" during the countdown closes the main window; the
    // notice still hands over the download, then closes, and nothing is left.
    void exitDuringCountdown()
    {
        LocalHttpServer server;
        server.answer(200, "new version");
        ShellFixture run(UpdateServer{server.host(), 5});
        QPointer<Form1> form = run.start();
        QVERIFY(form && form->isVisible());
        QPointer<Form5> notice = run.shell.updateNotice().window();
        QVERIFY(notice && notice->isVisible());

        // Label19 is the "Exit Application" control; clicking it must close and delete the main
        // window while the notice keeps counting down.
        QTest::mouseClick(form->Label19, Qt::LeftButton);
        deleteClosedWindows();
        QVERIFY(form.isNull());
        QVERIFY(notice && notice->isVisible());
        Q_EMIT notice->Timer1->fired();
        deleteClosedWindows();
        QVERIFY(notice.isNull());
        QTRY_COMPARE(browserStarts().size(), 1);
        // Every top-level widget still present must be hidden.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!w->isVisible());
    }

    // A main window reopened after the watchdog asks the server again.
    void everyLoadAsks()
    {
        LocalHttpServer server;
        server.answer(200, "no update");
        ShellFixture run(UpdateServer{server.host(), 5});
        QVERIFY(run.start());
        QCOMPARE(server.requests().size(), 1);
        // Signing out and firing Timer7 takes the main window down; signing back in and firing the
        // splash's Timer1 loads it again, which must query the server a second time.
        run.world.signedIn = false;
        Q_EMIT run.shell.mainWindow()->Timer7->fired();
        run.world.signedIn = true;
        Q_EMIT run.shell.splash()->Timer1->fired();
        QCOMPARE(server.requests().size(), 2);
        QVERIFY(run.shell.mainWindow()->isVisible());
        // "no update" means no notice after either load.
        QVERIFY(!run.shell.updateNotice().window());
    }
};

QTEST_MAIN(TestUpdate)
#include "test_update.moc"
