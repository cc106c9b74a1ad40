# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Doxygen's input filter for README.md: gives each heading the anchor that
# the README's own links use ("## Qt 6" is "#qt-6"), and turns links to other
# files of the repository, which are not part of the reference, into their text.

/^(```|~~~)/ { fence = !fence }

!fence && /^#+ / {
    title = $0
    sub(/^#+ +/, "", title)
    slug = tolower(title)
    gsub(/[^a-z0-9 _-]/, "", slug)
    gsub(/ /, "-", slug)
    print $0 " {#" slug "}"
    next
}

!fence {
    line = $0
    out = ""
    while (match(line, /\]\([^):#]+\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        opening = 0
        for (i = RSTART - 1; i > 0; i--)
            if (substr(line, i, 1) == "[") { opening = i; break }
        if (opening == 0 || target ~ /\.(png|jpg|svg)$/) {
            out = out substr(line, 1, RSTART + RLENGTH - 1)
        } else {
            out = out substr(line, 1, opening - 1) substr(line, opening + 1, RSTART - opening - 1)
        }
        line = substr(line, RSTART + RLENGTH)
    }
    print out line
    next
}

{ print }
