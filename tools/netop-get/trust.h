// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TRUST_H
#define NETOPGET_TRUST_H

#include <QString>
#include <QStringList>

// Extra certificate authorities for HTTPS, added to Qt's default TLS
// configuration (which the library uses) beside the system's.
namespace Trust {

// The PEM certificates in path. Empty on success, else why not (an unreadable
// file, one that is not a regular file or is larger than 10 MiB, or one
// without a certificate).
QString addCertificateFile(const QString &path);

// SSL_CERT_FILE and SSL_CERT_DIR (directories separated by colons), when set,
// as OpenSSL reads them; files that addCertificateFile() would refuse are
// skipped, as OpenSSL skips unreadable ones.
void addFromEnvironment();

} // namespace Trust

#endif // NETOPGET_TRUST_H
