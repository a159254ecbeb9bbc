// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "app/provider_selector.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <limits>

namespace dyndesk::app {

void ProviderLineEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    typing_ = printable;
    QLineEdit::keyPressEvent(event);
    typing_ = false;
}

ProviderSelector::ProviderSelector(QWidget* parent)
    : QComboBox(parent), edit_(new ProviderLineEdit(this)) {
    setEditable(true);
    setLineEdit(edit_);
    edit_->setMaxLength(std::numeric_limits<int>::max());  // the typed text has no limit
    // Completion and insertion are done here by the rules above, not by the toolkit.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    // When editing ends (Enter, focus leaving), the toolkit would select the entry whose name the
    // text exactly is and report it as a pick; here only a pick, the navigation keys, the wheel
    // and the completion of a typed beginning select an entry.
    disconnect(edit_, &QLineEdit::editingFinished, this, nullptr);
    disconnect(edit_, &QLineEdit::returnPressed, this, nullptr);
    connect(this, &QComboBox::activated, this, [this] { emit changed(); });
    connect(edit_, &QLineEdit::textEdited, this, &ProviderSelector::OnTextEdited);
}

int ProviderSelector::FirstEntryBeginningWith(const QString& text) const {
    if (text.isEmpty()) return -1;
    for (int i = 0; i < count(); ++i) {
        if (itemText(i).startsWith(text, Qt::CaseInsensitive)) return i;
    }
    return -1;
}

void ProviderSelector::OnTextEdited(const QString& text) {
    const int entry = edit_->Typing() ? FirstEntryBeginningWith(text) : -1;
    if (entry >= 0) {
        const int before = currentIndex();
        setCurrentIndex(entry);
        const QString full = itemText(entry);
        edit_->setText(full);
        edit_->setSelection(static_cast<int>(text.size()),
                            static_cast<int>(full.size() - text.size()));
        if (currentIndex() != before) emit changed();
        return;
    }
    if (!view()->isVisible() && currentIndex() != -1) {
        // Leaving the position clears the box's text; the typed text and the caret stay.
        const int cursor = edit_->cursorPosition();
        setCurrentIndex(-1);
        edit_->setText(text);
        edit_->setCursorPosition(cursor);
    }
    emit changed();
}

}  // namespace dyndesk::app
