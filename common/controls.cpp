/*
 * Draws and handles the program's own push buttons, check boxes, labels, scroll bars, text boxes,
 * pictures and drawn shapes on top of Qt's widgets. The focusable ones follow one pattern: the
 * style's focus mark is suppressed, the base or custom painting runs, and paintFocusRing then
 * draws over the result, so the ring has to come last. TextBox reads Qt's private line control for
 * character positions, which its accessible interface turns into screen coordinates. Building a
 * TextBox or an Image installs the factory through which screen readers obtain the interfaces
 * defined here.
 */
#include "controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTextLine>
#include <QtWidgets/private/qlineedit_p.h>

#include <cmath>

namespace common {

// Saves and restores the painter, so a caller's pen and brush survive the call.
void paintFocusRing(QPainter &painter, const QRect &area, const QColor &background, const QColor &text)
{
    constexpr int width = 2;
    painter.save();
    painter.setPen(QPen(legibleOn(background, text), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the path is moved in by half the width to keep the whole
    // stroke inside the area. For an area 100 by 30 at the origin the path runs from (1, 1) to
    // (99, 29) and the stroke fills the outermost two pixels on each side.
    painter.drawRect(QRectF(area).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0));
    painter.restore();
}

void Button::setGraphical(bool graphical)
{
    graphical_ = graphical;
    update();
}

// captionLayout compares the text and the area by itself but not the font, so a font change has to
// drop the kept layout here; otherwise the caption would go on being drawn in the old font.
void Button::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        laidOut_ = false;
    QPushButton::changeEvent(event);
}

// The caption's lines, word-wrapped at the area's width and set one under another on whole
// pixels, as QPainter::drawText lays out a wrapped text.
const QTextLayout &Button::captionLayout(QSizeF area)
{
    if (laidOut_ && laidOutText_ == text() && laidOutArea_ == area)
        return caption_;
    laidOut_ = true;
    laidOutText_ = text();
    laidOutArea_ = area;

    QString shown = laidOutText_;
    // QTextLayout doesn't break lines at a newline character, only at a line separator, so
    // explicit breaks in the caption are translated first.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    caption_.clearLayout();
    caption_.setText(shown);
    // Resolves the font against this widget, so that its point size is measured at the widget's
    // own resolution.
    caption_.setFont(QFont(font(), this));
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    caption_.setTextOption(option);
    caption_.setCacheEnabled(true);

    const qreal leading = QFontMetricsF(caption_.font()).leading();
    qreal height = -leading;
    caption_.beginLayout();
    for (QTextLine line = caption_.createLine(); line.isValid(); line = caption_.createLine()) {
        // An area narrower than its margins has a negative width, which is raised to 0 here.
        line.setLineWidth(std::max<qreal>(0, area.width()));
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
    }
    caption_.endLayout();
    laidOutHeight_ = height;
    return caption_;
}

// The classic raised edge, in shades of the face itself so that it looks raised on any palette:
// a lighter shade outside top and left, a dark one outside bottom and right and a darker shade
// of the face inside bottom and right; pressed, the edge turns round and the face looks sunken.
// Each ring is one logical pixel wide, so it scales with the screen.
void Button::paintGraphicalFrame(QPainter &painter)
{
    const QColor face = palette().color(QPalette::Button);
    const QColor light = face.lighter(150);
    const QColor dark = face.darker(150);
    const QColor shadow = face.darker(300);
    const bool sunken = isDown() || isChecked();
    painter.fillRect(rect(), face);
    // Fills one-pixel strips along the four sides of the box. The bottom and right strips are
    // filled last, so the top right and bottom left corner pixels take the bottomRight colour.
    const auto ring = [&painter](QRect box, const QColor &topLeft, const QColor &bottomRight) {
        painter.fillRect(QRect(box.left(), box.top(), box.width(), 1), topLeft);
        painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), topLeft);
        painter.fillRect(QRect(box.left(), box.bottom(), box.width(), 1), bottomRight);
        painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), bottomRight);
    };
    if (sunken) {
        ring(rect(), shadow, light);
        // The second ring lies one pixel further in. In both states one of its colours is the face
        // itself, so only two of its sides show.
        ring(rect().adjusted(1, 1, -1, -1), dark, face);
    } else {
        ring(rect(), light, shadow);
        ring(rect().adjusted(1, 1, -1, -1), face, dark);
    }
}

// Paints in layers: the frame, then the caption centred in the area the frame leaves, then the
// focus ring. Both kinds of button share the caption and ring code and differ only in the frame,
// the area and the shift of a pressed caption.
void Button::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QRect area;
    QPoint pressedShift;
    if (graphical_) {
        paintGraphicalFrame(painter);
        constexpr int edge = 2;
        area = rect().adjusted(edge, edge, -edge, -edge);
        // A checked graphical button looks sunken as well, so its caption moves with the face by
        // one pixel right and down.
        if (isDown() || isChecked())
            pressedShift = QPoint(1, 1);
    } else {
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style must draw the button without its caption, which is drawn wrapped below, and
        // without its focus mark, which the ring replaces.
        option.text.clear();
        option.state &= ~QStyle::State_HasFocus;
        painter.drawControl(QStyle::CE_PushButton, option);
        const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2;
        area = rect().adjusted(margin, margin, -margin, -margin);
    }

    const QTextLayout &caption = captionLayout(area.size());
    // Picks the Active or Disabled colours by the button's own state, so the caption doesn't
    // change colour when its window loses activation.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.save();
    const QRectF bounds(area.topLeft(), QSizeF(area.width(), laidOutHeight_));
    // Clips only when the centred caption is taller than the area. With an area 20 high and a
    // caption 34 high, it would start 7 pixels above the area and end 7 below it. The test leaves
    // out the pressed shift, so pressing a button doesn't switch clipping on or off.
    if (!QRectF(area).contains(bounds.translated(0, (area.height() - laidOutHeight_) / 2)))
        painter.setClipRect(area, Qt::IntersectClip);
    const QPointF origin =
        QPointF(area.topLeft() + pressedShift) + QPointF(0, (area.height() - laidOutHeight_) / 2);
    for (int i = 0; i < caption.lineCount(); ++i) {
        const QTextLine line = caption.lineAt(i);
        // The layout's lines all start at x = 0, so each one is centred by its own advance.
        line.draw(&painter, origin + QPointF((area.width() - line.horizontalAdvance()) / 2, 0));
    }
    painter.restore();

    if (hasFocus()) {
        // Inside the raised edge, or the style's frame, on the face alone.
        constexpr int edge = 2;
        paintFocusRing(painter, rect().adjusted(edge, edge, -edge, -edge), palette().color(QPalette::Button),
                       palette().color(QPalette::ButtonText));
    }
}

int Label::lineShift() const
{
    const QFontMetrics metrics(font());
    const int available = contentsRect().height() - 2 * margin();
    if (metrics.height() < available)
        return 0;
    const int overflow = metrics.height() + 1 - available; // one free row below the descent
    return overflow <= metrics.ascent() - metrics.capHeight() ? overflow : 0;
}

// With a shift, this repeats QLabel's steps for plain text by hand: frame, margins, indent,
// alignment, then the text through the style.
void Label::paintEvent(QPaintEvent *event)
{
    const int shift = lineShift();
    if (shift == 0) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    // Only the top edge moves up. The area thus grows to one row more than the line's height,
    // instead of sliding up and losing rows at the bottom.
    QRect area = contentsRect().adjusted(margin(), margin() - shift, -margin(), -margin());
    // Resolves leading and trailing alignment to real left and right for the layout direction,
    // which the indent tests below rely on.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    // A framed label keeps half an x of its frame, as QLabel does.
    const int indent = this->indent() < 0 && frameWidth() > 0
                           ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin()
                           : std::max(0, this->indent());
    if (align & Qt::AlignLeft)
        area.setLeft(area.left() + indent);
    if (align & Qt::AlignRight)
        area.setRight(area.right() - indent);
    if (align & Qt::AlignTop)
        area.setTop(area.top() + indent);
    const int flags = int(align) | (wordWrap() ? int(Qt::TextWordWrap) : 0)
                      | (isRightToLeft() ? int(Qt::TextForceRightToLeft) : int(Qt::TextForceLeftToRight));
    style()->drawItemText(&painter, area, flags, palette(), isEnabled(), text(), foregroundRole());
}

void ScrollBar::keyPressEvent(QKeyEvent *event)
{
    // True for Right in a left-to-right layout and for Left in a right-to-left one, where the
    // maximum is at the left end. The value means something only for these two keys, which is why
    // it is used inside the test below.
    const bool towardsMaximum = (event->key() == Qt::Key_Right) != isRightToLeft();
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        triggerAction(towardsMaximum ? SliderSingleStepAdd : SliderSingleStepSub);
        // Returning without the base class keeps Qt's own arrow handling from making a second
        // step.
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void ScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, rect(), palette().color(QPalette::Window),
                       palette().color(QPalette::WindowText));
    }
}

// QCheckBox's painting fills its option through this virtual method, so clearing the flag here
// removes the style's focus mark from the base drawing in paintEvent.
void CheckBox::initStyleOption(QStyleOptionButton *option) const
{
    QCheckBox::initStyleOption(option);
    option->state &= ~QStyle::State_HasFocus;
}

void CheckBox::paintEvent(QPaintEvent *event)
{
    QCheckBox::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, rect(), palette().color(QPalette::Window),
                       palette().color(QPalette::WindowText));
    }
}

MultiLineTextBox::MultiLineTextBox(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent)
{
    setTabChangesFocus(true);
}

void MultiLineTextBox::initStyleOption(QStyleOptionFrame *option) const
{
    QPlainTextEdit::initStyleOption(option);
    option->state &= ~QStyle::State_HasFocus;
}

// The ring lies on the text area, inside the frame; the text keeps the document's margin from it.
void MultiLineTextBox::paintEvent(QPaintEvent *event)
{
    QPlainTextEdit::paintEvent(event);
    if (hasFocus()) {
        // A scroll area's paint events belong to its viewport, so the painter has to open on the
        // viewport and not on the box itself.
        QPainter painter(viewport());
        paintFocusRing(painter, viewport()->rect(), palette().color(QPalette::Base),
                       palette().color(QPalette::Text));
    }
}

void MultiLineTextBox::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // The ring runs round the whole text area, so all of it is repainted when focus comes or goes;
    // a repaint of the caret's place alone would leave the ring missing or left behind.
    viewport()->update();
}

void MultiLineTextBox::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

// The base call leaves the caret at the end of the text; without the focus it is then moved to 0,
// which also scrolls the start into view.
void TextBox::setText(const QString &text)
{
    QLineEdit::setText(text);
    if (!hasFocus())
        setCursorPosition(0);
}

void TextBox::initStyleOption(QStyleOptionFrame *option) const
{
    QLineEdit::initStyleOption(option);
    option->state &= ~QStyle::State_HasFocus;
}

// Inside the frame, where the text's margin keeps it clear of the ring.
void TextBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        paintFocusRing(painter, rect().adjusted(frame, frame, -frame, -frame),
                       palette().color(QPalette::Base), palette().color(QPalette::Text));
    }
}

// Entered by Tab, the box selects its text, and Qt tells screen readers of that selection before
// it tells them of the focus, so that Orca reads the text for each. The selection is left to the
// focus to tell, which presents the box with its selected text; the box repaints as it is entered.
void TextBox::focusInEvent(QFocusEvent *event)
{
    // Blocks the signals of the inner line control, not those of the box, and only until this
    // method returns. Signals sent meanwhile are dropped, not delivered later.
    const QSignalBlocker untold(QLineEditPrivate::get(this)->control);
    QLineEdit::focusInEvent(event);
}

// Where the text's layout starts in the box, margins and horizontal scroll included. Qt keeps
// that to itself, but gives the caret's place both in the layout and in the box.
QPoint TextBox::textOrigin() const
{
    const QWidgetLineControl *line = QLineEditPrivate::get(const_cast<TextBox *>(this))->control;
    return cursorRect().topLeft() - line->cursorRect().topLeft();
}

QRect TextBox::characterRect(int offset) const
{
    if (offset < 0 || offset >= text().size())
        return {};
    const QWidgetLineControl *line = QLineEditPrivate::get(const_cast<TextBox *>(this))->control;
    const int from = qRound(line->cursorToX(offset));
    const int to = qRound(line->cursorToX(offset + 1));
    // In right-to-left text the position after a character lies to the left of the one before it,
    // so the edges are put in order here. Rounding each edge by itself makes neighbouring
    // characters meet without gaps or overlaps.
    return QRect(std::min(from, to), 0, std::abs(to - from), fontMetrics().height()).translated(textOrigin());
}

int TextBox::characterAt(QPoint position) const
{
    if (!rect().contains(position))
        return -1;
    const QWidgetLineControl *line = QLineEditPrivate::get(const_cast<TextBox *>(this))->control;
    // CursorOnCharacter picks the character under the point, where the default would pick the
    // nearest gap between characters. The height of the point matters only for the test against
    // the box above.
    return line->xToPos(position.x() - textOrigin().x(), QTextLine::CursorOnCharacter);
}

// The base class handles the release first, so caret and selection are settled when click is
// emitted. A drag that ends outside the box reports nothing.
void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit click();
}

namespace {

class ImageAccessible : public QAccessibleWidget {
public:
    explicit ImageAccessible(Image *image) : QAccessibleWidget(image) {}

    QAccessible::Role role() const override
    {
        return picture().isNull() ? QAccessible::Client : QAccessible::Graphic;
    }
    // Without a picture every kind of text is empty, the description as well as the name, to match
    // the plain role given above.
    QString text(QAccessible::Text kind) const override
    {
        return picture().isNull() ? QString() : QAccessibleWidget::text(kind);
    }

private:
    const QPixmap &picture() const { return static_cast<const Image *>(widget())->picture(); }
};

// A text box as Qt's line edit presents it, but for its text's attributes and places. Qt's gives
// an empty run of attributes at each offset, out of which screen readers build the line short of
// its last character: here the whole text is one run, in the box's one font. Qt's places each
// character as if the text were never scrolled and started at the box's edge.
class TextBoxAccessible : public QAccessibleWidget,
                          public QAccessibleTextInterface,
                          public QAccessibleEditableTextInterface {
public:
    explicit TextBoxAccessible(TextBox *box) : QAccessibleWidget(box, QAccessible::EditableText)
    {
        // These signals let the accessibility layer report the box as a controller of the objects
        // connected to them.
        addControllingSignal(QStringLiteral("textChanged(QString)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QString text(QAccessible::Text kind) const override
    {
        const QString value = kind == QAccessible::Value ? box()->text() : QString();
        return value.isEmpty() ? QAccessibleWidget::text(kind) : value;
    }
    void setText(QAccessible::Text kind, const QString &text) override
    {
        // Calls the base setText by name, bypassing TextBox's own, so a text set by an assistive
        // tool leaves the caret at its end.
        if (kind == QAccessible::Value)
            box()->QLineEdit::setText(text);
        else
            QAccessibleWidget::setText(kind, text);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = box()->isReadOnly();
        state.editable = !box()->isReadOnly();
        state.selectableText = true;
        return state;
    }
    // The caller casts the returned void pointer straight to the requested interface. With several
    // base classes each has its own address within the object, so the cast to the exact base must
    // happen here.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive. The test is needed because QString::mid takes a length of
        // -1 as everything to the end: offsets 5 and 4 would return the whole rest of the text.
        return startOffset > endOffset ? QString() : box()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(box()->text().size()); }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
    QRect characterRect(int offset) const override
    {
        const QRect place = box()->characterRect(offset);
        // Screen readers work in screen coordinates. An empty rectangle is passed on unmoved, so
        // that it still means no place.
        return place.isEmpty() ? place : place.translated(box()->mapToGlobal(QPoint()));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return box()->characterAt(box()->mapFromGlobal(point));
    }

    int cursorPosition() const override { return box()->cursorPosition(); }
    void setCursorPosition(int position) override { box()->setCursorPosition(position); }
    int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }
    void selection(int index, int *startOffset, int *endOffset) const override
    {
        const bool selected = index == 0 && box()->hasSelectedText();
        *startOffset = selected ? box()->selectionStart() : 0;
        *endOffset = selected ? box()->selectionEnd() : 0;
    }
    // A line edit holds a single selection, so adding one replaces the one before, and index 0 is
    // the only index that means anything in the methods here.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void setSelection(int index, int startOffset, int endOffset) override
    {
        // QLineEdit takes a start and a length: offsets 2 and 5 select 3 characters.
        if (index == 0)
            box()->setSelection(startOffset, endOffset - startOffset);
    }
    void removeSelection(int index) override
    {
        if (index == 0)
            box()->deselect();
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Moving the caret scrolls the box. Going to the end first and the start last leaves the
        // start in view, even when the whole range doesn't fit; the caret stays at the start.
        box()->setCursorPosition(endIndex);
        box()->setCursorPosition(startIndex);
    }

    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString &text) override { replaceText(offset, offset, text); }
    // Deleting and inserting both come down to this: a deletion has an empty replacement and an
    // insertion an empty range. Replacing 2 to 5 of "0123456" with "ab" gives "01ab56". The edit
    // is made on a copy of the text, which is then set as a whole.
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        box()->QLineEdit::setText(box()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    TextBox *box() const { return static_cast<TextBox *>(widget()); }
};

// Qt asks with the class name of the object and then of its base classes in turn, so the casts
// hold for derived classes too. Returning null leaves the object to other factories and Qt's own
// interfaces.
QAccessibleInterface *controlInterface(const QString &className, QObject *object)
{
    if (className == QLatin1String(Image::staticMetaObject.className()))
        return new ImageAccessible(static_cast<Image *>(object));
    if (className == QLatin1String(TextBox::staticMetaObject.className()))
        return new TextBoxAccessible(static_cast<TextBox *>(object));
    return nullptr;
}

// Screen readers meet the controls through the interfaces above once any of them is built.
void makeControlsReadable()
{
    // The static's initializer runs on the first call only. The comma supplies a value to store,
    // as installFactory returns none.
    static const bool readable = (QAccessible::installFactory(controlInterface), true);
    Q_UNUSED(readable);
}

} // namespace

TextBox::TextBox(QWidget *parent) : QLineEdit(parent) { makeControlsReadable(); }

Image::Image(QWidget *parent) : QWidget(parent) { makeControlsReadable(); }

void Image::setPicture(const QPixmap &picture)
{
    // Has to be worked out before picture_ is overwritten. Replacing one picture with another
    // leaves it false, so only gaining or losing a picture is announced, and only after the new
    // state is in place for a screen reader to query.
    const bool named = picture_.isNull() != picture.isNull();
    picture_ = picture;
    update();
    if (named) {
        // It turns from a filler into a named image, or back.
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void Image::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scales up as well as down, keeping the proportions. A picture of 400 by 200 in an area of
    // 100 by 100 becomes 100 by 50 and is drawn at (0, 25).
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, picture_);
}

Shape::Shape(const ShapeLook &look, QWidget *parent) : QWidget(parent), look_(look)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Moved in by half a pixel, the outline runs through pixel centres, so a border one pixel wide
    // covers whole pixels and stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(width(), height()) / 6.0;
    QPainterPath outline;
    if (look_.kind == ShapeLook::Kind::RoundedRectangle)
        outline.addRoundedRect(box, radius, radius);
    else
        outline.addRect(box);

    if (look_.hatchColor) {
        painter.save();
        // Keeps the hatch out of the rounded corners. The restore below lifts the clip again, so
        // that the border is drawn whole.
        painter.setClipPath(outline);
        painter.setPen(toQColor(*look_.hatchColor, QApplication::palette()));
        // The phase shifts where the hatch starts. Phase 0 gives lines at 4, 12, 20 and so on;
        // phase 6 gives (4 + 6) % 8 = 2, so lines at 2, 10, 18.
        const int first = (hatchSpacing / 2 + look_.hatchPhase) % hatchSpacing;
        for (int x = first; x < width(); x += hatchSpacing)
            painter.drawLine(x, 0, x, height());
        for (int y = first; y < height(); y += hatchSpacing)
            painter.drawLine(0, y, width(), y);
        painter.restore();
    }
    // Switched on only after the hatch and only for rounded corners, so straight lines stay sharp.
    if (look_.kind == ShapeLook::Kind::RoundedRectangle)
        painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(toQColor(look_.borderColor, QApplication::palette()));
    painter.drawPath(outline);
}

Line::Line(QPoint from, QPoint to, int thickness, StoredColor color, QWidget *parent)
    : QWidget(parent), thickness_(thickness), color_(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int half = thickness / 2;
    // The widget is made just large enough for the stroke. A horizontal line at y = 20, 3 thick,
    // has half = 1, so the widget starts at y = 19 and the stored points lie at y = 1 inside it.
    const QRect bounds =
        QRect(from, to).normalized().adjusted(-half, -half, thickness - half, thickness - half);
    setGeometry(bounds);
    from_ = from - bounds.topLeft();
    to_ = to - bounds.topLeft();
}

// Looks the colour up in the application's palette at each call instead of keeping a resolved
// colour.
QColor Line::color() const { return toQColor(color_, QApplication::palette()); }

void Line::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Flat caps and a pen centred on the stored points: the line spans exactly its end points.
    painter.setPen(QPen(color(), thickness_, Qt::SolidLine, Qt::FlatCap));
    // An odd thickness needs a centre line through the middle of a pixel. At y = 1 and 3 thick,
    // the shifted centre 1.5 makes the stroke cover 0 to 3, three whole rows; at 2 thick there is
    // no shift and it covers 0 to 2.
    const QPointF shift(0.5 * (thickness_ % 2), 0.5 * (thickness_ % 2));
    painter.drawLine(QPointF(from_) + shift, QPointF(to_) + shift);
}

} // namespace common
