#pragma once

#include "colors.h"
#include "look.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>
#include <QWidget>

namespace common {

// The focus ring of every control, drawn instead of the style's own focus marks (a line one
// pixel wide, or a tint, that some palettes leave below 3:1 and some styles show only after a
// key): a line two logical pixels wide just inside the area, on the control's background. It is
// in the text colour drawn on that background, or in black or white where that text is less
// legible (legibleOn), so that it stands out from what it covers as the text does.
void paintFocusRing(QPainter &painter, const QRect &area, const QColor &background, const QColor &text);

// A push button whose caption wraps onto several lines when it is wider than the button, as
// captions of narrow buttons do in the stored layouts. A graphical button has a flat face in its
// own colour (the palette's Button role) inside a raised edge, sunken while pressed; any other
// one looks like the style's push button. With the focus, a focus ring goes round the face. The
// caption's layout is kept between paints and redone only when the text, font or size changes.
class Button : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

    void setGraphical(bool graphical);
    bool isGraphical() const { return graphical_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void paintGraphicalFrame(QPainter &painter);
    const QTextLayout &captionLayout(QSizeF area);

    bool graphical_ = false;
    QTextLayout caption_;
    QString laidOutText_;
    QSizeF laidOutArea_;
    qreal laidOutHeight_ = 0;
    bool laidOut_ = false;
};

// A check box that toggles on a click anywhere on it, not only on its square and caption. With
// the focus, a focus ring goes round it.
class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint &position) const override { return rect().contains(position); }
    void initStyleOption(QStyleOptionButton *option) const override;
    void paintEvent(QPaintEvent *event) override;
};

// A label that draws a line taller than the label itself (the stand-in faces' lines are taller
// than the stored faces') moved up into the empty space above its capitals, so that its
// descenders end above the last pixel row instead of being cut by it. Any other label draws as
// a QLabel does.
class Label : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int lineShift() const;
};

// A horizontal scroll bar whose arrow keys step the way they point, with a focus ring. Qt 6.4's
// scroll bars invert their key controls, which makes Right lower the value of a horizontal one;
// Page Up and Page Down keep Qt's meaning.
class ScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ScrollBar(QWidget *parent) : QScrollBar(Qt::Horizontal, parent) {}

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// A multi-line text box: Enter starts a new line, Tab moves on. With the focus, a focus ring goes
// round its text area.
class MultiLineTextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    MultiLineTextBox(const QString &text, QWidget *parent);

protected:
    void initStyleOption(QStyleOptionFrame *option) const override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
};

// A single-line text box that reports a mouse click into it. Entering it by Tab reports nothing.
// With the focus, a focus ring goes round its text inside the frame. Screen readers meet it as
// Qt's line edit, but with its text in one run of the box's font, each character where it is
// shown, scrolled as the box is, and the text it selects as it is entered by Tab told with the
// focus.
class TextBox : public QLineEdit {
    Q_OBJECT
public:
    explicit TextBox(QWidget *parent);

    // Puts a text into the box as the program does: shown from its start, caret and scroll at
    // the beginning, as a reader expects, unless the box has the focus and the user is typing
    // in it. QLineEdit::setText, which this hides, leaves the caret at the end.
    void setText(const QString &text);

    // The place of the character at `offset` in the box, where it is shown; empty past the text.
    QRect characterRect(int offset) const;
    // The character shown at a point of the box; -1 outside the box.
    int characterAt(QPoint position) const;

signals:
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void initStyleOption(QStyleOptionFrame *option) const override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPoint textOrigin() const;
};

// A picture area: draws its picture, scaled to fit and centred, whenever it is visible.
// Without a picture it draws nothing. Screen readers meet an image, under its accessible name,
// while it has a picture, and an unnamed empty area before.
class Image : public QWidget {
    Q_OBJECT
public:
    explicit Image(QWidget *parent);
    void setPicture(const QPixmap &picture);
    const QPixmap &picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap picture_;
};

// A decorative rectangle or rounded rectangle: a border and, when it has a fill colour, a
// cross-hatch of horizontal and vertical lines; everything else is transparent. Clicks go
// through it to whatever lies below.
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(const ShapeLook &look, QWidget *parent);
    const ShapeLook &look() const { return look_; }

    static constexpr int hatchSpacing = 8; // pixels between hatch lines

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ShapeLook look_;
};

// A straight line between two points (pixels of its parent), a given number of pixels thick. It
// covers just its end points and lets clicks through.
class Line : public QWidget {
    Q_OBJECT
public:
    Line(QPoint from, QPoint to, int thickness, StoredColor color, QWidget *parent);
    QColor color() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPoint from_;
    QPoint to_;
    int thickness_;
    StoredColor color_;
};

} // namespace common
