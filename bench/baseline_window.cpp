// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The signal-dtmf developers

// The yardstick for start-up time and memory: about the least a Qt Widgets
// program can be that shows a window of twenty buttons, at the size of the
// signal-dtmf window.  bench/measure-app.sh starts it side by side with
// signal-dtmf.
#include <QApplication>
#include <QGridLayout>
#include <QPushButton>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("baseline-window"));
    auto *grid = new QGridLayout(&window);
    constexpr int kRows = 5;
    constexpr int kColumns = 4;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            grid->addWidget(new QPushButton(QString::number(row * kColumns + column + 1)), row, column);
    window.resize(378, 312);
    window.show();
    return QApplication::exec();
}
