// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// Digits typed while a keypad key has the focus: each plays as a click on
// its key does, between the digits of a sequence as a click does, and shows
// its key pressed while it plays.  Typed into a field, a digit is text.

#include "platform/sleep.h"
#include "playback_recorder.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using Writes = std::vector<std::vector<std::uint8_t>>;

// What the sound output and the clock were given, in order.
struct Played {
    Writes writes;
    std::vector<int> sleeps;
};

Played PlayedBy(const PlaybackRecorder &recorder)
{
    return {recorder.writes(), recorder.sleeps()};
}

// The pixels of `widget` as its window shows them now.
QImage Shown(QWidget *widget)
{
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// Types `text` into the window, as from a keyboard, one key at a time.
void Type(QWindow *window, const QByteArray &text)
{
    for (char character : text)
        QTest::keyClick(window, character);
}

} // namespace

class TestTypedDigits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedAsClicked_data();
    void typedAsClicked();
    void typedBetweenDigitsAsClicked_data();
    void typedBetweenDigitsAsClicked();
    void keyShowsPressedWhilePlaying();
    void otherKeysPlayNothing_data();
    void otherKeysPlayNothing();
    void heldKeyPlaysOnce();
    void fieldsTakeDigitsAsText_data();
    void fieldsTakeDigitsAsText();

private:
    QPushButton *KeyOf(char digit) const;

    std::unique_ptr<TForm1> form_;
};

void TestTypedDigits::initTestCase()
{
    QApplication::setApplicationName("signal-dtmf");
}

void TestTypedDigits::init()
{
    // Events are let through between digits as in the program.
    platform::setEventPump([] { QCoreApplication::processEvents(); });
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestTypedDigits::cleanup()
{
    Form1 = nullptr;
    form_.reset();
    platform::setEventPump({});
}

QPushButton *TestTypedDigits::KeyOf(char digit) const
{
    const QString caption(QChar::fromLatin1(digit).toUpper());
    for (QPushButton *key : form_->findChildren<QPushButton *>()) {
        if (key->text() == caption)
            return key;
    }
    return nullptr;
}

void TestTypedDigits::typedAsClicked_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QByteArray>("typed");

    const char digits[] = "123456789*0#ABCD";
    // Each digit typed on a key of another digit, and once on its own key.
    for (int i = 0; i < 16; ++i) {
        const QString focused = QStringLiteral("Button%1").arg((i + 5) % 16 + 1);
        QTest::addRow("%c on %s", digits[i], qPrintable(focused))
            << focused << QByteArray(1, digits[i]);
    }
    QTest::newRow("5 on its own key") << "Button5" << QByteArray("5");
    QTest::newRow("lower case") << "Button1" << QByteArray("abcd");
    QTest::newRow("the whole keypad") << "Button16" << QByteArray("0123456789*#ABCD");
    QTest::newRow("a digit twice") << "Button10" << QByteArray("77");
}

// The bytes and the waits of typed digits are those of the clicks on their
// keys, and the focus stays where it was.
void TestTypedDigits::typedAsClicked()
{
    QFETCH(QString, focused);
    QFETCH(QByteArray, typed);
    auto *focusedKey = form_->findChild<QPushButton *>(focused);
    QVERIFY(focusedKey);

    Played clicked;
    {
        PlaybackRecorder recorder;
        for (char digit : typed) {
            QPushButton *key = KeyOf(digit);
            QVERIFY(key);
            QTest::mouseClick(key, Qt::LeftButton);
        }
        clicked = PlayedBy(recorder);
    }
    QCOMPARE(clicked.writes.size(), std::size_t(typed.size()));

    focusedKey->setFocus(Qt::TabFocusReason);
    PlaybackRecorder recorder;
    Type(form_->windowHandle(), typed);
    const Played played = PlayedBy(recorder);
    QCOMPARE(played.sleeps, clicked.sleeps);
    QVERIFY(played.writes == clicked.writes);
    QCOMPARE(QApplication::focusWidget(), focusedKey);
}

void TestTypedDigits::typedBetweenDigitsAsClicked_data()
{
    QTest::addColumn<char>("digit");
    QTest::newRow("5") << '5';
    QTest::newRow("#") << '#';
    QTest::newRow("d") << 'd';
}

// A digit typed while a sequence plays is played before the sequence's next
// digit, as a click made at the same moment is.
void TestTypedDigits::typedBetweenDigitsAsClicked()
{
    QFETCH(char, digit);
    form_->Edit1->setText("123");
    QPushButton *key = KeyOf(digit);
    QVERIFY(key);

    // A user acting during the first digit's wait: the event waits in the
    // queue until the sequence lets events through.
    auto playDuringFirstDigit = [&](const std::function<void()> &act) {
        PlaybackRecorder recorder;
        recorder.duringSleep = [&](int) {
            if (recorder.sleeps().size() == 1)
                act();
        };
        QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
        return PlayedBy(recorder);
    };
    const Played clicked = playDuringFirstDigit([&] {
        QMetaObject::invokeMethod(key, &QAbstractButton::click, Qt::QueuedConnection);
    });
    QCOMPARE(clicked.writes.size(), 4u);

    form_->Button1->setFocus(Qt::TabFocusReason);
    const Played typed = playDuringFirstDigit([&] {
        const Qt::Key code = QTest::asciiToKey(digit);
        const QString text(QChar::fromLatin1(digit));
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            QCoreApplication::postEvent(form_->Button1,
                                        new QKeyEvent(type, code, Qt::NoModifier, text));
    });
    QCOMPARE(typed.sleeps, clicked.sleeps);
    QVERIFY(typed.writes == clicked.writes);
}

// The typed digit's key looks pressed on the screen for as long as its digit
// plays, and released again afterwards; the focused key keeps its look.
void TestTypedDigits::keyShowsPressedWhilePlaying()
{
    QPushButton *key = form_->Button5;
    form_->Button1->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!Shown(key).isNull());
    const QImage released = Shown(key);
    key->setDown(true);
    key->repaint();
    const QImage pressed = Shown(key);
    key->setDown(false);
    key->repaint();
    QVERIFY(pressed != released);
    QCOMPARE(Shown(key), released);
    const QImage focused = Shown(form_->Button1);

    PlaybackRecorder recorder;
    std::vector<QImage> duringTone;
    std::vector<bool> downDuringTone;
    recorder.duringSleep = [&](int) {
        duringTone.push_back(Shown(key));
        downDuringTone.push_back(key->isDown());
    };
    QTest::keyClick(form_->windowHandle(), '5');
    QCOMPARE(recorder.writes().size(), 1u);
    QCOMPARE(downDuringTone, std::vector<bool>{true});
    QVERIFY(duringTone.front() == pressed);

    QVERIFY(!key->isDown());
    QTRY_VERIFY(Shown(key) == released);
    QVERIFY(Shown(form_->Button1) == focused);
}

void TestTypedDigits::otherKeysPlayNothing_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("text");

    QTest::newRow("letter after D") << Qt::Key_E << Qt::KeyboardModifiers() << "e";
    QTest::newRow("x") << Qt::Key_X << Qt::KeyboardModifiers() << "x";
    QTest::newRow("plus") << Qt::Key_Plus << Qt::KeyboardModifiers() << "+";
    QTest::newRow("Ctrl+5") << Qt::Key_5 << Qt::KeyboardModifiers(Qt::ControlModifier) << "5";
    QTest::newRow("Alt+5") << Qt::Key_5 << Qt::KeyboardModifiers(Qt::AltModifier) << "5";
    QTest::newRow("Cyrillic a") << Qt::Key_unknown << Qt::KeyboardModifiers() << "а";
}

void TestTypedDigits::otherKeysPlayNothing()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, text);
    PlaybackRecorder recorder;
    form_->Button5->setFocus(Qt::TabFocusReason);
    QTest::sendKeyEvent(QTest::Click, form_->windowHandle(), key, text, modifiers);
    QVERIFY(recorder.events.empty());
    QCOMPARE(QApplication::focusWidget(), form_->Button5);
}

// The keyboard repeats a held key; the digit plays once, as for a mouse
// button held on a key.
void TestTypedDigits::heldKeyPlaysOnce()
{
    PlaybackRecorder recorder;
    form_->Button1->setFocus(Qt::TabFocusReason);
    QTest::simulateEvent(form_->windowHandle(), true, Qt::Key_7, {}, "7", false);
    for (int i = 0; i < 3; ++i)
        QTest::simulateEvent(form_->windowHandle(), true, Qt::Key_7, {}, "7", true);
    QTest::simulateEvent(form_->windowHandle(), false, Qt::Key_7, {}, "7", false);
    QCOMPARE(recorder.writes().size(), 1u);
}

void TestTypedDigits::fieldsTakeDigitsAsText_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("sequence") << "Edit1";
    QTest::newRow("frequency") << "Edit2";
    QTest::newRow("duration") << "Edit3";
}

void TestTypedDigits::fieldsTakeDigitsAsText()
{
    QFETCH(QString, field);
    auto *edit = form_->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    PlaybackRecorder recorder;
    edit->setFocus(Qt::TabFocusReason);
    edit->clear();
    const QByteArray typed = "0123456789*#ABCDabcd";
    Type(form_->windowHandle(), typed);
    QCOMPARE(edit->text(), QString::fromLatin1(typed));
    QVERIFY(recorder.events.empty());
    QCOMPARE(QApplication::focusWidget(), edit);
}

QTEST_MAIN(TestTypedDigits)
#include "tst_typed_digits.moc"
