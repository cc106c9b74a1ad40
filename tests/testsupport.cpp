// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "testsupport.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

namespace {
QMutex logMutex;
LogCapture::Lines capturedLines;
QtMessageHandler chainedHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "velmora") == 0) {
        QMutexLocker locker(&logMutex);
        capturedLines.append({type, message});
        return;
    }
    if (chainedHandler)
        chainedHandler(type, context, message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker locker(&logMutex);
    capturedLines.clear();
    m_previous = qInstallMessageHandler(captureMessage);
    chainedHandler = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

LogCapture::Lines LogCapture::lines() const
{
    QMutexLocker locker(&logMutex);
    return capturedLines;
}

char *toString(const LogCapture::Line &line)
{
    const char *type = line.type == QtDebugMsg ? "debug"
            : line.type == QtInfoMsg           ? "info"
            : line.type == QtWarningMsg        ? "warning"
                                               : "critical";
    return QTest::toString(QStringLiteral("%1: %2").arg(QLatin1String(type), line.text));
}

DeferredDeletions::DeferredDeletions()
{
    QCoreApplication::instance()->installEventFilter(this);
}

DeferredDeletions::~DeferredDeletions()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

QMap<QString, int> DeferredDeletions::flush()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return std::exchange(m_counts, {});
}

bool DeferredDeletions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete) {
        if (watched->inherits("QNetworkAccessManager"))
            ++m_counts[QStringLiteral("manager")];
        else if (watched->inherits("QNetworkReply"))
            ++m_counts[QStringLiteral("reply")];
        else if (watched->inherits("QTimer"))
            ++m_counts[QStringLiteral("timer")];
        else if (watched->inherits("QFile"))
            ++m_counts[QStringLiteral("file")];
    }
    return QObject::eventFilter(watched, event);
}
