// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "worker_p.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0) && !defined(QT_NO_BEARERMANAGEMENT)
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkSession>
QT_WARNING_POP
#endif

namespace NetworkOperationInternal {

QList<QNetworkCookie> SharedCookies::cookiesForUrl(const QUrl &url) const
{
    const QMutexLocker lock(&m_mutex);
    return m_jar.cookiesForUrl(url);
}

bool SharedCookies::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    const QMutexLocker lock(&m_mutex);
    return m_jar.setCookiesFromUrl(cookies, url);
}

bool SharedCookies::insertCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker lock(&m_mutex);
    return m_jar.insertCookie(cookie);
}

bool SharedCookies::updateCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker lock(&m_mutex);
    return m_jar.updateCookie(cookie);
}

bool SharedCookies::deleteCookie(const QNetworkCookie &cookie)
{
    const QMutexLocker lock(&m_mutex);
    return m_jar.deleteCookie(cookie);
}

SharedCookieJar::SharedCookieJar(std::shared_ptr<SharedCookies> cookies, QObject *parent)
    : QNetworkCookieJar(parent)
    , m_cookies(std::move(cookies))
{ }

QList<QNetworkCookie> SharedCookieJar::cookiesForUrl(const QUrl &url) const
{
    return m_cookies->cookiesForUrl(url);
}

bool SharedCookieJar::setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url)
{
    return m_cookies->setCookiesFromUrl(cookies, url);
}

bool SharedCookieJar::insertCookie(const QNetworkCookie &cookie)
{
    return m_cookies->insertCookie(cookie);
}

bool SharedCookieJar::updateCookie(const QNetworkCookie &cookie)
{
    return m_cookies->updateCookie(cookie);
}

bool SharedCookieJar::deleteCookie(const QNetworkCookie &cookie)
{
    return m_cookies->deleteCookie(cookie);
}

namespace {

// Each thread's own count.
thread_local int heldWork = 0;

} // namespace

QObject *threadHome()
{
    static thread_local QObject home;
    return &home;
}

void holdThread()
{
    ++heldWork;
}

void releaseThread()
{
    --heldWork;
}

// Qt 5's network threads register this type with their first request, and
// two of them at once print "Type conversion already registered" on stderr:
// registered here first, in one thread.
static void registerSharedTypes()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0) && !defined(QT_NO_BEARERMANAGEMENT)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qRegisterMetaType<QSharedPointer<QNetworkSession>>();
    QT_WARNING_POP
#endif
}

Worker::Worker(const SetUp &setUp, const std::shared_ptr<SharedCookies> &cookies)
{
    static const bool registered = (registerSharedTypes(), true);
    Q_UNUSED(registered);
    m_thread.setObjectName(QStringLiteral("NetworkOperationWorker"));
    m_thread.start();
    auto *const home = new QObject;
    home->moveToThread(&m_thread);
    // Made in its thread, which its replies and timers belong to.
    QMetaObject::invokeMethod(
            home,
            [this, home, &setUp, cookies] {
                m_manager = new QNetworkAccessManager;
                m_manager->setCookieJar(new SharedCookieJar(cookies, m_manager));
                if (setUp)
                    setUp(m_manager);
                delete home;
            },
            Qt::BlockingQueuedConnection);
}

Worker::~Worker()
{
    QNetworkAccessManager *const manager = m_manager;
    // After what the tasks posted to it, which comes first.
    QMetaObject::invokeMethod(
            manager,
            [manager] {
                delete manager;
                // The ends of what ran on it reach their calls, and from them
                // their tasks, before the thread goes; so do the files still
                // being put in place.
                QCoreApplication::sendPostedEvents();
                while (heldWork > 0)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                QThread::currentThread()->quit();
            },
            Qt::QueuedConnection);
    m_thread.wait();
}

} // namespace NetworkOperationInternal
