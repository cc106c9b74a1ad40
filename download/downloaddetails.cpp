// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloaddetails.h"

#include "downloaddetails_p.h"

// Holds what a call learnt about its reply behind one shared pointer to DownloadDetailsPrivate,
// whose field defaults give a new object status 0, zero byte counts and NoError. There are no
// public setters: the library writes through DownloadDetailsPrivate::of(), which detaches the data
// first, so copies a host took earlier keep their values. The getters are const and read the
// shared data without detaching it.
DownloadDetails::DownloadDetails()
    : d(new DownloadDetailsPrivate)
{ }

// Defaulted here rather than in the header, because QSharedDataPointer needs the complete
// DownloadDetailsPrivate to copy or destroy it.
DownloadDetails::DownloadDetails(const DownloadDetails &other) = default;
// Leaves other.d null, so calling a getter on the moved-from object would dereference null.
DownloadDetails::DownloadDetails(DownloadDetails &&other) noexcept = default;
DownloadDetails::~DownloadDetails() = default;
DownloadDetails &DownloadDetails::operator=(const DownloadDetails &other) = default;
DownloadDetails &DownloadDetails::operator=(DownloadDetails &&other) noexcept = default;

int DownloadDetails::httpStatus() const
{
    return d->httpStatus;
}

QString DownloadDetails::reasonPhrase() const
{
    return d->reasonPhrase;
}

QUrl DownloadDetails::finalUrl() const
{
    return d->finalUrl;
}

QByteArray DownloadDetails::rawHeader(const QByteArray &name) const
{
    // The first match wins: with two Set-Cookie entries this gives the first, and rawHeaderPairs()
    // is needed for both. A field with an empty value looks the same as a missing one.
    for (const auto &header : d->headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QList<QPair<QByteArray, QByteArray>> DownloadDetails::rawHeaderPairs() const
{
    return d->headers;
}

qint64 DownloadDetails::bytesReceived() const
{
    return d->bytesReceived;
}

qint64 DownloadDetails::resumedFrom() const
{
    return d->resumedFrom;
}

QString DownloadDetails::fileErrorString() const
{
    return d->fileErrorString;
}

QByteArray DownloadDetails::checksum() const
{
    return d->checksum;
}

QString DownloadDetails::partialFilePath() const
{
    return d->partialFilePath;
}

bool DownloadDetails::textCutAtNul() const
{
    return d->textCutAtNul;
}

bool DownloadDetails::wasCanceled() const
{
    return d->wasCanceled;
}

QString DownloadDetails::httpVersion() const
{
    return d->httpVersion;
}

DownloadDetails::Error DownloadDetails::error() const
{
    return d->error;
}

QNetworkReply::NetworkError DownloadDetails::networkError() const
{
    return d->networkError;
}

bool DownloadDetails::notModified() const
{
    return d->notModified;
}
