// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include "support/A11yTree.h"
#include "support/DesktopSession.h"
#include "support/FixtureWindow.h"
#include "support/ProcessUnderTest.h"
#include "support/XWindows.h"

using namespace testsupport;

// Checks the desktop-test readers against fixture-window, whose windows are known, under the
// real X server, window manager and accessibility bus of scripts/desktop-session. The roles
// and states asserted here are what Qt 6.4 gives and what the program's own tests rely on.
class TestSupportSelftest : public QObject
{
    Q_OBJECT

    const QString fixture = QStringLiteral(TILECAST_FIXTURE_WINDOW);
    // The fixture with every kind of widget and window, started once for the table tests.
    std::unique_ptr<ProcessUnderTest> kinds;
    // Set once by ensureKinds and left empty when the fixture's tree never reached six top-level
    // windows within 20 s; later table rows then fail fast instead of starting the fixture again.
    std::optional<A11yTree::Node> kindsTree;
    // Filled through XWindows::waitUntil's out-parameter with the fixture's top-level X windows;
    // windowStates looks them up by title.
    QList<XWindow> kindsWindows;

    // Always hands back the process, even when it did not start or never printed "ready" within 20
    // s; those cases are only logged, so each caller checks isRunning or its own wait.
    std::unique_ptr<ProcessUnderTest> startFixture(const QStringList& arguments)
    {
        auto process = std::make_unique<ProcessUnderTest>(fixture, arguments);
        if (!process->start())
            qWarning("%s", qPrintable(process->report()));
        else if (!process->waitForLine(QStringLiteral("ready"), 20000))
            qWarning("fixture not ready:\n%s", qPrintable(process->report()));
        return process;
    }

    // The --kinds fixture, its accessibility tree and X windows once all have settled.
    bool ensureKinds()
    {
        // Only the first call starts the fixture; later calls reuse it and report success only if
        // that first tree lookup succeeded.
        if (kinds)
            return kindsTree.has_value();
        kinds = startFixture({QStringLiteral("--kinds")});
        QString why;
        // Six accessible top-level windows: the normal, frameless, dialog, main, minimised and
        // hidden ("Gone fixture") windows of the tables below, since a hidden window stays in the
        // tree.
        kindsTree = A11yTree::waitFor(
            kinds->pid(), [](const A11yTree::Node& app) { return app.toplevelWindows().size() == 6; }, 20000,
            &why);
        if (!kindsTree) {
            qWarning("no accessibility tree: %s\n%s", qPrintable(why), qPrintable(kinds->report()));
            return false;
        }
        // Of those six, five count here: the four shown ones are viewable and "Minimised fixture"
        // is iconic, while the hidden one is neither. The wait's result is not used; a window
        // missing from the list fails windowStates with a dump.
        XWindows::waitUntil(
            [](const QList<XWindow>& windows) {
                return std::count_if(windows.cbegin(), windows.cend(),
                                     [](const XWindow& w) { return w.viewable || w.iconic(); }) == 5;
            },
            20000, kinds->pid(), &kindsWindows);
        // Returns true once the tree was found, whatever the X wait gave.
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // All three needs set, the same ones desktopProblemSaysWhatIsMissing probes: display,
        // session bus and accessibility bus.
        TILECAST_REQUIRE_DESKTOP(DesktopNeeds{true, true, true});
        QVERIFY2(QFileInfo(fixture).isExecutable(), qPrintable(fixture));
    }

    // The --kinds fixture outlives every row of widgetRoles and windowStates and is dropped only
    // here.
    void cleanupTestCase() { kinds.reset(); }

    // The plain fixture seen both ways: one client window of its fixed size, and an accessible window
    // with the label and the button; gone from both once stopped.
    void fixtureSeenOnXAndThroughAccessibility()
    {
        auto process = startFixture({});
        VERIFY_WITH_REPORT(process->isRunning(), process->report());
        const qint64 pid = process->pid();

        QList<XWindow> seen;
        // The dump lists every top-level window on the display, not just this pid's, so a window
        // that maps under another pid, or not at all, still shows up in the failure.
        QVERIFY2(
            XWindows::waitUntil(
                [](const QList<XWindow>& windows) { return windows.size() == 1 && windows.first().viewable; },
                10000, pid, &seen),
            qPrintable(XWindows::dump(XWindows::topLevel())));
        const XWindow window = seen.first();
        QCOMPARE(window.title, QStringLiteral("Fixture"));
        QCOMPARE(window.instanceName, QStringLiteral("fixture-window"));
        QCOMPARE(window.pid, pid);
        QCOMPARE(window.geometry.size(), FixtureWindowSize);
        QCOMPARE(window.wmState, QStringLiteral("Normal"));
        QVERIFY2(window.shown(), qPrintable(window.describe()));
        // A positive top extent shows the window manager put a frame around the window.
        QVERIFY2(window.frameExtents.top() > 0, qPrintable(window.describe())); // openbox's title bar
        // The whole client area, not just part of it, must lie on the primary screen.
        QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(window.geometry),
                 qPrintable(window.describe()));

        QString why;
        // Waiting for the "Press" button rather than any window makes sure the tree has its
        // widgets before the lookups below.
        const std::optional<A11yTree::Node> app = A11yTree::waitFor(
            pid, [](const A11yTree::Node& n) { return n.findByName(QStringLiteral("Press")) != nullptr; },
            10000, &why);
        QVERIFY2(app, qPrintable(why));
        QCOMPARE(app->role, QStringLiteral("application"));
        const QList<const A11yTree::Node*> windows = app->toplevelWindows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows.first()->name, QStringLiteral("Fixture"));
        QVERIFY(windows.first()->showing);
        // Both readers place the client area at the same spot on the screen.
        QCOMPARE(windows.first()->extents, window.geometry);
        const A11yTree::Node* label = app->findByName(QStringLiteral("Hello fixture"));
        QVERIFY2(label, qPrintable(app->dump()));
        QCOMPARE(label->role, QStringLiteral("label"));
        // Holds only if both readers use screen coordinates, as the comparison of extents above
        // already requires.
        QVERIFY(window.geometry.contains(label->extents));
        QCOMPARE(app->findByName(QStringLiteral("Press"))->role, QStringLiteral("push button"));

        process->stop();
        // Passing the pid restricts the wait to this fixture's windows, so other programs on the
        // display do not matter.
        QVERIFY2(XWindows::waitUntil([](const QList<XWindow>& w) { return w.isEmpty(); }, 10000, pid, &seen),
                 qPrintable(XWindows::dump(seen)));
        // Once the program has gone, a snapshot of its pid gives no tree.
        QVERIFY(!A11yTree::snapshot(pid));
    }

    void widgetRoles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("showing");
        QTest::addColumn<bool>("enabled");
        // Each row: the accessible name, the role string expected for it, and whether it is
        // showing and enabled; widgetRoles checks visible against the same showing column.
        QTest::newRow("QLabel") << "Hello fixture"
                                << "label" << true << true;
        QTest::newRow("QPushButton") << "Press"
                                     << "push button" << true << true;
        QTest::newRow("disabled QPushButton") << "Disabled"
                                              << "push button" << true << false;
        QTest::newRow("QLineEdit (accessible name)") << "Entry"
                                                     << "text" << true << true;
        QTest::newRow("QListWidget (accessible name)") << "Items"
                                                       << "list" << true << true;
        QTest::newRow("QListWidget item") << "First item"
                                          << "list item" << true << true;
        // Hidden widgets stay in the tree, without showing and visible.
        QTest::newRow("hidden QLabel") << "Hidden label"
                                       << "label" << false << true;
        // Top-level QWidget windows show as "filler", QDialog as "dialog" and QMainWindow as
        // "frame".
        QTest::newRow("QWidget window") << "Fixture"
                                        << "filler" << true << true;
        QTest::newRow("frameless QWidget window") << "Frameless fixture"
                                                  << "filler" << true << true;
        QTest::newRow("QDialog") << "Dialog fixture"
                                 << "dialog" << true << true;
        QTest::newRow("QMainWindow") << "Main window fixture"
                                     << "frame" << true << true;
        QTest::newRow("hidden QWidget window") << "Gone fixture"
                                               << "filler" << false << true;
    }

    void widgetRoles()
    {
        QFETCH(QString, name);
        QFETCH(QString, role);
        QFETCH(bool, showing);
        QFETCH(bool, enabled);
        QVERIFY(ensureKinds());
        // findByName searches the whole application tree; on a miss the dump shows every name that
        // was found.
        const A11yTree::Node* node = kindsTree->findByName(name);
        QVERIFY2(node, qPrintable(kindsTree->dump()));
        QCOMPARE(node->role, role);
        QCOMPARE(node->showing, showing);
        QCOMPARE(node->visible, showing);
        QCOMPARE(node->enabled, enabled);
    }

    void windowStates_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("viewable");
        QTest::addColumn<QString>("wmState");
        QTest::addColumn<bool>("framed");
        QTest::addColumn<QString>("type");
        // Columns: window title, whether mapped, expected WM_STATE name (empty for none), whether
        // frame extents are set, and one _NET_WM_WINDOW_TYPE atom the window must carry.
        QTest::newRow("normal") << "Fixture" << true << "Normal" << true << "_NET_WM_WINDOW_TYPE_NORMAL";
        QTest::newRow("frameless") << "Frameless fixture" << true << "Normal" << false
                                   << "_NET_WM_WINDOW_TYPE_NORMAL";
        QTest::newRow("dialog") << "Dialog fixture" << true << "Normal" << true
                                << "_NET_WM_WINDOW_TYPE_DIALOG";
        QTest::newRow("minimised") << "Minimised fixture" << false << "Iconic" << true
                                   << "_NET_WM_WINDOW_TYPE_NORMAL";
        // Hidden again: still an X window of the process, but unmapped and withdrawn.
        QTest::newRow("hidden") << "Gone fixture" << false << "" << false << "_NET_WM_WINDOW_TYPE_NORMAL";
    }

    void windowStates()
    {
        QFETCH(QString, title);
        QFETCH(bool, viewable);
        QFETCH(QString, wmState);
        QFETCH(bool, framed);
        QFETCH(QString, type);
        QVERIFY(ensureKinds());
        // Matched by title, so each title in the --kinds fixture must be unique; the first match
        // is used.
        const auto found = std::find_if(kindsWindows.cbegin(), kindsWindows.cend(),
                                        [&title](const XWindow& w) { return w.title == title; });
        QVERIFY2(found != kindsWindows.cend(), qPrintable(XWindows::dump(kindsWindows)));
        const XWindow& w = *found;
        QCOMPARE(w.viewable, viewable);
        QCOMPARE(w.shown(), viewable);
        // An empty expected state accepts both no WM_STATE at all and an explicit "Withdrawn".
        QVERIFY2(w.wmState == wmState || (wmState.isEmpty() && w.wmState == QStringLiteral("Withdrawn")),
                 qPrintable(w.describe()));
        QCOMPARE(w.iconic(), wmState == QStringLiteral("Iconic"));
        QCOMPARE(w.hidden(), wmState == QStringLiteral("Iconic")); // openbox marks minimised windows hidden
        // Framed windows need non-null frame extents; the frameless and the hidden window need
        // null ones.
        QVERIFY2(w.frameExtents.isNull() != framed, qPrintable(w.describe()));
        QVERIFY2(w.windowTypes.contains(type), qPrintable(w.describe()));
    }

    // A program that stops answering must make a snapshot fail, not hang the test.
    void hungProgramFailsTheSnapshot()
    {
        auto process = startFixture({});
        QString why;
        // The window must be on the accessibility bus first, so that the failure below comes from
        // the hang and not from a program that has not registered yet.
        QVERIFY2(A11yTree::waitFor(
                     process->pid(), [](const A11yTree::Node& n) { return !n.toplevelWindows().isEmpty(); },
                     10000, &why),
                 qPrintable(why));
        // SIGSTOP freezes the fixture so it cannot answer. SIGCONT is sent right after the
        // snapshot, before any check can end the test, so the process is never left stopped.
        QVERIFY(process->signal(SIGSTOP));
        const std::optional<A11yTree::Node> tree = A11yTree::snapshot(process->pid(), &why);
        process->signal(SIGCONT);
        QVERIFY2(!tree, tree ? qPrintable(tree->dump()) : "");
        // The reason must say the program gave no answer, telling a hang apart from other snapshot
        // failures.
        QVERIFY2(why.contains(QStringLiteral("no answer")), qPrintable(why));
    }

    // Stopping takes down the whole process group, not only the program itself.
    void stopEndsTheProcessGroup()
    {
        // With --child the fixture prints "child <pid>" for a process it started.
        auto process = startFixture({QStringLiteral("--child")});
        const std::optional<QString> line =
            process->waitForLine(QRegularExpression(QStringLiteral("^child \\d+$")), 10000);
        VERIFY_WITH_REPORT(line, process->report());
        // mid(6) skips "child ", e.g. "child 4242" gives 4242.
        const qint64 child = line->mid(6).toLongLong();
        // The child must exist before the stop, or the check after it would prove nothing.
        QVERIFY(testsupport::processStatus(child));
        process->stop();
        QVERIFY(!process->isRunning());
        // The orphaned child may linger as a zombie until init reaps it; that is dead enough.
        const std::optional<testsupport::ProcessStatus> status = testsupport::processStatus(child);
        // The message is the one-letter process state when the child is still listed, or "gone".
        QVERIFY2(!status || status->state == 'Z', status ? QByteArray(1, status->state).constData() : "gone");
    }

    void exitCodeAndOutputAreKept()
    {
        // --exit 3 makes the fixture print "out" to stdout and "bye" to stderr, then exit with
        // code 3.
        ProcessUnderTest process(fixture, {QStringLiteral("--exit"), QStringLiteral("3")});
        QVERIFY(process.start());
        VERIFY_WITH_REPORT(process.waitForExit(10000), process.report());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 3);
        QCOMPARE(process.standardOutput(), QByteArray("out\n"));
        QCOMPARE(process.standardError(), QByteArray("bye\n"));
        // Lines can still be waited for after exit, and stderr is searched too: "bye" was printed
        // there.
        QCOMPARE(process.waitForLine(QStringLiteral("bye"), 1000).value_or(QString()), QStringLiteral("bye"));
        // "by" is a prefix of the printed line, not a whole line, so it must not match.
        QVERIFY(!process.waitForLine(QStringLiteral("by"), 1000)); // whole lines only
        QVERIFY(process.report().contains(QStringLiteral("exited with code 3")));

        // A path that cannot exist: start fails, and the report says it could not start.
        ProcessUnderTest missing(QStringLiteral("/nonexistent/program"));
        QVERIFY(!missing.start());
        VERIFY_WITH_REPORT(missing.report().contains(QStringLiteral("could not start")), missing.report());
    }

    // A failed check prints the whole report, however long (QVERIFY2 would keep a thousand
    // bytes of it); a check that holds never builds it.
    void aFailedCheckPrintsTheWholeReport()
    {
        int built = 0;
        const QString last = QStringLiteral("the line that says what went wrong");
        // Counts how often the report is built, to prove the macro builds it lazily.
        const auto longReport = [&] {
            ++built;
            return QString(5000, u'.') + last;
        };
        // A check that holds must not build its report at all.
        VERIFY_WITH_REPORT(true, longReport());
        QCOMPARE(built, 0);

        // The whole 5000-dot report must come out as one warning; a cut-off message would not
        // match this ignored text.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QString(5000, u'.') + last));
        // Continue lets the test go on past the deliberate failure, so the build count can still
        // be checked.
        QEXPECT_FAIL("", "a check that fails on purpose", Continue);
        VERIFY_WITH_REPORT(false, longReport());
        QCOMPARE(built, 1);
    }

    void desktopProblemSaysWhatIsMissing_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value"); // empty: unset; "<bare bus>": a bus without org.a11y.Bus
        QTest::addColumn<QString>("expected");
        // Both empty: the environment is left as it is, and a working session gives no problem.
        QTest::newRow("inside the session") << ""
                                            << ""
                                            << "";
        QTest::newRow("no display") << "DISPLAY"
                                    << ""
                                    << "DISPLAY is not set";
        // An X display number with no server expected on it, so connecting fails.
        QTest::newRow("no X server") << "DISPLAY"
                                     << ":65000"
                                     << "cannot reach the X server";
        QTest::newRow("no session bus") << "DBUS_SESSION_BUS_ADDRESS"
                                        << ""
                                        << "DBUS_SESSION_BUS_ADDRESS is not set";
        QTest::newRow("dead session bus") << "DBUS_SESSION_BUS_ADDRESS"
                                          << "unix:path=/nonexistent/bus"
                                          << "cannot reach the session bus";
        QTest::newRow("no accessibility bus") << "DBUS_SESSION_BUS_ADDRESS"
                                              << "<bare bus>"
                                              << "no accessibility bus";
    }

    void desktopProblemSaysWhatIsMissing()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        std::unique_ptr<ProcessUnderTest> bareBus;
        // A dbus-daemon of its own with no accessibility bus registered: its first line starting
        // with "unix:" is its address, which then becomes the session bus address. bareBus keeps
        // it running until the test ends.
        if (value == QStringLiteral("<bare bus>")) {
            bareBus = std::make_unique<ProcessUnderTest>(QStringLiteral("dbus-daemon"),
                                                         QStringList{QStringLiteral("--session"),
                                                                     QStringLiteral("--nofork"),
                                                                     QStringLiteral("--print-address=1")});
            QVERIFY(bareBus->start());
            const std::optional<QString> address =
                bareBus->waitForLine(QRegularExpression(QStringLiteral("^unix:")), 10000);
            VERIFY_WITH_REPORT(address, bareBus->report());
            value = *address;
        }
        // An empty value unsets the variable; for the "inside the session" row nothing is named,
        // so the real environment is checked unchanged.
        if (value.isEmpty())
            env.remove(variable);
        else if (!variable.isEmpty())
            env.insert(variable, value);

        // desktopProblem is given the changed environment rather than reading the test's own, so
        // each row can probe a broken session without touching this process.
        const QString problem = desktopProblem(DesktopNeeds{true, true, true}, env);
        if (expected.isEmpty()) {
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        } else {
            QVERIFY2(problem.contains(expected), qPrintable(problem));
            // Every problem message must also point to scripts/desktop-session, the script that
            // provides the desktop session.
            QVERIFY2(problem.contains(QStringLiteral("scripts/desktop-session")), qPrintable(problem));
        }
    }
};

// QTEST_MAIN creates a GUI application here, which the QGuiApplication::primaryScreen call above
// needs.
QTEST_MAIN(TestSupportSelftest)
#include "test_support_selftest.moc"
