#pragma once

#include "form.h"

namespace welcome {

// Реклама: a static banner naming the firm and its products, with a dividing line and two
// cross-hatched shapes. Nothing in it changes; its one button ends the program. The banner is
// read to a screen reader when the window first becomes active, as nothing else in it is spoken.
class WelcomeWindow : public common::Form {
    Q_OBJECT
public:
    WelcomeWindow();

protected:
    bool event(QEvent *event) override;

private:
    QWidget *firmLabel_ = nullptr;
    QWidget *productsLabel_ = nullptr;
    bool bannerTold_ = false;
};

} // namespace welcome
