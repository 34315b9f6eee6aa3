// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

#include "ui/Unit1.h"

#include "platform/app_error.h"
#include "platform/int_conversion.h"
#include "platform/sleep.h"
#include "playback/PLAY_DTMF.h"
#include "playback/PLAY_TONE.h"
#include "playback/pcm_output.h"
#include "playback/timeline.h"
#include "ui/error_report.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFont>
#include <QKeyEvent>

#include <utility>

TForm1 *Form1 = nullptr;

namespace {

// Set by "Стоп", cleared by "Вывести"; the loop ends at the first turn that
// finishes with it set.  It stays set after the loop has ended.
bool StopRequested = false;

// Set when a field that cannot be played ends the repeat loop, cleared when
// "Вывести" starts a loop.  A turn runs others inside it when it processes
// events (a click on "Вывести", or a tick due during a sequence clicked
// meanwhile); one of them that ends the loop so must not see it started
// again by the turn around it, which would meet the same field and report
// it once more.
bool LoopEndedByError = false;

// Plays the tone panel's tone.  The duration field is converted first, so
// when both fields are wrong the duration's text is the one reported.
void PlayFieldTone(const TForm1 &form)
{
    const int Duration = platform::StrToInt(form.Edit3->text().toStdString());
    const int Frequency = platform::StrToInt(form.Edit2->text().toStdString());
    PlayTone(Frequency, Duration);
}

// The roles assistive tools see for the window and its two panels.  Left to
// the toolkit, the window would be a bare client area, which AT-SPI calls a
// "filler", and each panel, a QFrame, a frame border, which AT-SPI calls a
// "frame", the role of a top-level window.  As a Window the form is the
// "frame", with the window title as its name; as Groupings the panels are
// "panel"s, named groups of controls.  The toolkit asks this factory first,
// and takes its own interface for every other object.
QAccessibleInterface *WindowAccessible(const QString &className, QObject *object)
{
    if (className == u"TForm1")
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    if (className == u"QFrame" && qobject_cast<TForm1 *>(object->parent())
        && (object->objectName() == u"Panel1" || object->objectName() == u"Panel2"))
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

QFont TForm1::TextFont()
{
    // 11-pixel text in a narrow sans-serif fits every caption in the space
    // it has.
    QFont text;
    text.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Arial")});
    text.setPixelSize(11);
    return text;
}

TForm1::TForm1(QWidget *parent) : QWidget(parent), Timer1(new QTimer(this))
{
    // Installed once however many windows are made.
    QAccessible::installFactory(WindowAccessible);
    setupUi(this);
    move(269, 119);

    const QFont text = TextFont();
    setFont(text);
    QFont star = text;
    star.setPixelSize(19);
    Button10->setFont(star);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kRepeatPauseMs);
    // A turn of the loop lasts longer than the interval, so the next tick is
    // always due when a turn ends and turns follow each other directly.  A
    // precise timer keeps that true for a zero duration too, where a turn
    // lasts barely more than the interval.
    Timer1->setTimerType(Qt::PreciseTimer);

    keypadKeys_ = {Button1,  Button2,  Button3,  Button4,  Button5,  Button6,  Button7,  Button8,
                   Button9,  Button10, Button11, Button12, Button13, Button14, Button15, Button16};
    for (QPushButton *key : std::as_const(keypadKeys_)) {
        connect(key, &QPushButton::clicked, this,
                [this, key] { RunEventHandler([this, key] { caption(key); }); });
        key->installEventFilter(this);
    }
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunEventHandler([this] { BitBtn1Click(BitBtn1); }); });
    connect(Button17, &QPushButton::clicked, this,
            [this] { RunEventHandler([this] { Button17Click(Button17); }); });
    connect(Button18, &QPushButton::clicked, this,
            [this] { RunEventHandler([this] { Button18Click(Button18); }); });
    connect(Timer1, &QTimer::timeout, this,
            [this] { RunEventHandler([this] { Timer1Timer(Timer1); }); });

    // A button plays when it comes up.  While it is held down, as a click
    // holds it for a tenth of a second or so, the sound output gets its
    // stream ready, which can take the server that long.
    for (QPushButton *button : keypadKeys_)
        connect(button, &QPushButton::pressed, this, &PrepareOutput);
    for (QPushButton *button : {BitBtn1, Button17})
        connect(button, &QPushButton::pressed, this, &PrepareOutput);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *typed = static_cast<QKeyEvent *>(event);
    // Shift is allowed: it is how * and # are typed on most layouts.
    if (typed->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)
        || typed->text().size() != 1)
        return QWidget::eventFilter(watched, event);
    QPushButton *key = KeypadKey(typed->text().front());
    if (!key)
        return QWidget::eventFilter(watched, event);
    // A held key plays once, as a held mouse button does.
    if (!typed->isAutoRepeat())
        PressKeypadKey(key);
    return true;
}

QPushButton *TForm1::KeypadKey(QChar digit) const
{
    const QChar wanted = digit.toUpper();
    for (QPushButton *key : keypadKeys_) {
        if (key->text().front() == wanted)
            return key;
    }
    return nullptr;
}

void TForm1::PressKeypadKey(QPushButton *key)
{
    // Typed again while its digit plays, the key is pressed again inside
    // this call, and must stay down until the outer digit has finished.
    const bool wasDown = key->isDown();
    key->setDown(true);
    // Painted at once, not left to whenever the handler next lets events
    // through.
    key->repaint();
    RunEventHandler([this, key] { caption(key); });
    key->setDown(wasDown);
}

void TForm1::BitBtn1Click(QObject *)
{
    PlayDtmf(Edit1->text().toStdString());
}

void TForm1::caption(QObject *Sender)
{
    auto *key = qobject_cast<QPushButton *>(Sender);
    if (!key)
        throw platform::AppError("Invalid class typecast");
    PlayDtmf(key->text().left(1).toStdString());
}

void TForm1::Button17Click(QObject *Sender)
{
    StopRequested = false;
    if (CheckBox1->isChecked()) {
        LoopEndedByError = false;
        Timer1Timer(Sender);
        return;
    }
    PlayFieldTone(*this);
}

void TForm1::Timer1Timer(QObject *)
{
    platform::ProcessEvents();
    // A turn run from those events ended the loop on a field it could not
    // play, and reported it.
    if (LoopEndedByError)
        return;
    // Starting a running QTimer would restart its interval.
    if (!Timer1->isActive())
        Timer1->start();

    try {
        PlayFieldTone(*this);
    } catch (...) {
        // The same field would fail again at every tick, each time with a
        // report of its own.  One report ends the loop; "Вывести" starts a
        // new one.
        Timer1->stop();
        LoopEndedByError = true;
        throw;
    }

    // The silence between the tones of a loop.  Clicks made meanwhile wait
    // for the next turn, so a stop always lets that turn's tone play.
    RestAfterTone(Timer1->interval());
    if (StopRequested)
        Timer1->stop();
}

void TForm1::Button18Click(QObject *)
{
    StopRequested = true;
}
