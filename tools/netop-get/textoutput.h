// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TEXTOUTPUT_H
#define NETOPGET_TEXTOUTPUT_H

#include <QString>

#include <cstdio>

enum class WriteResult { Written, BrokenPipe, Failed };

// Writes text as UTF-8 and flushes. A reader that went away (SIGPIPE ignored,
// EPIPE) is told apart from other failures, which leave errno set.
WriteResult writeUtf8(const QString &text, FILE *stream);

#endif // NETOPGET_TEXTOUTPUT_H
