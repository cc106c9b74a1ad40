// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_OPTIONS_H
#define NETOPGET_OPTIONS_H

#include <QString>
#include <QStringList>

// What the command line asks for, checked for consistency but not against the
// file system or the network.
struct Options
{
    enum Action { Run, ShowHelp, ShowVersion, UsageError };

    Action action = Run;
    QString error; // for UsageError: one line, without the "netop-get: " prefix
    QString helpText; // for ShowHelp

    QString url; // empty with inputFile
    QString inputFile; // "-" for stdin
    QString directory = QStringLiteral(".");
    QString outputName; // empty: the URL's file name
    bool randomName = false;
    bool noClobber = false;
    bool text = false;
    bool quiet = false;
    bool verbose = false;
    int retries = 0;
    QString checksum; // ALGO=HEX as given
    QString caCertificate;
};

Options parseOptions(const QStringList &arguments);

// The exit statuses the tool documents, for --help.
QString exitStatusText();

#endif // NETOPGET_OPTIONS_H
