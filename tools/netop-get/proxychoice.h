// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_PROXYCHOICE_H
#define NETOPGET_PROXYCHOICE_H

#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QStringList>

// A proxy as -x gives it: http://[USER:PASSWORD@]HOST[:PORT]
// (the scheme may be left out), socks5:// or socks5h://; the port is 1080 unless
// given, as curl has it. The error says why the text is none; a URL for a
// proxy that Qt cannot speak to (https://) is one.
struct ProxyUrl
{
    QNetworkProxy proxy;
    QString error;

    static ProxyUrl parse(const QString &text);
};

// "HOST:PORT" of a proxy, as messages name it (an IPv6 address in brackets,
// an international name in ASCII).
QString proxyAddress(const QNetworkProxy &proxy);

// The host patterns of --noproxy and no_proxy: names and addresses separated
// by commas or blanks, each also covering the names below it ("example.org"
// and ".example.org" both cover "www.example.org"); "*" covers every host.
class NoProxyList
{
public:
    static NoProxyList parse(const QString &text);
    // The hosts of both lists.
    NoProxyList &operator+=(const NoProxyList &other);

    bool covers(const QString &host) const;

private:
    QStringList m_patterns;
    bool m_all = false;
};

// The proxy of each request, for -x and --noproxy: none for a host that the
// list covers, else the proxy of -x, else the environment's (http_proxy,
// https_proxy and no_proxy, as Qt reads them).
class ProxyChoice : public QNetworkProxyFactory
{
public:
    // proxy: that of -x, or QNetworkProxy::DefaultProxy for the environment's;
    // noProxy: the hosts of --noproxy and of no_proxy.
    ProxyChoice(const QNetworkProxy &proxy, const NoProxyList &noProxy);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

private:
    QNetworkProxy m_proxy;
    NoProxyList m_noProxy;
};

#endif // NETOPGET_PROXYCHOICE_H
