// SPDX-License-Identifier: GPL-3.0-or-later
#include "controls/Controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

#include <limits>

// The rectangle is converted from twips to pixels once here. Later moves in twips go through
// setTopTwips and setHeightTwips.
void placeControl(QWidget* control, const QString& name, const twips::Rect& rect)
{
    control->setObjectName(name);
    control->setGeometry(rect.toPixels());
}

void makeHiddenStorage(QWidget* control)
{
    // The focus is removed as well as hiding the control, so it can never take keyboard input.
    control->setFocusPolicy(Qt::NoFocus);
    control->hide();
}

Label::Label(QWidget* parent, const QString& name, const QString& caption, const twips::Rect& rect,
             const LabelStyle& style)
    : QLabel(caption, parent), m_autoSize(style.autoSize)
{
    placeControl(this, name, rect);
    setAlignment(style.alignment);
    // Auto-size and word wrap exclude each other: an auto-sized label grows to its caption, and
    // any other label wraps inside its fixed rectangle.
    setWordWrap(!style.autoSize);
    setAutoFillBackground(style.opaque);
    // With mouse tracking, mouseMoveEvent fires with no button held, so pointerMoved reports
    // hovering too.
    setMouseTracking(true);
    // Plain text, so a caption holding '<' or '&' is shown exactly as written.
    setTextFormat(Qt::PlainText);
    QFont f = font();
    f.setBold(style.bold);
    f.setUnderline(style.underline);
    f.setItalic(style.italic);
    setFont(f);
    // An invalid colour keeps the palette's own text colour.
    if (style.color.isValid())
        setTextColor(style.color);
    if (style.actsAsLink) {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleDescription(QStringLiteral("link"));
    }
    // Sized last, after font, alignment and colour, so the size fits the final look.
    if (m_autoSize)
        adjustSize();
}

void Label::setCaption(const QString& caption)
{
    setText(caption);
    if (m_autoSize)
        adjustSize();
}

QColor Label::textColor() const
{
    return palette().color(QPalette::Active, QPalette::WindowText);
}

void Label::setTextColor(const QColor& color)
{
    // Only the active and inactive groups: a disabled label keeps drawing greyed.
    QPalette p = palette();
    p.setColor(QPalette::Active, QPalette::WindowText, color);
    p.setColor(QPalette::Inactive, QPalette::WindowText, color);
    setPalette(p);
}

void Label::setBold(bool bold)
{
    QFont f = font();
    f.setBold(bold);
    setFont(f);
    if (m_autoSize)
        adjustSize();
}

void Label::setUnderline(bool underline)
{
    QFont f = font();
    f.setUnderline(underline);
    setFont(f);
}

void Label::mousePressEvent(QMouseEvent* event)
{
    // Only a left press can start a click; any other button clears a pending one.
    m_pressed = event->button() == Qt::LeftButton;
    // Whoever clicks a caption sees where they point; it keeps its hover look.
    if (m_focusMarked) {
        m_focusMarked = false;
        update();
    }
    QLabel::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the label. Dragging out before letting
    // go cancels it.
    const bool click =
        m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted after the base handler, so QLabel has finished with the event before any slot runs.
    if (click)
        Q_EMIT clicked();
}

void Label::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT pointerMoved(PointerMove::from(event));
    QLabel::mouseMoveEvent(event);
}

void Label::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Only a label that takes focus reacts. Auto-repeat is ignored, so holding Space clicks once.
    if (focusPolicy() != Qt::NoFocus &&
        (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && !event->isAutoRepeat()) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void Label::focusInEvent(QFocusEvent* event)
{
    // The window coming back (or a menu closing) gives the focus back to whoever had it, and
    // the mark stays as it was; a click takes it away, anything else (Tab, a shortcut, a
    // screen reader) shows it.
    const Qt::FocusReason reason = event->reason();
    // For example, Tab sets the mark, a click clears it, and returning to the window leaves it
    // unchanged.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
        m_focusMarked = reason != Qt::MouseFocusReason;
    QLabel::focusInEvent(event);
}

void Label::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus() || !m_focusMarked)
        return;
    // Keyboard users see which caption Space or Enter would click.
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = contentsRect();
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

TextField::TextField(QWidget* parent, const QString& name, const QString& text, const twips::Rect& rect,
                     Qt::Alignment alignment)
    : QLineEdit(parent), m_text(text)
{
    placeControl(this, name, rect);
    // Lifts QLineEdit's default limit of 32767 characters, so long text is never cut short.
    setMaxLength(std::numeric_limits<int>::max());
    setAlignment(alignment | Qt::AlignVCenter);
    QLineEdit::setText(text);
    // textEdited fires only for user edits, not for setText. m_text therefore follows typing,
    // while setText keeps the exact string the program gave.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& edited) { m_text = edited; });
}

void TextField::setText(const QString& text)
{
    m_text = text;
    // m_text is set first and keeps the string exactly, whatever the editor makes of it.
    QLineEdit::setText(text);
}

Button::Button(QWidget* parent, const QString& name, const QString& caption, const twips::Rect& rect)
    : QPushButton(caption, parent)
{
    placeControl(this, name, rect);
    // Enter presses the focused button, as on every desktop.
    setAutoDefault(true);
}

Frame::Frame(QWidget* parent, const QString& name, const twips::Rect& rect, const QColor& background)
    : QFrame(parent)
{
    placeControl(this, name, rect);
    setFrameShape(QFrame::NoFrame);
    // An invalid colour leaves the frame transparent, showing its parent.
    if (background.isValid()) {
        QPalette p = palette();
        p.setColor(QPalette::Window, background);
        setPalette(p);
        // Without auto-fill, the Window colour in the palette would never be painted.
        setAutoFillBackground(true);
    }
}

Picture::Picture(QWidget* parent, const QString& name, const QPixmap& pixmap, const twips::Rect& rect)
    : QLabel(parent)
{
    placeControl(this, name, rect);
    setPixmap(pixmap);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMouseTracking(true);
    // Decoration only: screen readers skip it.
    setAccessibleName(QString());
}

void Picture::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT pointerMoved(PointerMove::from(event));
    QLabel::mouseMoveEvent(event);
}

Line::Line(QWidget* parent, const QString& name, int x1, int y1, int x2, int y2, const QColor& color)
    : QFrame(parent)
{
    // Only equal y values count as horizontal. Any other pair, a diagonal included, becomes a
    // vertical rule as long as its height.
    const bool horizontal = y1 == y2;
    const int left = twips::toPixels(std::min(x1, x2));
    const int top = twips::toPixels(std::min(y1, y2));
    // Adding one keeps both end points in the rule, so a zero-length line still shows one pixel.
    const int length = twips::toPixels(horizontal ? std::abs(x2 - x1) : std::abs(y2 - y1)) + 1;
    setObjectName(name);
    setGeometry(horizontal ? QRect(left, top, length, 1) : QRect(left, top, 1, length));
    setFrameShape(QFrame::NoFrame);
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
    setAutoFillBackground(true);
}

ListBox::ListBox(QWidget* parent, const QString& name, const twips::Rect& rect) : QListWidget(parent)
{
    placeControl(this, name, rect);
    // With every row the same height, the list lays out without measuring each line.
    setUniformItemSizes(true);
}

void ListBox::appendLine(const QString& line)
{
    addItem(line);
}

CheckBox::CheckBox(QWidget* parent, const QString& name, const QString& caption, const twips::Rect& rect)
    : QCheckBox(caption, parent)
{
    placeControl(this, name, rect);
}

void setTopTwips(QWidget* control, int top)
{
    // Only the top is converted from twips; x stays in pixels as it is.
    control->move(control->x(), twips::toPixels(top));
}

void setHeightTwips(QWidget* control, int height)
{
    control->resize(control->width(), twips::toPixels(height));
}
