// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/press_on_enter.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <memory>

namespace dyndesk::app {
namespace {

class EnterPresses : public QObject {
  public:
    explicit EnterPresses(QAbstractButton& button) : QObject(&button), button_(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &button_ || event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        button_.click();
        return true;
    }

  private:
    QAbstractButton& button_;
};

}  // namespace

void PressOnEnter(QAbstractButton& button) {
    // The filter's parent is the button, which owns it.
    auto filter = std::make_unique<EnterPresses>(button);
    button.installEventFilter(filter.release());
}

}  // namespace dyndesk::app
