// SPDX-License-Identifier: GPL-3.0-or-later
#include <QProcess>
#include <QtTest>

// The leak check at exit, in the environment every test of a sanitizer build gets, survives a
// loaded library's thread-local block wherever it starts in its page, and still counts what
// that block holds as reachable. Qt loads its plugins this way, so any test could meet it.
class TestDynamicTlsAtExit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theCheckAtExitSurvivesEveryPlace()
    {
        // 16 bytes into a page is where clang 14's runtime takes the block for one with a
        // glibc 2.19 header and reads the two words before it as the block's place and size.
        constexpr int TrapOffset = 16;
        bool metTheTrap = false;
        for (int count = 0; count < 512 && !metTheTrap; ++count) {
            QProcess fixture;
            fixture.start(QStringLiteral(FIXTURE), {QStringLiteral(LIBRARY), QString::number(count)});
            QVERIFY2(fixture.waitForFinished(30000), "the fixture did not end");
            const QString report = QStringLiteral("after %1 blocks: exit %2\n%3")
                                       .arg(count)
                                       .arg(fixture.exitCode())
                                       .arg(QString::fromLocal8Bit(fixture.readAllStandardError()));
            QVERIFY2(fixture.exitStatus() == QProcess::NormalExit && fixture.exitCode() == 0,
                     qPrintable(report));
            metTheTrap = fixture.readAllStandardOutput().trimmed().toInt() == TrapOffset;
        }
        QVERIFY2(metTheTrap, "the thread-local block never started 16 bytes into a page, so this test "
                             "no longer shows what it is for");
    }
};

QTEST_GUILESS_MAIN(TestDynamicTlsAtExit)
#include "test_dynamic_tls_at_exit.moc"
