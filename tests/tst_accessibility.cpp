// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The window for screen readers and the keyboard: every control's accessible
// name and role, the window's and its panels' among them, the labels that
// name the fields, and the keys, buttons, box and slider worked from the
// keyboard alone.

#include "playback_recorder.h"
#include "reference_stream.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QMetaEnum>
#include <QTest>

#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

QByteArray Joined(const std::vector<Bytes> &parts)
{
    QByteArray joined;
    for (const Bytes &bytes : parts)
        joined.append(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    return joined;
}

QAccessibleInterface *Accessible(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget);
}

// The object names of the controls that label `widget` for assistive tools.
QStringList LabelNames(QWidget *widget)
{
    QStringList names;
    const auto relations = Accessible(widget)->relations(QAccessible::Label);
    for (const auto &[label, relation] : relations)
        names << label->object()->objectName();
    names.sort();
    return names;
}

// `accessible` and everything under it, depth first.
void CollectTree(QAccessibleInterface *accessible, QList<QAccessibleInterface *> &tree)
{
    tree << accessible;
    for (int i = 0; i < accessible->childCount(); ++i)
        CollectTree(accessible->child(i), tree);
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void everyFocusableControlIsNamed();
    void onlyTheWindowIsAFrame();
    void labelsNameTheirFields_data();
    void labelsNameTheirFields();
    void keyboardPlays_data();
    void keyboardPlays();
    void boxAndSliderFromTheKeyboard();

private:
    std::unique_ptr<TForm1> form_;
};

void TestAccessibility::initTestCase()
{
    QApplication::setApplicationName("signal-dtmf");
}

void TestAccessibility::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestAccessibility::cleanup()
{
    Form1 = nullptr;
    form_.reset();
}

void TestAccessibility::names_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QAccessible::Role>("role");

    const char *digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (int i = 0; i < 9; ++i) {
        const QString button = QStringLiteral("Button%1").arg(i + 1);
        QTest::newRow(qPrintable(button))
            << button << QStringLiteral("Цифра %1").arg(digits[i]) << QAccessible::Button;
    }
    auto row = [](const char *control, const QString &name, QAccessible::Role role) {
        QTest::newRow(control) << control << name << role;
    };
    row("Button10", "Звёздочка", QAccessible::Button);
    row("Button11", "Цифра 0", QAccessible::Button);
    row("Button12", "Решётка", QAccessible::Button);
    row("Button13", "Цифра A", QAccessible::Button);
    row("Button14", "Цифра B", QAccessible::Button);
    row("Button15", "Цифра C", QAccessible::Button);
    row("Button16", "Цифра D", QAccessible::Button);
    row("Edit1", "Последовательность цифр", QAccessible::EditableText);
    row("BitBtn1", "Проиграть последовательность", QAccessible::Button);
    row("Edit2", "Частота, Гц", QAccessible::EditableText);
    row("Button17", "Вывести", QAccessible::Button);
    row("Button18", "Стоп", QAccessible::Button);
    row("CheckBox1", "Выводить в цыкле", QAccessible::CheckBox);
    row("TrackBar1", "Громкость", QAccessible::Slider);
    row("Edit3", "Длительность сигнала, мСек", QAccessible::EditableText);
    // AT-SPI shows a Window as a "frame", the role of a top-level window
    // with a title, and a Grouping as a "panel"; a Border would be a
    // "frame" too, and a bare Client a "filler".
    row("TForm1", "signal DTMF/Tone (от Tarvel)", QAccessible::Window);
    row("Panel1", "Клавиатура DTMF", QAccessible::Grouping);
    row("Panel2", "Тон", QAccessible::Grouping);
}

void TestAccessibility::names()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(QAccessible::Role, role);

    QWidget *widget = control == form_->objectName() ? form_.get()
                                                     : form_->findChild<QWidget *>(control);
    QVERIFY2(widget, qPrintable(control));
    QAccessibleInterface *accessible = Accessible(widget);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);
    QCOMPARE(accessible->role(), role);
}

// A control added later without a name would be read out as its bare text
// ("<<", "*") or not at all.
void TestAccessibility::everyFocusableControlIsNamed()
{
    const auto widgets = form_->findChildren<QWidget *>();
    int focusable = 0;
    for (QWidget *widget : widgets) {
        if (!(widget->focusPolicy() & Qt::TabFocus))
            continue;
        ++focusable;
        QVERIFY2(!widget->accessibleName().isEmpty(), qPrintable(widget->objectName()));
    }
    QCOMPARE(focusable, 24);
}

// A screen reader takes a "frame" inside the window for a second window.
void TestAccessibility::onlyTheWindowIsAFrame()
{
    QList<QAccessibleInterface *> tree;
    CollectTree(Accessible(form_.get()), tree);
    QCOMPARE(tree.size(), 31); // the window, its 24 controls, 4 labels and 2 panels
    for (QAccessibleInterface *accessible : std::as_const(tree)) {
        const QAccessible::Role role = accessible->role();
        const QString what = QStringLiteral("%1 has the role %2")
                                 .arg(accessible->object()->objectName(),
                                      QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
        const bool window = accessible->object() == form_.get();
        QVERIFY2((role == QAccessible::Window) == window, qPrintable(what));
        QVERIFY2(role != QAccessible::Border && role != QAccessible::Client, qPrintable(what));
    }
}

void TestAccessibility::labelsNameTheirFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("frequency") << "Edit2" << QStringList{"Label1"};
    QTest::newRow("duration") << "Edit3" << QStringList{"Label2", "Label4"};
    QTest::newRow("volume") << "TrackBar1" << QStringList{"Label3"};
}

void TestAccessibility::labelsNameTheirFields()
{
    QFETCH(QString, field);
    QFETCH(QStringList, labels);
    auto *widget = form_->findChild<QWidget *>(field);
    QVERIFY(widget);
    QCOMPARE(LabelNames(widget), labels);
}

void TestAccessibility::keyboardPlays_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<QByteArray>("expected");

    const struct {
        const char *name;
        Qt::Key key;
    } keys[] = {{"Space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}};
    const char digits[] = "123456789*0#ABCD";
    for (const auto &[keyName, key] : keys) {
        for (int i = 0; i < 16; ++i) {
            const QString button = QStringLiteral("Button%1").arg(i + 1);
            QTest::addRow("%s %s", qPrintable(button), keyName)
                << button << key
                << Joined({ReferenceDtmfStream(std::string_view(&digits[i], 1), 60, 200)});
        }
        QTest::addRow("BitBtn1 %s", keyName)
            << "BitBtn1" << key << Joined({ReferenceDtmfStream("0123456789*#ABCD", 60, 200)});
        QTest::addRow("Button17 %s", keyName)
            << "Button17" << key << Joined({ReferenceToneStream(1000, 60, 200)});
    }
}

// A key goes to the window, as from a real keyboard, and from there to the
// control that has the focus.
void TestAccessibility::keyboardPlays()
{
    QFETCH(QString, control);
    QFETCH(Qt::Key, key);
    QFETCH(QByteArray, expected);
    PlaybackRecorder recorder;
    // One tone rather than the repeat loop.
    form_->CheckBox1->setChecked(false);

    auto *button = form_->findChild<QPushButton *>(control);
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(form_->windowHandle(), key);

    const QByteArray played = Joined(recorder.writes());
    QCOMPARE(played.size(), expected.size());
    QVERIFY(played == expected);
}

void TestAccessibility::boxAndSliderFromTheKeyboard()
{
    form_->CheckBox1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form_->windowHandle(), Qt::Key_Space);
    QVERIFY(!form_->CheckBox1->isChecked());
    QTest::keyClick(form_->windowHandle(), Qt::Key_Space);
    QVERIFY(form_->CheckBox1->isChecked());

    form_->TrackBar1->setFocus(Qt::TabFocusReason);
    const struct {
        Qt::Key key;
        int value;
    } steps[] = {{Qt::Key_Left, 59}, {Qt::Key_PageDown, 57}, {Qt::Key_Right, 58},
                 {Qt::Key_PageUp, 60}, {Qt::Key_Home, 0},    {Qt::Key_End, 70}};
    for (const auto &[key, value] : steps) {
        QTest::keyClick(form_->windowHandle(), key);
        QCOMPARE(form_->TrackBar1->value(), value);
    }
}

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
