// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_TEXTOUTPUT_H
#define NETOPGET_TEXTOUTPUT_H

#include <QByteArray>

#include <cstdio>

enum class WriteResult { Written, BrokenPipe, Failed };

// Writes bytes and flushes. A reader that went away (SIGPIPE ignored, EPIPE)
// is told apart from other failures, which leave errno set.
WriteResult writeAll(const QByteArray &bytes, FILE *stream);

#endif // NETOPGET_TEXTOUTPUT_H
