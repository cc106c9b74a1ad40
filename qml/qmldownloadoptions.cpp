// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "qmldownloadoptions.h"

#include <QCryptographicHash>

namespace {

// "sha256=HEX" as DownloadOptions takes it; false for another text.
bool parseChecksum(const QString &text, QCryptographicHash::Algorithm *algorithm,
                   QByteArray *digest)
{
    const struct
    {
        const char *name;
        QCryptographicHash::Algorithm algorithm;
    } known[] = {{"sha1", QCryptographicHash::Sha1},     {"sha224", QCryptographicHash::Sha224},
                 {"sha256", QCryptographicHash::Sha256}, {"sha384", QCryptographicHash::Sha384},
                 {"sha512", QCryptographicHash::Sha512}, {"md5", QCryptographicHash::Md5}};
    // For "SHA256=ab12" this is 6: the name becomes "sha256", matched in any case, and the digest
    // the text "ab12", passed on as written and not decoded here.
    const int equals = int(text.indexOf(QLatin1Char('=')));
    // Without a "=" the position is -1, and left(-1) gives the whole text, so a bare "sha256"
    // still finds its entry below.
    const QString name = text.left(equals).toLower();
    for (const auto &entry : known) {
        if (name == QLatin1String(entry.name)) {
            *algorithm = entry.algorithm;
            *digest = text.mid(equals + 1).toLatin1();
            // Turns down that bare name; the outputs have been written by then, so a caller must
            // go by the result.
            return equals > 0;
        }
    }
    return false;
}

} // namespace

QmlDownloadOptions::QmlDownloadOptions(QObject *parent)
    : QObject(parent)
{ }

// Builds a new value from the current properties on each call, so a later change to a property
// does not reach options already handed out.
DownloadOptions QmlDownloadOptions::options() const
{
    DownloadOptions options;
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        options.setRawHeader(it.key().toUtf8(), it.value().toString().toUtf8());
    // An empty user agent or checksum counts as not set and leaves the default of DownloadOptions.
    if (!m_userAgent.isEmpty())
        options.setUserAgent(m_userAgent.toUtf8());
    options.setResume(m_resume);
    options.setReplaceOnSuccess(m_replaceOnSuccess);
    options.setOverwriteExisting(m_overwriteExisting);
    options.setInactivityTimeout(m_inactivityTimeout);
    options.setTransferTimeout(m_transferTimeout);
    options.setMaximumSize(m_maximumSize);
    options.setMaximumRate(m_maximumRate);
    options.setPreserveModificationTime(m_preserveModificationTime);
    if (!m_checksum.isEmpty()) {
        // Stays SHA-256 when the name is unknown, so that the "?" below has an algorithm to go
        // with.
        QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
        QByteArray digest;
        // A digest of no length at all: the call refuses the options, as it
        // refuses one of the wrong length.
        if (!parseChecksum(m_checksum, &algorithm, &digest) || digest.isEmpty())
            digest = "?";
        options.setExpectedChecksum(algorithm, digest);
    }
    return options;
}
