#include "ui/Unit1.h"

#include "platform/app_error.h"
#include "playback/PLAY_DTMF.h"
#include "ui/error_report.h"

#include <QFont>

TForm1 *Form1 = nullptr;

TForm1::TForm1(QWidget *parent) : QWidget(parent), Timer1(new QTimer(this))
{
    setupUi(this);
    move(269, 119);

    // The layout is in whole pixels, so the font is too: 11-pixel text in a
    // narrow sans-serif fits every caption in the space it has.
    QFont text;
    text.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("Arial")});
    text.setPixelSize(11);
    setFont(text);
    QFont star = text;
    star.setPixelSize(19);
    Button10->setFont(star);

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(500);

    for (QPushButton *key : {Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8,
                             Button9, Button10, Button11, Button12, Button13, Button14, Button15,
                             Button16}) {
        connect(key, &QPushButton::clicked, this,
                [this, key] { RunEventHandler([this, key] { caption(key); }); });
    }
    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunEventHandler([this] { BitBtn1Click(BitBtn1); }); });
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
