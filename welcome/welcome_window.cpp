#include "welcome_window.h"

#include "announcement.h"
#include "services.h"

#include <QEvent>
#include <QPushButton>

namespace welcome {

using common::ShapeLook;

namespace {
// Stored colours run blue, green, red from high to low: 0x0080FFFF is red FF, green FF, blue 80.
constexpr common::StoredColor paleYellow = 0x0080FFFF;
constexpr common::StoredColor maroon = 0x00000040;
constexpr common::StoredColor darkBlue = 0x00C00000;
constexpr common::StoredColor orange = 0x000080FF;
constexpr common::StoredColor cyan = 0x00FFFF00;
const common::ControlLook banner{
    .back = paleYellow, .font = common::Font{"MS Sans Serif", 18, true}, .border = true, .centered = true};
} // namespace

WelcomeWindow::WelcomeWindow()
    : Form({.name = "Form1",
            .caption = "Добро пожаловать",
            .client = {60, 405, 4680, 3135},
            .back = maroon,
            .systemPlacesWindow = true})
{
    auto *endButton = button("Command1", "Конец", {8160, 6840, 2535, 1215});
    // "сиситемы" is the banner's own spelling: keep it.
    productsLabel_ = label("Label2", "Пластиковые окна и двери, тёплые полы, отопительные сиситемы",
                           {7440, 3000, 3615, 2895}, banner);
    shape("Shape2", {1800, 4440, 4215, 2295},
          {.kind = ShapeLook::Kind::RoundedRectangle,
           .borderColor = cyan,
           .hatchColor = cyan,
           .hatchPhase = 4});
    shape("Shape1", {360, 3120, 2895, 3975}, {.borderColor = orange, .hatchColor = orange});
    line("Line1", {0, 2400}, {12360, 2400}, 4, darkBlue);
    firmLabel_ = label("Label1", "ООО \"Orvantik\"", {840, 360, 10095, 1335}, banner);

    setTabOrder({endButton});

    connect(endButton, &QPushButton::clicked, this, &common::endProgram);
}

bool WelcomeWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && !bannerTold_) {
        bannerTold_ = true;
        common::announce({firmLabel_, productsLabel_});
    }
    return Form::event(event);
}

} // namespace welcome
