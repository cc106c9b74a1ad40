// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "downloadoptions.h"

#include "downloadoptions_p.h"

#include <algorithm>

namespace {

// The one comparison for field names, used by both setRawHeader() and rawHeader(), so that a field
// stored as "Accept" is found, replaced or removed as "accept".
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// Allocates the private data at once, so the accessors can use d without a null check. In the
// setters, which are not const, d-> first detaches data that a copy still shares; the const
// getters read it in place.
DownloadOptions::DownloadOptions()
    : d(new DownloadOptionsPrivate)
{ }

DownloadOptions::DownloadOptions(const DownloadOptions &other) = default;
// The source's d becomes null here. Assign to that object before using it again, as both setters
// and getters dereference d.
DownloadOptions::DownloadOptions(DownloadOptions &&other) noexcept = default;
DownloadOptions::~DownloadOptions() = default;
DownloadOptions &DownloadOptions::operator=(const DownloadOptions &other) = default;
DownloadOptions &DownloadOptions::operator=(DownloadOptions &&other) noexcept = default;

void DownloadOptions::setRawHeader(const QByteArray &name, const QByteArray &value)
{
    // Returns before d is touched, so an empty name neither stores a field nor detaches the shared
    // data.
    if (name.isEmpty())
        return;
    // Taking the reference through the non-const d detaches once, up front. The search, the erase
    // and the append then work on the same list, and the iterator stays valid for it.
    auto &headers = d->headers;
    const auto it = std::find_if(headers.begin(), headers.end(), [&name](const auto &header) {
        return sameName(header.first, name);
    });
    // An empty value means removal, so a field with an empty value cannot be stored; removing a
    // name that is not set changes nothing.
    if (value.isEmpty()) {
        if (it != headers.end())
            headers.erase(it);
    } else if (it != headers.end()) {
        // Only the value changes: the entry keeps its place and its first spelling. Setting
        // "Accept" and then "accept" leaves one entry, named "Accept", with the second value.
        it->second = value;
    } else {
        headers.append({name, value});
    }
}

QByteArray DownloadOptions::rawHeader(const QByteArray &name) const
{
    for (const auto &header : d->headers) {
        if (sameName(header.first, name))
            return header.second;
    }
    return QByteArray();
}

QList<QByteArray> DownloadOptions::rawHeaderList() const
{
    QList<QByteArray> names;
    for (const auto &header : d->headers)
        names << header.first;
    return names;
}

void DownloadOptions::setUserAgent(const QByteArray &agent)
{
    // Shares the entry with setRawHeader(), so whichever of the two is called last wins, and an
    // empty agent removes the field.
    setRawHeader(QByteArrayLiteral("User-Agent"), agent);
}

QByteArray DownloadOptions::userAgent() const
{
    return rawHeader(QByteArrayLiteral("User-Agent"));
}

void DownloadOptions::setInactivityTimeout(int msecs)
{
    // Folds every negative value into -1, the mark for the call's own default: -500 becomes -1,
    // while 0 stays 0 and means no timeout.
    d->inactivityTimeout = qMax(-1, msecs);
}

int DownloadOptions::inactivityTimeout() const
{
    // Gives the stored mark, not the effective timeout: -1 has to be resolved by the kind of call,
    // since the defaults differ between them.
    return d->inactivityTimeout;
}

void DownloadOptions::setTransferTimeout(int msecs)
{
    d->transferTimeout = qMax(-1, msecs);
}

int DownloadOptions::transferTimeout() const
{
    return d->transferTimeout;
}

void DownloadOptions::setMaximumSize(qint64 bytes)
{
    // The explicit qint64 is needed because qMax takes both arguments as one type and -1 is an
    // int. Here 0 is kept as a real limit; only negative values mean none.
    d->maximumSize = qMax<qint64>(-1, bytes);
}

qint64 DownloadOptions::maximumSize() const
{
    return d->maximumSize;
}

void DownloadOptions::setResume(bool resume)
{
    // Just recorded: the setters do not check options against each other, so they may be called in
    // any order, and a combination is judged when the call starts.
    d->resume = resume;
}

bool DownloadOptions::resume() const
{
    return d->resume;
}

void DownloadOptions::setReplaceOnSuccess(bool replace)
{
    d->replaceOnSuccess = replace;
}

bool DownloadOptions::replaceOnSuccess() const
{
    return d->replaceOnSuccess;
}

void DownloadOptions::setSyncOnCommit(bool sync)
{
    d->syncOnCommit = sync;
}

bool DownloadOptions::syncOnCommit() const
{
    return d->syncOnCommit;
}

void DownloadOptions::setOverwriteExisting(bool overwrite)
{
    d->overwriteExisting = overwrite;
}

bool DownloadOptions::overwriteExisting() const
{
    return d->overwriteExisting;
}

void DownloadOptions::setExpectedChecksum(QCryptographicHash::Algorithm algorithm,
                                          const QByteArray &digest)
{
    d->checksumAlgorithm = algorithm;
    // Twice the digest's length in hexadecimal digits can only be its hex form.
    const int length = QCryptographicHash::hashLength(algorithm);
    // The digits are checked before decoding because QByteArray::fromHex() skips invalid
    // characters instead of failing. For Sha256, whose digest has 32 bytes, 64 hexadecimal digits
    // are decoded to 32 bytes. A raw 32-byte digest is stored as given, and so is a 64-character
    // text with a "g" in it, whose length then makes the call fail. An empty digest stays empty
    // and turns verification off.
    const bool hex =
            digest.size() == 2 * length && std::all_of(digest.cbegin(), digest.cend(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            });
    d->checksum = hex ? QByteArray::fromHex(digest) : digest;
}

QByteArray DownloadOptions::expectedChecksum() const
{
    return d->checksum;
}

QCryptographicHash::Algorithm DownloadOptions::expectedChecksumAlgorithm() const
{
    return d->checksumAlgorithm;
}

void DownloadOptions::setSharedMaximumRate(qint64 bytesPerSecond)
{
    // Copies of these options hold the same SharedRateLimit object, which is what makes their
    // calls draw on one rate. Each call with a positive rate makes a new object, even for the same
    // number, so copies taken earlier stay with the former one. Zero or less drops it for these
    // options alone.
    d->sharedRate = bytesPerSecond > 0
            ? std::make_shared<NetworkOperationInternal::SharedRateLimit>(bytesPerSecond)
            : nullptr;
}

qint64 DownloadOptions::sharedMaximumRate() const
{
    return d->sharedRate ? d->sharedRate->bytesPerSecond() : 0;
}

void DownloadOptions::setFileNameChooser(
        const std::function<QString(const DownloadDetails &reply)> &choose)
{
    // An empty std::function is stored like any other and means that no chooser is set.
    d->fileNameChooser = choose;
}

std::function<QString(const DownloadDetails &reply)> DownloadOptions::fileNameChooser() const
{
    return d->fileNameChooser;
}

void DownloadOptions::setPartialFileTag(const QString &tag)
{
    // Stored unchecked: a tag outside the allowed characters or length shows up only when a call
    // fails, not here.
    d->partialFileTag = tag;
}

QString DownloadOptions::partialFileTag() const
{
    return d->partialFileTag;
}

void DownloadOptions::setPartialFilePersistent(bool persistent)
{
    d->partialFilePersistent = persistent;
}

bool DownloadOptions::partialFilePersistent() const
{
    return d->partialFilePersistent;
}

void DownloadOptions::setNetworkAccessManager(QNetworkAccessManager *manager)
{
    // Remembers that a manager was given apart from the pointer itself, so that a manager
    // destroyed before the call can be told from none having been set: the first must fail the
    // call, the second gives it a manager of its own.
    d->managerSet = manager != nullptr;
    d->manager = manager;
}

QNetworkAccessManager *DownloadOptions::networkAccessManager() const
{
    return d->manager;
}

void DownloadOptions::setHttp2(Http2 mode)
{
    d->http2 = mode;
}

DownloadOptions::Http2 DownloadOptions::http2() const
{
    return d->http2;
}

void DownloadOptions::setSslConfiguration(const QSslConfiguration &configuration)
{
    // A null configuration clears the optional, so a stored one is never null and its presence
    // alone says that the host set one. The getter turns absence back into a null configuration.
    if (configuration.isNull())
        d->sslConfiguration.reset();
    else
        d->sslConfiguration = configuration;
}

QSslConfiguration DownloadOptions::sslConfiguration() const
{
    return d->sslConfiguration ? *d->sslConfiguration : QSslConfiguration();
}

void DownloadOptions::setIgnoredSslErrors(const QList<QSslError> &errors)
{
    d->ignoredSslErrors = errors;
}

QList<QSslError> DownloadOptions::ignoredSslErrors() const
{
    return d->ignoredSslErrors;
}

void DownloadOptions::setMaximumRate(qint64 bytesPerSecond)
{
    // No limit is 0 here, not -1 as in setMaximumSize(), so negative rates are raised to 0.
    d->maximumRate = qMax<qint64>(0, bytesPerSecond);
}

qint64 DownloadOptions::maximumRate() const
{
    return d->maximumRate;
}

void DownloadOptions::setConnectionsPerFile(int connections)
{
    // Clamps to the nearest allowed count instead of restoring a default: 0 or -3 gives 1, and 40
    // gives 16.
    d->connectionsPerFile =
            qBound(1, connections, DownloadOptionsPrivate::maximumConnectionsPerFile);
}

int DownloadOptions::connectionsPerFile() const
{
    return d->connectionsPerFile;
}

void DownloadOptions::setMinimumSegmentSize(qint64 bytes)
{
    // Values below 1 select the default rather than being raised to 1: 0 gives 4 MiB, while 1 is
    // kept as given.
    d->minimumSegmentSize = bytes < 1 ? DownloadOptionsPrivate::defaultMinimumSegmentSize : bytes;
}

qint64 DownloadOptions::minimumSegmentSize() const
{
    return d->minimumSegmentSize;
}

void DownloadOptions::setPauseHold(int msecs)
{
    // Unlike the segment size, 0 is a valid setting here (connections are not held at all), so
    // only negative values restore the default.
    d->pauseHold = msecs < 0 ? DownloadOptionsPrivate::defaultPauseHold : msecs;
}

int DownloadOptions::pauseHold() const
{
    return d->pauseHold;
}

void DownloadOptions::setIfNoneMatch(const QByteArray &entityTags)
{
    // Kept apart from the raw header list, so rawHeader("If-None-Match") does not report it. The
    // syntax of the tags is left for the call to judge.
    d->ifNoneMatch = entityTags;
}

QByteArray DownloadOptions::ifNoneMatch() const
{
    return d->ifNoneMatch;
}

void DownloadOptions::setIfModifiedSince(const QDateTime &time)
{
    // An invalid QDateTime is stored as it is and serves as the mark for no condition, so passing
    // one clears an earlier time.
    d->ifModifiedSince = time;
}

QDateTime DownloadOptions::ifModifiedSince() const
{
    return d->ifModifiedSince;
}

void DownloadOptions::setOnlyIfModified(bool onlyIfModified)
{
    d->onlyIfModified = onlyIfModified;
}

bool DownloadOptions::onlyIfModified() const
{
    return d->onlyIfModified;
}

void DownloadOptions::setPreserveModificationTime(bool preserve)
{
    // Independent of onlyIfModified: neither setter switches the other on, so a host that wants
    // both sets both.
    d->preserveModificationTime = preserve;
}

bool DownloadOptions::preserveModificationTime() const
{
    return d->preserveModificationTime;
}
