// The question Device > Erase asks first: Yes or No, No the default, each
// with its Alt key in every language.
#pragma once

#include <QMessageBox>
#include <memory>

namespace marvolt {

std::unique_ptr<QMessageBox> MakeEraseConfirmation(QWidget* parent);

}  // namespace marvolt
