// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/XWindows.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace testsupport {

namespace {

constexpr int toolTimeoutMs = 5000;

// Runs an X tool and returns its standard output; nullopt (and the reason) if it fails.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // C.UTF-8 is set over a copy of the test's own environment, so the tool still finds the same
    // display and everything else the test inherited.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // titles as UTF-8, not escaped
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // Every failure path below fills *error only when the caller passed a non-null pointer, and
    // returns nullopt with no partial output.
    if (!process.waitForStarted(toolTimeoutMs)) {
        if (error)
            *error = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return std::nullopt;
    }
    // A tool that hangs is killed and given one more second to be reaped, so a stuck xwininfo or
    // xprop costs at most about eleven seconds and leaves no running child behind.
    if (!process.waitForFinished(toolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        if (error)
            *error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(toolTimeoutMs);
        return std::nullopt;
    }
    // A crash counts as failure just like a non-zero exit code; the reason names the program, its
    // arguments joined by spaces, and what it wrote to standard error.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("%1 %2 failed: %3")
                         .arg(program, arguments.join(u' '),
                              QString::fromLocal8Bit(process.readAllStandardError()));
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// One line of the tree listing: depth 0 is a direct child of the root, depth 1 a child of that,
// and so on.
struct TreeEntry
{
    quint64 id = 0;
    int depth = 0;
    bool hasClass = false;
};

// Parses `xwininfo -root -tree`: every window below the root with its depth and whether it
// has a WM_CLASS. Lines look like
//      0x200003 "panel": ("panel" "trayer")  120x24+1160+1000  +1160+1000
// with three more spaces of indentation per level.
QList<TreeEntry> parseTree(const QByteArray& text)
{
    // Group 1 is the indentation, group 2 the hex id and group 3 the name and class text; the line
    // must end in a size and two positions. Header lines and blank lines do not match and are
    // skipped.
    static const QRegularExpression line(
        QStringLiteral(R"(^( +)(0x[0-9a-fA-F]+) (.*)\s+-?\d+x-?\d+\+-?\d+\+-?\d+\s+\+-?\d+\+-?\d+\s*$)"));
    QList<TreeEntry> entries;
    // The first matching line sets depth 0. For example, with root children indented 5 spaces, a
    // line indented 8 gives (8 - 5) / 3 = 1.
    int rootIndent = -1;
    for (const QByteArray& raw : text.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            continue;
        const int indent = int(m.capturedLength(1));
        if (rootIndent < 0)
            rootIndent = indent;
        TreeEntry entry;
        entry.id = m.captured(2).toULongLong(nullptr, 16);
        entry.depth = (indent - rootIndent) / 3;
        // xwininfo ends a window's text with "()" when it has no WM_CLASS, so a line like (has no
        // name): () gives hasClass false.
        entry.hasClass = !m.captured(3).trimmed().endsWith(QStringLiteral("()"));
        entries << entry;
    }
    return entries;
}

// The client windows: per child of the root, the shallowest windows that carry a WM_CLASS.
// Without a window manager that is the root's child itself; with openbox it is the client
// inside the frame.
QList<quint64> clientCandidates(const QList<TreeEntry>& tree)
{
    QList<quint64> ids;
    // The flat list is cut into subtrees, each running from one depth-0 entry up to the next. For
    // example, depths 0, 1, 2, 0 give the subtrees [0..2] and [3].
    for (qsizetype start = 0; start < tree.size();) {
        qsizetype end = start + 1;
        while (end < tree.size() && tree.at(end).depth > 0)
            ++end;
        // best is the smallest depth in this subtree that has a class, or -1 when none has; no
        // depth is ever -1, so such a subtree adds nothing. For a classless frame at depth 0 with
        // classed windows at depths 1 and 2, only the depth-1 window is kept. Several windows at
        // the best depth are all kept.
        int best = -1;
        for (qsizetype i = start; i < end; ++i) {
            if (tree.at(i).hasClass && (best < 0 || tree.at(i).depth < best))
                best = tree.at(i).depth;
        }
        for (qsizetype i = start; i < end; ++i) {
            if (tree.at(i).hasClass && tree.at(i).depth == best)
                ids << tree.at(i).id;
        }
        start = end;
    }
    return ids;
}

// Reads xprop's quoted strings: "a", "b" with \" \\ \n and \ooo (octal byte) escapes.
QStringList parseQuoted(const QString& value)
{
    // Bytes are gathered rather than characters, so octal escapes of a multi-byte UTF-8 sequence
    // rebuild one character once the closing quote decodes them. Text outside quotes, such as the
    // commas, is ignored, and a string whose closing quote never comes is dropped.
    QStringList out;
    QByteArray current;
    bool inside = false;
    const QByteArray bytes = value.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (!inside) {
            if (c == '"') {
                inside = true;
                current.clear();
            }
            continue;
        }
        if (c == '"') {
            out << QString::fromUtf8(current);
            inside = false;
        } else if (c == '\\' && i + 1 < bytes.size()) {
            const auto octal = [&bytes](qsizetype at) {
                return at < bytes.size() && bytes.at(at) >= '0' && bytes.at(at) <= '7';
            };
            if (octal(i + 1)) {
                int code = 0;
                // At most three octal digits are read, and i is moved past each one. For example,
                // \101 gives 1*64 + 0*8 + 1 = 65.
                for (int digits = 0; digits < 3 && octal(i + 1); ++digits)
                    code = code * 8 + (bytes.at(++i) - '0');
                current += char(code);
            } else {
                const char n = bytes.at(++i);
                current += n == 'n' ? '\n' : n;
            }
        } else {
            current += c;
        }
    }
    return out;
}

QStringList parseAtoms(const QString& value)
{
    QStringList atoms;
    // Items that are only spaces are dropped. For example, "A, B" gives the two atoms A and B.
    for (const QString& atom : value.split(u',', Qt::SkipEmptyParts)) {
        if (!atom.trimmed().isEmpty())
            atoms << atom.trimmed();
    }
    return atoms;
}

// One section of the batch output: xwininfo -id followed by xprop -id for one window.
std::optional<XWindow> parseWindow(quint64 id, const QStringList& lines)
{
    XWindow w;
    w.id = id;
    bool sawMapState = false;
    QString netName;
    QString plainName;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        // after strips a known prefix. value takes the text after the first " = ", and is empty
        // when the line has none.
        const auto after = [&line](QStringView prefix) { return line.mid(prefix.size()).trimmed(); };
        const auto value = [&line] {
            const qsizetype eq = line.indexOf(QStringLiteral(" = "));
            return eq < 0 ? QString() : line.mid(eq + 3);
        };
        // moveLeft and moveTop keep the size, while setWidth and setHeight keep the top-left
        // corner, so the four geometry lines may come in any order.
        if (line.startsWith(u"Absolute upper-left X:")) {
            w.geometry.moveLeft(after(u"Absolute upper-left X:").toInt());
        } else if (line.startsWith(u"Absolute upper-left Y:")) {
            w.geometry.moveTop(after(u"Absolute upper-left Y:").toInt());
        } else if (line.startsWith(u"Width:")) {
            w.geometry.setWidth(after(u"Width:").toInt());
        } else if (line.startsWith(u"Height:")) {
            w.geometry.setHeight(after(u"Height:").toInt());
        } else if (line.startsWith(u"Map State:")) {
            sawMapState = true;
            const QString state = after(u"Map State:");
            // IsViewable gives mapped and viewable, IsUnviewable gives mapped only, and IsUnMapped
            // gives neither.
            w.mapped = state != QStringLiteral("IsUnMapped");
            w.viewable = state == QStringLiteral("IsViewable");
        } else if (line.startsWith(u"Override Redirect State:")) {
            w.overrideRedirect = after(u"Override Redirect State:") == QStringLiteral("yes");
        } else if (line.startsWith(u"_NET_WM_PID(")) {
            // xprop writes an unset property as "NAME:  not found.", with no "(" after the name,
            // so no branch matches and pid keeps its default of -1.
            w.pid = value().toLongLong();
        } else if (line.startsWith(u"_NET_WM_NAME(")) {
            netName = parseQuoted(value()).value(0);
        } else if (line.startsWith(u"WM_NAME(")) {
            plainName = parseQuoted(value()).value(0);
        } else if (line.startsWith(u"WM_CLASS(")) {
            const QStringList parts = parseQuoted(value());
            w.instanceName = parts.value(0);
            w.className = parts.value(1);
        } else if (line.startsWith(u"_NET_WM_STATE(")) {
            w.netWmState = parseAtoms(value());
        } else if (line.startsWith(u"_NET_WM_WINDOW_TYPE(")) {
            w.windowTypes = parseAtoms(value());
        } else if (line.startsWith(u"_NET_FRAME_EXTENTS(")) {
            // The property lists left, right, top and bottom, while QMargins takes left, top,
            // right and bottom, hence indices 0, 2, 1, 3. For example, "1, 1, 22, 1" gives top 22
            // and 1 on every other side. Any other count leaves the margins null.
            const QStringList n = value().split(u',');
            if (n.size() == 4)
                w.frameExtents = QMargins(n[0].trimmed().toInt(), n[2].trimmed().toInt(),
                                          n[1].trimmed().toInt(), n[3].trimmed().toInt());
        } else if (line.startsWith(u"WM_STATE(")) {
            // WM_STATE(WM_STATE):
            //         window state: Normal
            if (i + 1 < lines.size() && lines.at(i + 1).trimmed().startsWith(u"window state:"))
                w.wmState = lines.at(i + 1).trimmed().mid(13).trimmed();
        }
    }
    // In the batch, the shell sends xwininfo's errors to /dev/null, so a window that has gone
    // produces no Map State line.
    if (!sawMapState)
        return std::nullopt; // gone between the tree and this look
    w.title = netName.isEmpty() ? plainName : netName;
    return w;
}

// Two tool runs make up one look: the tree listing picks the client candidates, and one shell
// batch reads each candidate's details. A pid of zero or less keeps windows of every process.
QList<XWindow> collect(qint64 pid, QString* error)
{
    QString why;
    const std::optional<QByteArray> tree =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &why);
    if (!tree) {
        if (error)
            *error = why;
        return {};
    }
    // With no candidates, the list is empty and *error is left untouched.
    const QList<quint64> ids = clientCandidates(parseTree(*tree));
    if (ids.isEmpty())
        return {};

    // One shell for all windows: a process per window and tool would be slow to poll.
    QStringList arguments{
        QStringLiteral("-c"),
        QStringLiteral("for w; do echo \"@@window $w\"; xwininfo -id \"$w\" 2>/dev/null; "
                       "xprop -id \"$w\" _NET_WM_PID WM_STATE _NET_WM_STATE _NET_WM_NAME WM_NAME "
                       "WM_CLASS _NET_WM_WINDOW_TYPE _NET_FRAME_EXTENTS 2>/dev/null; done; true"),
        QStringLiteral("sh")};
    // The ids become the shell's positional parameters that "for w" walks, because the "sh" word
    // before them becomes $0. The trailing true gives the batch exit code 0 even when the last
    // xprop fails, so runTool accepts it.
    for (quint64 id : ids)
        arguments << QStringLiteral("0x%1").arg(id, 0, 16);
    const std::optional<QByteArray> batch = runTool(QStringLiteral("sh"), arguments, &why);
    if (!batch) {
        if (error)
            *error = why;
        return {};
    }

    QList<XWindow> windows;
    quint64 current = 0;
    QStringList section;
    // Output before the first marker has current 0 and is dropped. When a pid is given, windows
    // without _NET_WM_PID (pid -1) never match it.
    const auto flush = [&] {
        if (current == 0)
            return;
        if (std::optional<XWindow> w = parseWindow(current, section); w && (pid <= 0 || w->pid == pid))
            windows << *w;
        section.clear();
    };
    for (const QByteArray& raw : batch->split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(u"@@window ")) {
            flush();
            // mid(9) skips the 9 characters of "@@window ".
            current = line.mid(9).toULongLong(nullptr, 16);
        } else {
            section << line;
        }
    }
    // The last section has no marker after it, so it is flushed here.
    flush();
    return windows;
}

// "_NET_WM_ICON(CARDINAL) = 16, 16, 4294967295, ..." (read with -f _NET_WM_ICON 32c):
// width, height and that many ARGB pixels, for each icon in turn.
QList<QImage> parseIcons(const QString& value)
{
    // A value that does not parse becomes 0, which then ends the icon list at that point if it
    // falls on a width or height.
    QList<quint32> numbers;
    for (const QString& n : value.split(u',', Qt::SkipEmptyParts))
        numbers << n.trimmed().toUInt();
    QList<QImage> icons;
    // Each icon is a width, a height and then width*height pixels; for example, "2, 1, p, q" is a
    // 2x1 icon. Reading stops at a non-positive size or when too few pixels remain, and the icons
    // read so far are kept.
    for (qsizetype at = 0; at + 2 <= numbers.size();) {
        const int width = int(numbers.at(at)), height = int(numbers.at(at + 1));
        at += 2;
        if (width <= 0 || height <= 0 || at + qsizetype(width) * height > numbers.size())
            break;
        QImage icon(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                icon.setPixel(x, y, numbers.at(at++));
        }
        icons << icon;
    }
    return icons;
}

} // namespace

bool XWindowHints::titleBar() const
{
    // Without the decorations flag the window asks for nothing, so the title bar is there. With
    // it, All or Title must be set; for example, flags 2 with decorations 0 gives no title bar.
    return (motifFlags & HasDecorations) == 0 || (motifDecorations & (DecorationAll | DecorationTitle)) != 0;
}

bool XWindowHints::offers(quint32 function, quint32 decoration) const
{
    // For example, with flags 3, functions 32 and decorations 8, offers(FunctionClose, 0) is true,
    // while offers(FunctionMinimise, DecorationMinimise) is false because 32 & (1 | 8) is 0.
    const bool allowed = (motifFlags & HasFunctions) == 0 || (motifFunctions & (FunctionAll | function)) != 0;
    const bool drawn = decoration == 0 || (motifFlags & HasDecorations) == 0 ||
                       (motifDecorations & (DecorationAll | decoration)) != 0;
    return allowed && drawn && titleBar();
}

QImage XWindowHints::icon(QSize size) const
{
    // Only an exact size match counts; no icon is scaled, and the first of several equal sizes
    // wins.
    for (const QImage& i : icons) {
        if (i.size() == size)
            return i;
    }
    return {};
}

bool XWindows::capture(const QString& windowId, const QString& file, QString* error)
{
    // Only a try that times out is made again. A try that ends with an error returns false at
    // once, and a second timeout gives up after 2 * 20 s.
    constexpr int attempts = 2;
    constexpr int attemptMs = 20000;
    for (int attempt = 1;; ++attempt) {
        QProcess import;
        import.start(QStringLiteral("import"),
                     {QStringLiteral("-window"), windowId, QStringLiteral("png:") + file});
        if (import.waitForFinished(attemptMs)) {
            if (import.exitStatus() == QProcess::NormalExit && import.exitCode() == 0)
                return true;
            if (error)
                *error = QStringLiteral("import -window %1 failed: %2")
                             .arg(windowId, QString::fromLocal8Bit(import.readAllStandardError()));
            return false;
        }
        import.kill();
        import.waitForFinished(1000);
        if (attempt == attempts) {
            if (error)
                *error = QStringLiteral("import -window %1 did not finish within %2 ms, %3 times")
                             .arg(windowId)
                             .arg(attemptMs)
                             .arg(attempts);
            return false;
        }
    }
}

std::optional<XWindowHints> XWindows::hints(quint64 id, QString* error)
{
    // -f _NET_WM_ICON 32c has xprop print the icon data as 32-bit decimal cardinals, the form
    // parseIcons reads. Properties that are missing leave their fields at the defaults.
    const QString window = QStringLiteral("0x%1").arg(id, 0, 16);
    const std::optional<QByteArray> out =
        runTool(QStringLiteral("xprop"),
                {QStringLiteral("-id"), window, QStringLiteral("-f"), QStringLiteral("_NET_WM_ICON"),
                 QStringLiteral("32c"), QStringLiteral("_MOTIF_WM_HINTS"), QStringLiteral("WM_NORMAL_HINTS"),
                 QStringLiteral("_NET_WM_ICON")},
                error);
    if (!out)
        return std::nullopt;
    XWindowHints hints;
    static const QRegularExpression sizeLine(
        QStringLiteral(R"(program specified (minimum|maximum) size: (\d+) by (\d+))"));
    for (const QByteArray& raw : out->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype eq = line.indexOf(QStringLiteral(" = "));
        if (line.startsWith(u"_MOTIF_WM_HINTS(") && eq > 0) {
            const QStringList n = line.mid(eq + 3).split(u',');
            if (n.size() >= 3) {
                // Base 0 accepts both the 0x-prefixed hex that xprop writes here and plain
                // decimal.
                hints.motifFlags = n.at(0).trimmed().toUInt(nullptr, 0);
                hints.motifFunctions = n.at(1).trimmed().toUInt(nullptr, 0);
                hints.motifDecorations = n.at(2).trimmed().toUInt(nullptr, 0);
            }
        } else if (line.startsWith(u"_NET_WM_ICON(") && eq > 0) {
            hints.icons = parseIcons(line.mid(eq + 3));
        } else if (const QRegularExpressionMatch m = sizeLine.match(line); m.hasMatch()) {
            // For example, "program specified minimum size: 320 by 240" sets minimumSize to
            // 320x240; the conditional picks which member is assigned.
            const QSize size(m.captured(2).toInt(), m.captured(3).toInt());
            (m.captured(1) == u"minimum" ? hints.minimumSize : hints.maximumSize) = size;
        }
    }
    return hints;
}

QString XWindow::describe() const
{
    // The geometry is the client area; the frame sizes below are listed left, right, top, bottom,
    // and each optional part appears only when it is set.
    QString text = QStringLiteral("%1 \"%2\" class=%3/%4 pid=%5 %6x%7+%8+%9")
                       .arg(idHex(), title, instanceName, className)
                       .arg(pid)
                       .arg(geometry.width())
                       .arg(geometry.height())
                       .arg(geometry.x())
                       .arg(geometry.y());
    // viewable is checked first because a viewable window is also mapped.
    text += viewable ? QStringLiteral(" viewable")
            : mapped ? QStringLiteral(" mapped")
                     : QStringLiteral(" unmapped");
    if (!wmState.isEmpty())
        text += QStringLiteral(" wm-state=") + wmState;
    if (!netWmState.isEmpty())
        text += QStringLiteral(" net-state=") + netWmState.join(u',');
    if (!windowTypes.isEmpty())
        text += QStringLiteral(" type=") + windowTypes.join(u',');
    if (!frameExtents.isNull())
        text += QStringLiteral(" frame=%1,%2,%3,%4")
                    .arg(frameExtents.left())
                    .arg(frameExtents.right())
                    .arg(frameExtents.top())
                    .arg(frameExtents.bottom());
    if (overrideRedirect)
        text += QStringLiteral(" override-redirect");
    return text;
}

QList<XWindow> XWindows::topLevel(QString* error)
{
    // A pid of 0 turns off the process filter in collect.
    return collect(0, error);
}

QList<XWindow> XWindows::windowsOfPid(qint64 pid, QString* error)
{
    return collect(pid, error);
}

std::optional<XWindow> XWindows::waitFor(const std::function<bool(const XWindow&)>& predicate, int timeoutMs,
                                         qint64 pid)
{
    // The first matching window of the first poll that has one is returned; nullopt means the time
    // ran out.
    std::optional<XWindow> found;
    waitUntil(
        [&](const QList<XWindow>& windows) {
            for (const XWindow& w : windows) {
                if (predicate(w)) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs, pid);
    return found;
}

bool XWindows::waitUntil(const std::function<bool(const QList<XWindow>&)>& predicate, int timeoutMs,
                         qint64 pid, QList<XWindow>* last)
{
    // The predicate runs at least once, even with a timeout of 0. A failed look yields an empty
    // list, and the predicate sees it like any other.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const QList<XWindow> windows = collect(pid, nullptr);
        if (last)
            *last = windows;
        if (predicate(windows))
            return true;
        if (deadline.hasExpired())
            return false;
        // qWait serves the event loop while it sleeps. Because the deadline is checked before the
        // sleep, one more poll always follows the last wait.
        QTest::qWait(int(qMin<qint64>(50, deadline.remainingTime())));
    }
}

QString XWindows::dump(const QList<XWindow>& windows)
{
    // An empty list still gives one line, so a failure message never shows a blank window list.
    if (windows.isEmpty())
        return QStringLiteral("(no windows)\n");
    QString text;
    for (const XWindow& w : windows)
        text += w.describe() + u'\n';
    return text;
}

} // namespace testsupport
