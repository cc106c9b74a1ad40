// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_SCREENSHOT_H
#define NETWORKOPERATION_SCREENSHOT_H

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

// With NETWORKOPERATION_SCREENSHOT_DIR set, saves a picture of the window there
// as name.png, for the README.
inline void saveScreenshot(QWidget *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("NETWORKOPERATION_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QVERIFY(QDir().mkpath(dir));
    // Lay out and repaint as the user would see it a moment later.
    QCoreApplication::processEvents();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    QVERIFY2(window->grab().save(path), qPrintable(path));
}

#endif // NETWORKOPERATION_SCREENSHOT_H
