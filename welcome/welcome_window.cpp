#include "welcome_window.h"

#include "services.h"

#include <QPushButton>

namespace welcome {

using common::Shape;

namespace {
const common::Look banner{
    .back = 0x0080FFFF, .font = common::Font{"MS Sans Serif", 18, true}, .border = true, .centered = true};
constexpr common::StoredColor orange = 0x000080FF;
constexpr common::StoredColor cyan = 0x00FFFF00;
} // namespace

WelcomeWindow::WelcomeWindow()
    : Form({.name = "Form1",
            .caption = "Добро пожаловать",
            .client = {60, 405, 4680, 3135},
            .back = 0x00000040,
            .systemPlacesWindow = true})
{
    auto *end = button("Command1", "Конец", {8160, 6840, 2535, 1215});
    label("Label2", "Пластиковые окна и двери, тёплые полы, отопительные сиситемы", {7440, 3000, 3615, 2895},
          banner);
    shape("Shape2", {1800, 4440, 4215, 2295},
          {.kind = Shape::Kind::RoundedRectangle, .borderColor = cyan, .hatchColor = cyan, .hatchPhase = 4});
    shape("Shape1", {360, 3120, 2895, 3975}, {.borderColor = orange, .hatchColor = orange});
    line("Line1", {0, 2400}, {12360, 2400}, 4, 0x00C00000);
    label("Label1", "ООО \"Orvantik\"", {840, 360, 10095, 1335}, banner);

    setTabOrder({end});

    connect(end, &QPushButton::clicked, this, &common::endProgram);
}

} // namespace welcome
