#include "app/main_window.h"

namespace {
constexpr int kClientWidth = 614;
constexpr int kClientHeight = 534;
}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName("Form1");
    setWindowTitle("Form1");
    resize(kClientWidth, kClientHeight);
}
