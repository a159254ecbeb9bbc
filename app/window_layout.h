// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#pragma once

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace dyndesk::app {

class ProviderSelector;

// The window's fixed client size.
inline constexpr int kClientWidth = 614;
inline constexpr int kClientHeight = 534;

// The most characters the address field takes. It is shown the lookup's text as the log shows
// a line (ShownLogLine: at most kLogShownEntryLimit characters and the markers of what was left
// out), which this holds whole; a longer text would be cut without a marker.
inline constexpr int kAddressFieldMaxLength = 32767;

// The window's controls, each under the name that the window gives it. They are children of the
// window they were built on, which owns them.
struct WindowControls {
    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLabel* Label4;
    QLineEdit* Edit4;
    QPushButton* Button1;
    QLabel* Label5;
    QLineEdit* Edit5;
    QLabel* Label6;
    ProviderSelector* ComboBox1;
    QPlainTextEdit* Memo1;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    QLineEdit* Edit8;
};

// Builds the controls on `window`, each at its place and size, under its name, with its caption
// and the provider catalogue's names in the selector. The one home of the window's layout: the
// program's window and the benchmark's same-controls window are both built by it.
WindowControls BuildWindowControls(QWidget& window);

// Gives `window` its name, title, icon, client size, face colour and font, fits the labels to
// their captions in that font, masks the password, makes the address field read-only, names the
// fields for a screen reader after their labels, and sets the tab order.
void SetUpWindow(QWidget& window, const WindowControls& controls);

}  // namespace dyndesk::app
