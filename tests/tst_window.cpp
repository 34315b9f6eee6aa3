// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The window as it starts: every control where it belongs with its text and
// setting, the tab order both ways, text that fits, also at the scale factors
// of high-resolution screens, and the error report.

#include "playback_recorder.h"
#include "ui/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

struct Report {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Clicks `button` and closes the modal report it opens, returning what the
// report showed; an empty title when none appeared.
Report ClickExpectingReport(QAbstractButton *button)
{
    Report report;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            report = {box->windowTitle(), box->text(), box->icon()};
            box->accept();
        }
    });
    poll.start();
    QTimer::singleShot(5000, &poll, &QTimer::stop);
    QTest::mouseClick(button, Qt::LeftButton);
    return report;
}

// The pixels `widget` paints outside its own rectangle when drawn `scale`
// device pixels to the pixel and given room to the right, above and below;
// none means that nothing of it is cut off.  Only for contents aligned left
// and centred vertically, which stay in place when the widget grows so.
int PixelsOutside(QWidget *widget, qreal scale)
{
    constexpr int room = 20;
    const QSize size = widget->size();
    widget->resize(size + QSize(room, 2 * room));
    QPixmap picture(widget->size() * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    widget->render(&picture, {}, {}, QWidget::DrawChildren);
    widget->resize(size);

    const QImage image = picture.toImage();
    const QRect inside(QPoint(0, qRound(room * scale)), size * scale);
    int outside = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (!inside.contains(x, y) && qAlpha(image.pixel(x, y)) != 0)
                ++outside;
        }
    }
    return outside;
}

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void settings();
    void tabOrder_data();
    void tabOrder();
    void textFits();
    void textIsWholeAtScale_data();
    void textIsWholeAtScale();
    void badDurationIsReportedAndWindowStaysUsable_data();
    void badDurationIsReportedAndWindowStaysUsable();
    void unknownFirstCharacterReportsNothing();

private:
    std::unique_ptr<TForm1> form_;
};

void TestWindow::initTestCase()
{
    QApplication::setApplicationName("signal-dtmf");
}

void TestWindow::init()
{
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TestWindow::cleanup()
{
    Form1 = nullptr;
    form_.reset();
}

void TestWindow::window()
{
    QCOMPARE(form_->windowTitle(), QStringLiteral("signal DTMF/Tone (от Tarvel)"));
    QCOMPARE(form_->size(), QSize(378, 312));
    QCOMPARE(form_->pos(), QPoint(269, 119));
}

void TestWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    auto row = [](const char *name, const char *kind, const char *parent, QRect geometry,
                  const QString &text) {
        QTest::newRow(name) << name << kind << parent << geometry << text;
    };
    row("Label3", "QLabel", "TForm1", {12, 272, 55, 13}, "Громкость");
    row("Label2", "QLabel", "TForm1", {207, 232, 27, 13}, "мСек");
    row("Label4", "QLabel", "TForm1", {8, 232, 117, 13}, "Длительность сигнала");
    row("Panel1", "QFrame", "TForm1", {0, 0, 185, 209}, {});
    const char *keys = "123456789*0#";
    for (int i = 0; i < 12; ++i) {
        const QByteArray name = "Button" + QByteArray::number(i + 1);
        QTest::newRow(name) << QString(name) << "QPushButton" << "Panel1"
                            << QRect(9 + 40 * (i % 3), 43 + 40 * (i / 3), 41, 41)
                            << QString(QChar(keys[i]));
    }
    row("Edit1", "QLineEdit", "Panel1", {9, 9, 121, 21}, "0123456789*#ABCD");
    row("BitBtn1", "QPushButton", "Panel1", {135, 10, 42, 23}, "<<  ");
    row("Button13", "QPushButton", "Panel1", {137, 43, 41, 41}, "A");
    row("Button14", "QPushButton", "Panel1", {137, 83, 41, 41}, "B");
    row("Button15", "QPushButton", "Panel1", {137, 123, 41, 41}, "C");
    row("Button16", "QPushButton", "Panel1", {137, 163, 41, 41}, "D");
    row("Panel2", "QFrame", "TForm1", {192, 0, 185, 209}, {});
    row("Label1", "QLabel", "Panel2", {111, 48, 12, 13}, "Гц");
    row("Edit2", "QLineEdit", "Panel2", {47, 40, 49, 21}, "1000");
    row("Button17", "QPushButton", "Panel2", {16, 144, 75, 25}, "Вывести");
    row("Button18", "QPushButton", "Panel2", {96, 144, 75, 25}, "Стоп");
    row("CheckBox1", "QCheckBox", "Panel2", {32, 88, 121, 17}, "Выводить в цыкле");
    row("TrackBar1", "QSlider", "TForm1", {76, 264, 289, 32}, {});
    row("Edit3", "QLineEdit", "TForm1", {143, 224, 49, 21}, "200");
}

void TestWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    auto *widget = form_->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->metaObject()->className(), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        QCOMPARE(label->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QCOMPARE(edit->text(), text);
}

void TestWindow::settings()
{
    QCOMPARE(form_->TrackBar1->orientation(), Qt::Horizontal);
    QCOMPARE(form_->TrackBar1->minimum(), 0);
    QCOMPARE(form_->TrackBar1->maximum(), 70);
    QCOMPARE(form_->TrackBar1->value(), 60);
    QCOMPARE(form_->TrackBar1->tickPosition(), QSlider::TicksBothSides);
    QCOMPARE(form_->TrackBar1->tickInterval(), 10);
    QVERIFY(form_->CheckBox1->isChecked());
    QCOMPARE(form_->Timer1->objectName(), "Timer1");
    QCOMPARE(form_->Timer1->interval(), 500);
    QVERIFY(!form_->Timer1->isActive());
}

void TestWindow::tabOrder_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QStringList>("expected");

    // The keypad panel, the tone panel, then the slider and the duration.
    const QStringList forward{"Button1",  "Button2",  "Button3",  "Button4",   "Button5",
                              "Button6",  "Button7",  "Button8",  "Button9",   "Button10",
                              "Button11", "Button12", "Edit1",    "BitBtn1",   "Button13",
                              "Button14", "Button15", "Button16", "Edit2",     "Button17",
                              "Button18", "CheckBox1", "TrackBar1", "Edit3"};
    QStringList backward = forward.mid(1);
    std::reverse(backward.begin(), backward.end());
    backward.prepend(forward.first());
    QTest::newRow("Tab") << Qt::Key_Tab << Qt::KeyboardModifiers() << forward;
    QTest::newRow("Shift+Tab") << Qt::Key_Backtab << Qt::KeyboardModifiers(Qt::ShiftModifier)
                               << backward;
}

// Walks the focus around the window with the key, as a user does.
void TestWindow::tabOrder()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QStringList, expected);
    QCOMPARE(QApplication::focusWidget(), form_->Button1);

    QStringList order;
    QWidget *widget = form_->Button1;
    do {
        order << widget->objectName();
        QTest::keyClick(form_->windowHandle(), key, modifiers);
        widget = QApplication::focusWidget();
    } while (widget && widget != form_->Button1 && order.size() <= expected.size());
    QCOMPARE(order, expected);
}

void TestWindow::textFits()
{
    for (QWidget *widget : form_->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        const QFontMetrics metrics = widget->fontMetrics();
        QCOMPARE(widget->fontInfo().family(), "Liberation Sans");
        QCOMPARE(widget->fontInfo().pixelSize(), widget == form_->Button10 ? 19 : 11);
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(name));
            QVERIFY2(metrics.height() <= label->height() + 1, qPrintable(name));
        } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
            QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(name));
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            // Room for the bevel on both sides.
            QVERIFY2(metrics.horizontalAdvance(button->text().trimmed()) + 8 <= button->width(),
                     qPrintable(name));
        }
    }
}

void TestWindow::textIsWholeAtScale_data()
{
    QTest::addColumn<qreal>("scale");
    QTest::newRow("1") << 1.0;
    QTest::newRow("1.5") << 1.5;
    QTest::newRow("2") << 2.0;
}

// With QT_SCALE_FACTOR every size grows by the factor, but text is drawn
// from a font of the scaled size, whose letters need not grow in step.
void TestWindow::textIsWholeAtScale()
{
    QFETCH(qreal, scale);
    for (QWidget *widget : form_->findChildren<QWidget *>()) {
        const QString name = widget->objectName();
        QFont font = widget->font();
        font.setPixelSize(qRound(font.pixelSize() * scale));
        const QFontMetrics metrics(font);
        // Room for the bevel or the frame on both sides.
        const int textWidth = qRound((widget->width() - 8) * scale);
        if (qobject_cast<QLabel *>(widget) || qobject_cast<QCheckBox *>(widget)) {
            if (auto *label = qobject_cast<QLabel *>(widget))
                QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
            const int outside = PixelsOutside(widget, scale);
            QVERIFY2(outside == 0, qPrintable(QStringLiteral("%1: %2 pixels cut off")
                                                  .arg(name)
                                                  .arg(outside)));
        } else if (auto *button = qobject_cast<QPushButton *>(widget)) {
            QVERIFY2(metrics.horizontalAdvance(button->text().trimmed()) <= textWidth,
                     qPrintable(name));
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            QVERIFY2(metrics.horizontalAdvance(edit->text()) <= textWidth, qPrintable(name));
        }
    }
}

void TestWindow::badDurationIsReportedAndWindowStaysUsable_data()
{
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("report");
    QTest::newRow("letters") << "abc" << "'abc' is not a valid integer value.";
    QTest::newRow("trailing space") << "200 " << "'200 ' is not a valid integer value.";
    QTest::newRow("out of range") << "20000" << "Duration 20000 ms is out of range 0 to 11337 ms.";
}

void TestWindow::badDurationIsReportedAndWindowStaysUsable()
{
    QFETCH(QString, duration);
    QFETCH(QString, report);
    PlaybackRecorder recorder;

    form_->Edit3->setText(duration);
    for (QAbstractButton *button : {static_cast<QAbstractButton *>(form_->Button5),
                                    static_cast<QAbstractButton *>(form_->BitBtn1)}) {
        const Report shown = ClickExpectingReport(button);
        QCOMPARE(shown.title, "signal-dtmf");
        QCOMPARE(shown.text, report);
        QCOMPARE(shown.icon, QMessageBox::Critical);
    }
    QVERIFY(recorder.events.empty());

    form_->Edit3->setText("200");
    QTest::mouseClick(form_->Button5, Qt::LeftButton);
    QCOMPARE(recorder.writes().size(), 1u);
}

void TestWindow::unknownFirstCharacterReportsNothing()
{
    PlaybackRecorder recorder;
    form_->Edit3->setText("abc");
    form_->Edit1->setText("x123");
    QCOMPARE(ClickExpectingReport(form_->BitBtn1).title, QString());
    QVERIFY(recorder.events.empty());
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
