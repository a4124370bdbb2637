#include "controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace common {

void Button::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);

    const int margin = style()->pixelMetric(QStyle::PM_ButtonMargin, &option, this) / 2;
    const QRect area = rect().adjusted(margin, margin, -margin, -margin);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
}

void ScrollBar::keyPressEvent(QKeyEvent *event)
{
    const bool towardsMaximum = (event->key() == Qt::Key_Right) != isRightToLeft();
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        triggerAction(towardsMaximum ? SliderSingleStepAdd : SliderSingleStepSub);
        event->accept();
        return;
    }
    QScrollBar::keyPressEvent(event);
}

void TextBox::mouseReleaseEvent(QMouseEvent *event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit click();
}

void Image::setPicture(const QPixmap &picture)
{
    picture_ = picture;
    update();
}

void Image::paintEvent(QPaintEvent *)
{
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = picture_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, picture_);
}

Shape::Shape(const Look &look, QWidget *parent) : QWidget(parent), look_(look)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = std::min(width(), height()) / 6.0;
    QPainterPath outline;
    if (look_.kind == Kind::RoundedRectangle)
        outline.addRoundedRect(box, radius, radius);
    else
        outline.addRect(box);

    if (look_.hatchColor) {
        painter.save();
        painter.setClipPath(outline);
        painter.setPen(toQColor(*look_.hatchColor, QApplication::palette()));
        const int first = (hatchSpacing / 2 + look_.hatchPhase) % hatchSpacing;
        for (int x = first; x < width(); x += hatchSpacing)
            painter.drawLine(x, 0, x, height());
        for (int y = first; y < height(); y += hatchSpacing)
            painter.drawLine(0, y, width(), y);
        painter.restore();
    }
    if (look_.kind == Kind::RoundedRectangle)
        painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(toQColor(look_.borderColor, QApplication::palette()));
    painter.drawPath(outline);
}

Line::Line(QPoint from, QPoint to, int thickness, StoredColor color, QWidget *parent)
    : QWidget(parent), thickness_(thickness), color_(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int half = thickness / 2;
    const QRect bounds =
        QRect(from, to).normalized().adjusted(-half, -half, thickness - half, thickness - half);
    setGeometry(bounds);
    from_ = from - bounds.topLeft();
    to_ = to - bounds.topLeft();
}

QColor Line::color() const { return toQColor(color_, QApplication::palette()); }

void Line::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Flat caps and a pen centred on the stored points: the line spans exactly its end points.
    painter.setPen(QPen(color(), thickness_, Qt::SolidLine, Qt::FlatCap));
    const QPointF shift(0.5 * (thickness_ % 2), 0.5 * (thickness_ % 2));
    painter.drawLine(QPointF(from_) + shift, QPointF(to_) + shift);
}

} // namespace common
