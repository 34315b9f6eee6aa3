// The program's window: the DTMF keypad with its sequence field, the tone
// panel, and the volume slider and duration field both players read.
#pragma once

#include "ui_Unit1.h"

#include <QTimer>
#include <QWidget>

class TForm1 : public QWidget, public Ui::TForm1
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);

    // Drives the tone panel's repeat loop; stopped until a loop starts.
    QTimer *Timer1;

    // Plays the text of the sequence field.
    void BitBtn1Click(QObject *Sender);

    // Shared by the sixteen keypad keys: plays the first character of the
    // clicked key's caption.  Any sender but a push button is refused.
    void caption(QObject *Sender);
};

// The main window, created at start-up.  The players read its volume slider
// and duration field while they play.
extern TForm1 *Form1;
