/*
 * Builds the form's controls and runs its spins. The constructor wires one button to spin() and
 * the other to the shared program end, and keeps pointers to the picture and the digit labels. A
 * spin writes each random digit into a label as text and then decides the win from those texts, so
 * the labels themselves hold the result.
 */
#include "luckyseven_window.h"

#include "announcement.h"
#include "digits.h"
#include "numbers.h"
#include "services.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>

#include <algorithm>

namespace luckyseven {

using common::Font;

namespace {
// The lowest byte is red and the third is blue, so 0x0080FFFF is red 255, green 255, blue 128.
constexpr common::StoredColor paleYellow = 0x0080FFFF;
constexpr common::StoredColor lightGreen = 0x0080FF80;
constexpr common::StoredColor darkRed = 0x000000C0;
const Font digitFont{"Arial", 24, true};
const common::ControlLook buttonLook{.back = paleYellow, .font = Font{"MS Sans Serif", 13.5, true}};
const common::ControlLook digitLook{.back = paleYellow, .font = digitFont, .border = true, .centered = true};
const common::ControlLook titleLook{
    .back = paleYellow, .fore = darkRed, .font = Font{"Arial", 20.25}, .border = true, .centered = true};

// The lucky-seven picture at a size in pixels, drawn at twice the density so it stays sharp.
QPixmap sevenPicture(QSize size)
{
    const qreal scale = std::max<qreal>(2, qApp->devicePixelRatio());
    QPixmap picture(size * scale);
    // Set before the painter starts, so that it draws in the control's own units: a 369 by 225
    // picture fills 738 by 450 pixels at scale 2.
    picture.setDevicePixelRatio(scale);
    // A new pixmap's contents are undefined until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    QSvgRenderer(QStringLiteral(":/luckyseven/seven.svg")).render(&painter, QRectF(QPointF(), size));
    return picture;
}
} // namespace

LuckySevenWindow::LuckySevenWindow()
    : common::Form({.name = "Form1",
                    .caption = "Form1",
                    .client = {60, 405, 4680, 3135},
                    .back = lightGreen,
                    .systemPlacesWindow = true})
{
    auto *endButton = button("Command2", "Конец", {1320, 3000, 2775, 1215}, buttonLook);
    auto *spinButton = button("Command1", "Вращать", {1320, 960, 2775, 1215}, buttonLook);
    // Fifteen units make a pixel, so this control starts at 408, 176 and lies outside the 312 by
    // 209 client area until the window is enlarged.
    sevenImage = image("Image1", {6120, 2640, 5535, 3375});
    label("Label4", "Счастливая семёрка", {1200, 5520, 3375, 1575}, titleLook);
    auto *thirdDigitLabel = label("Label3", "3", {9960, 480, 1695, 1215}, digitLook);
    auto *secondDigitLabel = label("Label2", "2", {7800, 480, 1695, 1215}, digitLook);
    auto *firstDigitLabel = label("Label1", "1", {5640, 480, 1695, 1215}, digitLook);

    firstDigitLabel->setAccessibleDescription("Первая цифра");
    secondDigitLabel->setAccessibleDescription("Вторая цифра");
    thirdDigitLabel->setAccessibleDescription("Третья цифра");
    sevenImage->setAccessibleName("Счастливая семёрка");
    setTabOrder({spinButton, endButton});
    // Left to right, the reverse of the order of creation above; spin() draws and announces in
    // this order.
    digitLabels = {firstDigitLabel, secondDigitLabel, thirdDigitLabel};

    connect(spinButton, &QPushButton::clicked, this, &LuckySevenWindow::spin);
    connect(endButton, &QPushButton::clicked, this, &common::endProgram);
}

// One spin: hide the picture area, draw the three digits left to right, then read all three
// back. The picture area holds no picture until the first win, so before it shows only the form.
void LuckySevenWindow::spin()
{
    sevenImage->setVisible(false);
    for (QLabel *digitLabel : digitLabels)
        digitLabel->setText(common::singleText(digitFrom(common::uniformRandom())));
    const auto sevens = std::ranges::count_if(
        digitLabels, [](const QLabel *digitLabel) { return isSeven(digitLabel->text()); });
    if (sevens > 0) {
        // Rendered at the first win only; later wins show the stored picture again.
        if (sevenImage->picture().isNull())
            sevenImage->setPicture(sevenPicture(sevenImage->size()));
        sevenImage->setVisible(true);
    }
    common::announce({digitLabels[0], digitLabels[1], digitLabels[2], sevenImage});
}

} // namespace luckyseven
