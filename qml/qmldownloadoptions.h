// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETWORKOPERATION_QMLDOWNLOADOPTIONS_H
#define NETWORKOPERATION_QMLDOWNLOADOPTIONS_H

#include <downloadoptions.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

/*
 * DownloadOptions for QML, as the type DownloadOptions of the module: the
 * options a QML host sets most, as properties, handed to a task's or a
 * queue's start functions as their last argument:
 *
 *     DownloadOptions { id: resumable; resume: true; replaceOnSuccess: true }
 *     task.startFile(name, url, directory, resumable)
 *
 * Each start takes the options as they are then; changing them later changes
 * no call that has started.
 */
class QmlDownloadOptions : public QObject
{
    Q_OBJECT
    /** Header fields to send, name to value; see DownloadOptions::setRawHeader(). */
    Q_PROPERTY(QVariantMap headers READ headers WRITE setHeaders NOTIFY changed)
    /** The User-Agent field, empty for the library's; see DownloadOptions::setUserAgent(). */
    Q_PROPERTY(QString userAgent READ userAgent WRITE setUserAgent NOTIFY changed)
    /** See DownloadOptions::setResume(); false by default. */
    Q_PROPERTY(bool resume READ resume WRITE setResume NOTIFY changed)
    /** See DownloadOptions::setReplaceOnSuccess(); false by default. */
    Q_PROPERTY(bool replaceOnSuccess READ replaceOnSuccess WRITE setReplaceOnSuccess NOTIFY changed)
    /** See DownloadOptions::setOverwriteExisting(); true by default. */
    Q_PROPERTY(
            bool overwriteExisting READ overwriteExisting WRITE setOverwriteExisting NOTIFY changed)
    /** Milliseconds without data, -1 for the call's default; see
     * DownloadOptions::setInactivityTimeout(). */
    Q_PROPERTY(
            int inactivityTimeout READ inactivityTimeout WRITE setInactivityTimeout NOTIFY changed)
    /** Milliseconds for the whole transfer, -1 for the call's default; see
     * DownloadOptions::setTransferTimeout(). */
    Q_PROPERTY(int transferTimeout READ transferTimeout WRITE setTransferTimeout NOTIFY changed)
    /** Bytes, -1 for no limit; see DownloadOptions::setMaximumSize(). */
    Q_PROPERTY(qint64 maximumSize READ maximumSize WRITE setMaximumSize NOTIFY changed)
    /** Bytes per second, 0 for no limit; see DownloadOptions::setMaximumRate(). */
    Q_PROPERTY(qint64 maximumRate READ maximumRate WRITE setMaximumRate NOTIFY changed)
    /**
     * The expected digest of the body as "ALGORITHM=HEX" (sha1, sha224,
     * sha256, sha384, sha512, md5), empty for none; see
     * DownloadOptions::setExpectedChecksum(). A text that is none makes every
     * start with these options fail as options that cannot be honoured.
     */
    Q_PROPERTY(
            QString expectedChecksum READ expectedChecksum WRITE setExpectedChecksum NOTIFY changed)
    /** See DownloadOptions::setPreserveModificationTime(); false by default. */
    Q_PROPERTY(bool preserveModificationTime READ preserveModificationTime WRITE
                       setPreserveModificationTime NOTIFY changed)

public:
    explicit QmlDownloadOptions(QObject *parent = nullptr);

    // What the start functions take, made from the properties as they are.
    DownloadOptions options() const;

    QVariantMap headers() const { return m_headers; }
    void setHeaders(const QVariantMap &headers) { set(m_headers, headers); }
    QString userAgent() const { return m_userAgent; }
    void setUserAgent(const QString &agent) { set(m_userAgent, agent); }
    bool resume() const { return m_resume; }
    void setResume(bool resume) { set(m_resume, resume); }
    bool replaceOnSuccess() const { return m_replaceOnSuccess; }
    void setReplaceOnSuccess(bool replace) { set(m_replaceOnSuccess, replace); }
    bool overwriteExisting() const { return m_overwriteExisting; }
    void setOverwriteExisting(bool overwrite) { set(m_overwriteExisting, overwrite); }
    int inactivityTimeout() const { return m_inactivityTimeout; }
    void setInactivityTimeout(int msecs) { set(m_inactivityTimeout, msecs); }
    int transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(int msecs) { set(m_transferTimeout, msecs); }
    qint64 maximumSize() const { return m_maximumSize; }
    void setMaximumSize(qint64 bytes) { set(m_maximumSize, bytes); }
    qint64 maximumRate() const { return m_maximumRate; }
    void setMaximumRate(qint64 bytesPerSecond) { set(m_maximumRate, bytesPerSecond); }
    QString expectedChecksum() const { return m_checksum; }
    void setExpectedChecksum(const QString &checksum) { set(m_checksum, checksum); }
    bool preserveModificationTime() const { return m_preserveModificationTime; }
    void setPreserveModificationTime(bool preserve) { set(m_preserveModificationTime, preserve); }

Q_SIGNALS:
    void changed();

private:
    template<typename T>
    void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    QVariantMap m_headers;
    QString m_userAgent;
    bool m_resume = false;
    bool m_replaceOnSuccess = false;
    bool m_overwriteExisting = true;
    int m_inactivityTimeout = -1;
    int m_transferTimeout = -1;
    qint64 m_maximumSize = -1;
    qint64 m_maximumRate = 0;
    QString m_checksum;
    bool m_preserveModificationTime = false;
};

#endif
