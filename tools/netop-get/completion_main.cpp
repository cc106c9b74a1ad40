// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

// Writes the bash completion of the tool from its option table, at build time:
//   netopget_completion COMMAND FILE

#include "optiontable.h"

#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fputs("usage: netopget_completion COMMAND FILE\n", stderr);
        return 64;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    const QByteArray script = OptionTable::bashCompletion(QString::fromLocal8Bit(argv[1])).toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(script) != script.size() || !file.flush()) {
        std::fprintf(stderr, "netopget_completion: cannot write %s: %s\n", argv[2],
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
