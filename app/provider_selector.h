// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

#include <QComboBox>
#include <QLineEdit>

namespace dyndesk::app {

// The line edit of the provider selector; tells whether the edit under way comes from a typed
// character, as opposed to a deletion, a paste or an undo.
class ProviderLineEdit : public QLineEdit {
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;
    bool Typing() const { return typing_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool typing_ = false;
};

// An editable drop-down selector whose selected position follows these rules:
// - picking an entry from the list (mouse, keyboard or wheel) selects it and reports a change;
// - a typed character after which the text is the beginning of an entry, without regard to
//   case, completes the text to the first such entry (the completed part selected) and selects
//   that entry, reporting a change when the position moves;
// - any other change of the typed text reports a change and, while the list is closed, leaves
//   no entry selected (position -1), keeping the text as typed;
// - the end of an edit (Enter, the focus leaving) selects nothing, even when the text is exactly
//   an entry's name.
class ProviderSelector : public QComboBox {
    Q_OBJECT

  public:
    explicit ProviderSelector(QWidget* parent = nullptr);

  signals:
    // The selector changed by the user's doing; the handlers read only currentIndex().
    void changed();

  private:
    void OnTextEdited(const QString& text);
    int FirstEntryBeginningWith(const QString& text) const;

    ProviderLineEdit* edit_;
};

}  // namespace dyndesk::app
