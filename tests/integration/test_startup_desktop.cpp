// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TilecastUnderTest.h"

// Start-up, the sign-in watchdog and the exit, with the real tilecast and
// the real stand-in messenger in a private desktop.
class TestStartupDesktop : public QObject
{
    Q_OBJECT

    const QString m_samples = QStringLiteral(TILECAST_SOURCE_DIR "/resources/samples");

private Q_SLOTS:
    void initTestCase() { TILECAST_REQUIRE_DESKTOP(); }

    void signedInStartOpensMainWindow()
    {
        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("alice@localhost")}));
        QVERIFY(run.startTilecast(m_samples));

        // The splash window must appear first, before the main window.
        const auto splash = run.shownWindow(TilecastUnderTest::splashSize(), 5000);
        VERIFY_WITH_REPORT(splash, run.report());
        QVERIFY(run.waitForCaption(QStringLiteral("Loading Tilecast..."), 3000));
        TilecastUnderTest::screenshot(QStringLiteral("splash-loading.png"), *splash);

        const auto main = run.shownWindow(TilecastUnderTest::mainSize(), 10000);
        VERIFY_WITH_REPORT(main, run.report());
        // Time since launch must be at least 1900 ms, which leaves 100 ms of slack under the
        // splash's two seconds.
        QVERIFY2(run.tilecast->elapsedMs() >= 1900, "the splash waits two seconds");
        // The splash must be gone once the main window is up.
        QVERIFY(run.noWindowShown(TilecastUnderTest::splashSize(), 3000));
        QCOMPARE(main->title, QStringLiteral("Tilecast"));

        // What a screen reader finds: every caption, the account and the folder.
        const auto tree = run.waitForCaption(QStringLiteral("alice@localhost"), 5000);
        VERIFY_WITH_REPORT(tree, run.report());
        // Each caption must be found in the accessibility tree; a failure reports the missing
        // caption itself.
        for (const char* caption : {"Enlarge File List",
                                    "Enlarge Directory List",
                                    "Return To Normal",
                                    "View Program Information",
                                    "Exit Application",
                                    "Program Is Currently Not Active",
                                    "Current Display Picture",
                                    "My Signin Name",
                                    "Last Change",
                                    "Interval Set At",
                                    "Not Available",
                                    "Images In Slide Show:",
                                    "Interval Settings:",
                                    "Interval Chosen In Seconds:",
                                    "min = 1 second.",
                                    "New Slide Show",
                                    "Deactivate",
                                    "Activate!",
                                    "<<",
                                    "<",
                                    ">",
                                    ">>",
                                    "Folders",
                                    "Files"}) {
            QVERIFY2(tree->findByName(QString::fromUtf8(caption)), caption);
        }
        // The folder may be shown either canonicalised or as given, so either form passes; a
        // failure dumps the whole tree.
        QVERIFY2(tree->findByName(QDir(m_samples).canonicalPath()) || tree->findByName(m_samples),
                 qPrintable(tree->dump()));
        const auto* activate = tree->findByName(QStringLiteral("Activate!"));
        // No pictures are picked yet, so Activate! starts disabled while ">" is enabled.
        QVERIFY(!activate->enabled);
        const auto* up = tree->findByName(QStringLiteral(">"));
        QVERIFY(up->enabled);
        TilecastUnderTest::screenshot(QStringLiteral("main-window.png"), *main);

        // "Exit Application" ends the program.
        QVERIFY(TilecastUnderTest::clickControl(*main, TilecastUnderTest::ExitCaption));
        VERIFY_WITH_REPORT(run.tilecast->waitForExit(5000), run.report());
        // Exit code 0 marks a normal exit, not a crash.
        QCOMPARE(run.tilecast->exitCode(), 0);
    }

    void signedOutStartEnds()
    {
        TilecastUnderTest run;
        // The messenger runs but reports no signed-in account.
        QVERIFY(run.startMessenger({QStringLiteral("--signed-out")}));
        QVERIFY(run.startTilecast(m_samples));
        const auto splash = run.shownWindow(TilecastUnderTest::splashSize(), 5000);
        QVERIFY(splash);
        // The wait allows six seconds for the sign-in check to show its message on the splash.
        const auto tree = run.waitForCaption(QStringLiteral("Please sign into MSN Messenger."), 6000);
        VERIFY_WITH_REPORT(tree, run.report());
        QVERIFY(tree->findByName(QStringLiteral("Exiting Tilecast.")));
        TilecastUnderTest::screenshot(QStringLiteral("splash-exiting.png"), *splash);

        VERIFY_WITH_REPORT(run.tilecast->waitForExit(8000), run.report());
        QCOMPARE(run.tilecast->exitCode(), 0);
        // The program must run at least 3900 ms before exiting; the elapsed time is printed on
        // failure.
        QVERIFY2(run.tilecast->elapsedMs() >= 3900, qPrintable(QString::number(run.tilecast->elapsedMs())));
        // A timeout of 0 checks right away that the main window never appeared.
        QVERIFY(!run.shownWindow(TilecastUnderTest::mainSize(), 0));
    }

    void noMessengerAtAllEnds()
    {
        // No messenger is started at all, yet the same sign-in message and exit are expected.
        TilecastUnderTest run;
        QVERIFY(run.startTilecast(m_samples));
        QVERIFY(run.waitForCaption(QStringLiteral("Please sign into MSN Messenger."), 6000));
        VERIFY_WITH_REPORT(run.tilecast->waitForExit(8000), run.report());
    }

    // Signing out brings the splash back within about a second; signing in
    // again before its check gives a fresh main window.
    void signOutWhileRunning()
    {
        TilecastUnderTest run;
        QVERIFY(run.startMessenger({QStringLiteral("--account"), QStringLiteral("bob")}));
        QVERIFY(run.startTilecast(m_samples));
        VERIFY_WITH_REPORT(run.shownWindow(TilecastUnderTest::mainSize(), 10000), run.report());

        // The clock starts after the sign-out command returns and measures how long the splash
        // takes to come back.
        QVERIFY(StandInProcess::command({QStringLiteral("sign-out")}));
        QElapsedTimer clock;
        clock.start();
        VERIFY_WITH_REPORT(run.shownWindow(TilecastUnderTest::splashSize(), 3000), run.report());
        QVERIFY(run.noWindowShown(TilecastUnderTest::mainSize(), 3000));
        // Under 2500 ms in total covers both the splash appearing and the main window
        // disappearing.
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

        // Signing in again while the splash is up must bring back a main window, and the process
        // keeps running.
        QVERIFY(StandInProcess::command({QStringLiteral("sign-in")}));
        VERIFY_WITH_REPORT(run.shownWindow(TilecastUnderTest::mainSize(), 6000), run.report());
        QVERIFY(run.tilecast->isRunning());

        // Signed out for good: back to the splash, then the program ends.
        QVERIFY(StandInProcess::command({QStringLiteral("sign-out")}));
        // With no sign-in after this second sign-out, the message shows and the process must end
        // within six more seconds.
        QVERIFY(run.waitForCaption(QStringLiteral("Please sign into MSN Messenger."), 8000));
        VERIFY_WITH_REPORT(run.tilecast->waitForExit(6000), run.report());
    }
};

QTEST_MAIN(TestStartupDesktop)
#include "test_startup_desktop.moc"
