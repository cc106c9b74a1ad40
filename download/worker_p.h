// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_WORKER_P_H
#define NETWORKOPERATION_WORKER_P_H

#include <QMutex>
#include <QNetworkCookieJar>
#include <QThread>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

// Internal to the library: neither exported nor installed.
namespace NetworkOperationInternal {

/*
 * The cookies of a queue's workers: one jar for all of them, read and
 * written from their threads under one lock, as one manager's jar would be.
 */
class SharedCookies
{
public:
    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url);
    bool insertCookie(const QNetworkCookie &cookie);
    bool updateCookie(const QNetworkCookie &cookie);
    bool deleteCookie(const QNetworkCookie &cookie);

private:
    mutable QMutex m_mutex;
    QNetworkCookieJar m_jar;
};

// What a worker's manager sees of them.
class SharedCookieJar : public QNetworkCookieJar
{
public:
    explicit SharedCookieJar(std::shared_ptr<SharedCookies> cookies, QObject *parent = nullptr);

    QList<QNetworkCookie> cookiesForUrl(const QUrl &url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie> &cookies, const QUrl &url) override;
    bool insertCookie(const QNetworkCookie &cookie) override;
    bool updateCookie(const QNetworkCookie &cookie) override;
    bool deleteCookie(const QNetworkCookie &cookie) override;

private:
    const std::shared_ptr<SharedCookies> m_cookies;
};

// An object of the calling thread that lives as long as the thread: the
// context of what a call leaves for its own thread's loop there.
QObject *threadHome();
// Work of the calling thread's that is still out (a file in the commit
// thread): a worker's thread does not end while some is.
void holdThread();
void releaseThread();

/*
 * A thread of a queue's with a manager of its own, made in that thread: the
 * calls of the tasks whose turns come with it run there, from their request
 * to their file put in place. Destroyed, it first ends what still runs on
 * its manager, as a destroyed manager ends its calls, and lets those ends
 * reach their tasks.
 */
class Worker
{
public:
    using SetUp = std::function<void(QNetworkAccessManager *manager)>;

    Worker(const SetUp &setUp, const std::shared_ptr<SharedCookies> &cookies);
    ~Worker();
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    QNetworkAccessManager *manager() const { return m_manager; }

private:
    QThread m_thread;
    QNetworkAccessManager *m_manager = nullptr;
};

} // namespace NetworkOperationInternal

#endif
