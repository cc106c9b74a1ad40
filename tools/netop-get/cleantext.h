// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_CLEANTEXT_H
#define NETOPGET_CLEANTEXT_H

#include <QString>

// Text that a server, a URL or a file name brought, made safe to print: a
// terminal acts on control characters (a CR and ESC[2K repaint a line, an OSC
// sets the window title), bidi controls reorder what is shown, and invisible
// format characters make two names that look the same differ.

// The C0 controls except tab, DEL, the C1 controls, the bidi embeddings,
// overrides and isolates (U+202A to U+202E, U+2066 to U+2069), the bidi marks
// (U+200E, U+200F, U+061C), the zero-width characters U+200B to U+200D, and
// the line and paragraph separators U+2028 and U+2029.
bool isHiddenControl(char32_t c);

// text with every such character written out: \x1b for a C0 control or DEL,
// \u009b for a C1 control, \u202e for one of the others. Everything else,
// backslashes included, stays as it is.
QString printable(const QString &text);

// At most maxLength characters of text, never splitting a surrogate pair; a
// longer text ends in "... [N more characters]" instead.
QString capped(const QString &text, int maxLength);

// How much of a text the server chose the tool shows.
constexpr int outsideTextLimit = 1000;

#endif // NETOPGET_CLEANTEXT_H
