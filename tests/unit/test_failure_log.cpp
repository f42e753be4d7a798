// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QtTest>

#include "controls/Fonts.h"
#include "mainwindow/Form1.h"
#include "platform/FolderScan.h"
#include "support/LogCapture.h"
#include "support/ShellFixture.h"

// Where the window shows a failure only as a fixed caption (or shows nothing), the log says
// why: one warning line in the program's category for the subsystem, whatever text from
// outside it carries.
class TestFailureLog : public QObject
{
    Q_OBJECT

    enum class Scene
    {
        // ApplyRefused starts the shell, applies a picture that the fixture's world rejects, and
        // expects the line in tilecast.slideshow carrying both the path and the refusal text.
        ApplyRefused,
        NoSigninAtStart,
        SigninGoneWhileLoading,
        SigninLost,
        UpdateServerUnreachable,
        FolderGone,
    };

    // Drives one scene up to its failure; the caller reads the log only after this returns. A
    // failed QVERIFY or QCOMPARE here returns from play alone, after recording the failure.
    static void play(Scene scene, const QString& path, const QString& refusal)
    {
        const bool unreachableUpdates = scene == Scene::UpdateServerUnreachable;
        // Only the unreachable scene points the check at port 1 of the loopback address, where the
        // connection is refused. Every other scene uses a .invalid host, which never resolves and
        // is not warned about, so it adds nothing to the one-line count.
        ShellFixture run(UpdateServer{
            unreachableUpdates ? QStringLiteral("127.0.0.1:1") : QStringLiteral("updates.tests.invalid"), 5});
        // The refusal is set for every scene, but only ApplyRefused sets rejectPictures, so only
        // its rows show this text.
        run.world.refusal = refusal;
        // Closes the windows on each way out of play, a failed check included; anything logged
        // while closing is still caught by the caller's LogCapture.
        const auto tidy = qScopeGuard([] { closeAllWindows(); });
        switch (scene) {
        // Each early-return scene fails inside start() itself, so the window it would return is
        // not needed.
        case Scene::NoSigninAtStart:
            run.world.signedIn = false;
            run.start();
            return;
        case Scene::SigninGoneWhileLoading:
            // The sign-in goes away after the first read, so the expected line is the main
            // window's load failure rather than the start-up one.
            run.world.signOutAfterReads = 1;
            run.start();
            return;
        case Scene::UpdateServerUnreachable:
            run.start();
            return;
        case Scene::FolderGone:
            (void)scanFolder(path, EntryKind::RegularFile);
            return;
        case Scene::SigninLost:
        case Scene::ApplyRefused:
            break;
        }
        // Only SigninLost and ApplyRefused reach this point; both need a running main window.
        Form1* form = run.start();
        QVERIFY(form);
        if (scene == Scene::SigninLost) {
            run.world.signedIn = false;
            // The sign-in is removed after start, and Timer7 is fired by hand so its check runs at
            // once instead of after its period.
            Q_EMIT form->Timer7->fired();
        } else {
            // With pictures rejected, filling slot 1, enabling and clicking Command2, then firing
            // slide timer 1 reaches the apply step at once; the caption checked below carries
            // neither path nor reason, which only the log line gives.
            run.world.rejectPictures = true;
            form->slot(1)->setText(path);
            form->Command2->setEnabled(true);
            form->Command2->click();
            Q_EMIT form->slideTimer(1)->fired();
            QCOMPARE(form->Label2->caption(),
                     QStringLiteral("An error has occured. Please fill in all fields in DP area."));
        }
    }

private Q_SLOTS:
    // Keeps the application alive when windows close, since every row closes all of them.
    void initTestCase()
    {
        useProgramFont(*qApp);
        QApplication::setQuitOnLastWindowClosed(false);
    }

    // Each row names a scene, its inputs and the single warning expected: its category and a
    // regular expression anchored with ^ and $ over the whole text.
    void failuresAreLoggedWithTheirReason_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("line");

        const QString refused = QStringLiteral("picture refused");
        // In the second row each line break, U+2028, escape and U+202E becomes '?', and the text
        // is cut with an ellipsis: the prefix is 34 + 19 + 3 + 17 = 73 characters, plus 183 x's,
        // so 256 characters come before the ellipsis.
        QTest::newRow("apply refused")
            << int(Scene::ApplyRefused) << QStringLiteral("/pictures/a.gif") << refused
            << QStringLiteral("tilecast.slideshow")
            << QStringLiteral("^Cannot set the display picture to /pictures/a\\.gif - picture refused$");
        // A messenger or a file name may say anything: it stays within one bounded line.
        QTest::newRow("apply refused, with text from outside")
            << int(Scene::ApplyRefused) << QStringLiteral("/pictures/a\nb\u2028c.gif")
            << QStringLiteral("first\nsecond\x1b[2J\u202e") + QString(5000, QLatin1Char('x'))
            << QStringLiteral("tilecast.slideshow")
            << QStringLiteral("^Cannot set the display picture to /pictures/a\\?b\\?c\\.gif - "
                              "first\\?second\\?\\[2J\\?x{183}…$");
        QTest::newRow("no sign-in at start")
            << int(Scene::NoSigninAtStart) << QString() << refused << QStringLiteral("tilecast.app")
            << QStringLiteral("^No signed-in account: not signed in$");
        QTest::newRow("sign-in gone while the main window loads")
            << int(Scene::SigninGoneWhileLoading) << QString() << refused << QStringLiteral("tilecast.app")
            << QStringLiteral("^The main window could not load: not signed in$");
        QTest::newRow("sign-in lost while running")
            << int(Scene::SigninLost) << QString() << refused << QStringLiteral("tilecast.app")
            << QStringLiteral("^The sign-in was lost: not signed in$");
        // A refused connection's reason comes from the network stack, so only the prefix is fixed.
        QTest::newRow("update server unreachable")
            << int(Scene::UpdateServerUnreachable) << QString() << refused
            << QStringLiteral("tilecast.update") << QStringLiteral("^No update check: .+");
        // The path's line break also shows as '?', while "No such file or directory" is the
        // system's text for a missing path.
        QTest::newRow("folder gone")
            << int(Scene::FolderGone) << QStringLiteral("/nonexistent/pictures\n2026") << refused
            << QStringLiteral("tilecast.platform")
            << QStringLiteral(
                   "^Cannot read the folder /nonexistent/pictures\\?2026 - No such file or directory$");
    }

    void failuresAreLoggedWithTheirReason()
    {
        QFETCH(int, scene);
        QFETCH(QString, path);
        QFETCH(QString, refusal);
        QFETCH(QString, category);
        QFETCH(QString, line);

        // Capture starts before the scene, so the whole run, closing included, must yield exactly
        // one of the program's lines.
        LogCapture log;
        play(Scene(scene), path, refusal);
        const QList<LogCapture::Line> lines = log.ours();
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().type, QtWarningMsg);
        QCOMPARE(lines.first().category, category);
        QVERIFY2(QRegularExpression(line).match(lines.first().text).hasMatch(),
                 qPrintable(lines.first().text));
    }

    // What goes well is only told when asked for, with QT_LOGGING_RULES.
    void successIsToldOnlyWhenAsked()
    {
        // Restores the default filter rules on every exit, so later tests do not keep debug output
        // on.
        const auto resetRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        // The same successful apply runs twice: with default rules nothing may be logged, then
        // with debug on for every tilecast category exactly the two lines below must appear, in
        // that order.
        for (const bool asked : {false, true}) {
            QLoggingCategory::setFilterRules(asked ? QStringLiteral("tilecast.*.debug=true") : QString());
            LogCapture log;
            ShellFixture run;
            Form1* form = run.start();
            QVERIFY(form);
            form->slot(1)->setText(QStringLiteral("/pictures/a.gif"));
            form->Command2->setEnabled(true);
            form->Command2->click();
            Q_EMIT form->slideTimer(1)->fired();
            // Confirms the picture really was applied, so an empty log means silence rather than a
            // failed run.
            QCOMPARE(run.world.applied, QStringList{QStringLiteral("/pictures/a.gif")});
            QStringList told;
            for (const LogCapture::Line& line : log.ours())
                told << line.category + QStringLiteral(": ") + line.text;
            // The unresolvable default update host is told only at debug level, unlike the refused
            // port in the failure test, which warns.
            const QStringList whenAsked{
                QStringLiteral("tilecast.update: No update check: updates.tests.invalid never resolves"),
                QStringLiteral("tilecast.slideshow: Display picture set to /pictures/a.gif")};
            QCOMPARE(told, asked ? whenAsked : QStringList());
            // Each pass closes and deletes its windows so the second pass starts without them.
            closeAllWindows();
            deleteClosedWindows();
        }
    }
};

QTEST_MAIN(TestFailureLog)
#include "test_failure_log.moc"
