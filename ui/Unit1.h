// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The program's window: the DTMF keypad with its sequence field, the tone
// panel, and the volume slider and duration field both players read.
#pragma once

#include "ui_Unit1.h"

#include <QFont>
#include <QList>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // The window's text font: the layout is in whole pixels, so the font is
    // too.
    static QFont TextFont();

    // Drives the tone panel's repeat loop: runs from the loop's first tone
    // until the tone after a stop request.
    QTimer *Timer1;

    // Plays the text of the sequence field.
    void BitBtn1Click(QObject *Sender);

    // Shared by the sixteen keypad keys: plays the first character of the
    // clicked key's caption.  Any sender but a push button is refused.
    void caption(QObject *Sender);

    // "Вывести": plays one tone of the frequency field for the duration
    // field, or starts the repeat loop when the loop box is checked.  Clears
    // a stop request left from before.
    void Button17Click(QObject *Sender);

    // One turn of the repeat loop: processes pending events, keeps the timer
    // running, plays one tone, waits the timer's interval and ends the loop
    // if a stop was requested.  When a field does not convert or the tone is
    // refused, the loop ends before the error is passed on; a turn that ran
    // that one from its events then ends at once, without a report.
    void Timer1Timer(QObject *Sender);

    // "Стоп": asks the repeat loop to end after its next tone.  A playing
    // tone is never cut short.
    void Button18Click(QObject *Sender);

protected:
    // A DTMF digit typed while a keypad key has the focus presses the key of
    // that digit.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The key whose caption is `digit` (A to D in either case), or none.
    QPushButton *KeypadKey(QChar digit) const;
    // Shows `key` pressed and runs its click handler; the key stays down
    // until the handler returns, that is for as long as its digit plays.
    void PressKeypadKey(QPushButton *key);

    QList<QPushButton *> keypadKeys_;
};

// The main window, created at start-up.  The players read its volume slider
// and duration field while they play.
extern TForm1 *Form1;
