#pragma once

#include "form.h"

#include <QFont>

class QCheckBox;
class QPlainTextEdit;

namespace fontstyles {

// Начертайка: a text box whose whole font two check boxes switch to bold and to italic, each
// independently of the other; face and size stay as they are.
class FontStyleWindow : public common::Form {
    Q_OBJECT
public:
    FontStyleWindow();

private:
    void applyBold(int value);
    void applyItalic(int value);
    void setTextAttribute(void (QFont::*setAttribute)(bool), int value);

    QPlainTextEdit *sampleBox = nullptr;
};

} // namespace fontstyles
