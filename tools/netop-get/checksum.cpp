// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#include "checksum.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

struct Known
{
    const char *name;
    QCryptographicHash::Algorithm algorithm;
    int hexLength;
};

const Known knownAlgorithms[] = {
        {"sha1", QCryptographicHash::Sha1, 40},      {"sha224", QCryptographicHash::Sha224, 56},
        {"sha256", QCryptographicHash::Sha256, 64},  {"sha384", QCryptographicHash::Sha384, 96},
        {"sha512", QCryptographicHash::Sha512, 128}, {"md5", QCryptographicHash::Md5, 32},
};

} // namespace

QString Checksum::parse(const QString &text)
{
    const int equals = int(text.indexOf(QLatin1Char('=')));
    if (equals < 0)
        return QStringLiteral("--checksum takes ALGO=HEX, such as sha256=<64 hex digits>");
    const QString algorithmName = text.left(equals).trimmed().toLower();
    const QString digits = text.mid(equals + 1).trimmed().toLower();
    for (const Known &known : knownAlgorithms) {
        if (algorithmName != QLatin1String(known.name))
            continue;
        const bool hexOnly = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                    || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        });
        if (digits.size() != known.hexLength || !hexOnly)
            return QStringLiteral("a %1 checksum is %2 hex digits")
                    .arg(algorithmName, QString::number(known.hexLength));
        name = algorithmName;
        algorithm = known.algorithm;
        hex = digits.toLatin1();
        return QString();
    }
    return QStringLiteral("unknown checksum algorithm '%1': use sha1, sha224, sha256, sha384, "
                          "sha512 or md5")
            .arg(algorithmName);
}

QByteArray fileDigest(int descriptor, QCryptographicHash::Algorithm algorithm)
{
    QCryptographicHash hash(algorithm);
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(descriptor, buffer.data(), size_t(buffer.size()), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return QByteArray();
        if (got == 0)
            return hash.result().toHex();
        hash.addData(QByteArray::fromRawData(buffer.constData(), int(got)));
        offset += got;
    }
}
