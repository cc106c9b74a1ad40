// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Runs one kind of library call so that bench/run.sh can time it as a process:
//   benchhost [--cafile PEM] file URL DIR NAME   one downloadFile()
//   benchhost [--cafile PEM] text URL            one downloadInfo(); prints the text's length
//   benchhost [--cafile PEM] many URL|LIST N     N downloadInfo() calls in a row
// Exit status 0 only when every call succeeded.

#include <networkdownloads.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStringList>
#include <QStringView>
#include <QTextStream>

#include <cstdio>

namespace {

bool trustCaFile(const QString &path)
{
    const auto certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(certificates);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

// Hashes the text as UTF-8 a slice at a time, so that checking it does not
// add a third copy of the body to the peak being measured.
QByteArray utf8Sha256(const QString &text)
{
    constexpr int slice = 1 << 16;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QStringView view(text);
    for (decltype(view.size()) at = 0; at < view.size(); at += slice)
        hash.addData(view.mid(at, qMin<decltype(view.size())>(slice, view.size() - at)).toUtf8());
    return hash.result().toHex();
}

int fail(const QString &message)
{
    QTextStream(stderr) << "benchhost: " << message << '\n';
    return 1;
}

int runFile(const QStringList &args)
{
    if (args.size() != 3)
        return fail(QStringLiteral("file needs URL DIR NAME"));
    NetworkDownloads downloads;
    QString error;
    if (downloads.downloadFile(args.at(2), args.at(0), args.at(1), error)
        != NetworkDownloads::DOWNLOAD_SUCCESS)
        return fail(error);
    return 0;
}

int runText(const QStringList &args, bool sha256)
{
    if (args.size() != 1)
        return fail(QStringLiteral("text needs URL"));
    NetworkDownloads downloads;
    QString text;
    const auto result = downloads.downloadInfo(text, args.at(0));
    // A time-out leaves the text as it was.
    if (result == NetworkDownloads::DOWNLOAD_TIMEOUT)
        return fail(QStringLiteral("Connection time out."));
    if (result != NetworkDownloads::DOWNLOAD_SUCCESS)
        return fail(text);
    QTextStream out(stdout);
    out << text.size();
    if (sha256)
        out << ' ' << utf8Sha256(text);
    out << '\n';
    return 0;
}

int runMany(const QStringList &args)
{
    bool ok = false;
    const int count = args.size() == 2 ? args.at(1).toInt(&ok) : 0;
    if (!ok || count < 1)
        return fail(QStringLiteral("many needs URL|LIST N"));

    // A readable file is a list of URLs, one a line, used in turn.
    QStringList urls;
    QFile list(args.at(0));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!list.atEnd()) {
            const QString line = QString::fromUtf8(list.readLine()).trimmed();
            if (!line.isEmpty())
                urls.append(line);
        }
        if (urls.isEmpty())
            return fail(QStringLiteral("no URL in %1").arg(args.at(0)));
    } else {
        urls.append(args.at(0));
    }

    NetworkDownloads downloads;
    qint64 total = 0;
    for (int i = 0; i < count; ++i) {
        QString text;
        if (downloads.downloadInfo(text, urls.at(i % urls.size()))
            != NetworkDownloads::DOWNLOAD_SUCCESS)
            return fail(QStringLiteral("call %1: %2").arg(i + 1).arg(text));
        total += text.size();
        // Each call's network objects are released with deleteLater(); a host
        // in a loop returns to its event loop now and then, so do that here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTextStream(stdout) << count << ' ' << total << '\n';
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("benchhost"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Times NetworkOperation's calls."));
    parser.addHelpOption();
    const QCommandLineOption caFile(QStringLiteral("cafile"),
                                    QStringLiteral("Also trust the certificates in <pem>."),
                                    QStringLiteral("pem"));
    const QCommandLineOption sha256(QStringLiteral("sha256"),
                                    QStringLiteral("text: also print the SHA-256 of the text."));
    parser.addOptions({caFile, sha256});
    parser.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("file, text or many"));
    parser.process(app);

    if (parser.isSet(caFile) && !trustCaFile(parser.value(caFile)))
        return fail(QStringLiteral("no certificate in %1").arg(parser.value(caFile)));

    QStringList args = parser.positionalArguments();
    const QString mode = args.isEmpty() ? QString() : args.takeFirst();
    if (mode == QLatin1String("file"))
        return runFile(args);
    if (mode == QLatin1String("text"))
        return runText(args, parser.isSet(sha256));
    if (mode == QLatin1String("many"))
        return runMany(args);
    return fail(QStringLiteral("unknown mode '%1'; see --help").arg(mode));
}
