# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Turns bench/run.sh's samples (group, client, wall s, CPU s, peak RSS KiB, and
# for the calls in one slot peak threads, peak descriptors and the calls' ms;
# one line per run, tab-separated) into Markdown: medians with min-max, ratios
# to curl of the same group, and the targets. Written for mawk (no asort).
# Variables: lib, https_lib (the library's clients), big, text (sizes in MiB),
# jobs (downloads at once in the rows of several files).

function median(list, n,    v, i, j, t) {
    split(list, v, " ")
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
            t = v[j]; v[j] = v[j - 1]; v[j - 1] = t
        }
    lo = v[1]; hi = v[n]
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function cell(list, n, scale, format,    m) {
    m = median(list, n)
    return sprintf(format " (" format "–" format ")", m / scale, lo / scale, hi / scale)
}
function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "–" }
function verdict(ok) { return ok ? "met" : "**missed**" }

{
    key = $1 SUBSEP $2
    if (!(key in n)) {
        n[key] = 0
        if (!($1 in clients)) {
            groups[++group_count] = $1
            clients[$1] = 0
        }
        order[$1, ++clients[$1]] = $2
    }
    n[key]++
    wall[key] = wall[key] " " $3
    cpu[key] = cpu[key] " " $4
    rss[key] = rss[key] " " $5
    if (NF >= 8) {
        peak_samples++
        peaks[key]++
        threads[key] = threads[key] " " $6
        fds[key] = fds[key] " " $7
        msecs[key] = msecs[key] " " $8
    }
}

END {
    print "| group | client | wall s | CPU s | peak RSS MiB | wall / curl | CPU / curl |"
    print "|---|---|---|---|---|---|---|"
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        curl = group SUBSEP "curl"
        # The rows of several at once have curl only under xargs.
        if (!(curl in n))
            curl = group SUBSEP "xargs -P " jobs " -n 1 curl -sO"
        if (curl in n) {
            curl_wall = median(wall[curl], n[curl])
            curl_cpu = median(cpu[curl], n[curl])
        } else {
            curl_wall = curl_cpu = 0
        }
        for (c = 1; c <= clients[group]; c++) {
            key = group SUBSEP order[group, c]
            w = median(wall[key], n[key]); p = median(cpu[key], n[key])
            m_wall[key] = w; m_cpu[key] = p; m_rss[key] = median(rss[key], n[key]) / 1024
            printf "| %s | %s | %s | %s | %s | %s | %s |\n", group, order[group, c],
                cell(wall[key], n[key], 1, "%.3f"), cell(cpu[key], n[key], 1, "%.2f"),
                cell(rss[key], n[key], 1024, "%.1f"), ratio(w, curl_wall), ratio(p, curl_cpu)
        }
    }

    if (peak_samples > 0) {
        print ""
        print "Calls in one slot, as seen from the process itself (the sampling thread left out):"
        print ""
        print "| group | client | peak threads | peak descriptors | calls' wall s |"
        print "|---|---|---|---|---|"
        for (g = 1; g <= group_count; g++) {
            group = groups[g]
            for (c = 1; c <= clients[group]; c++) {
                key = group SUBSEP order[group, c]
                if (!(key in peaks))
                    continue
                k = peaks[key]
                m_threads[key] = median(threads[key], k); m_fds[key] = median(fds[key], k)
                printf "| %s | %s | %s | %s | %s |\n", group, order[group, c],
                    cell(threads[key], k, 1, "%d"), cell(fds[key], k, 1, "%d"),
                    cell(msecs[key], k, 1000, "%.2f")
            }
        }
    }

    print ""
    print "| target | figure | |"
    print "|---|---|---|"
    http = "HTTP " big " MiB"
    https = "HTTPS " big " MiB"
    if ((http SUBSEP lib) in n) {
        r = m_wall[http, lib] / m_wall[http, "curl"]
        printf "| %s over HTTP: wall ≤ 1.0 × curl | %.2f × | %s |\n", lib, r, verdict(r <= 1.0)
        r = m_cpu[http, lib] / m_cpu[http, "curl"]
        printf "| %s over HTTP: CPU ≤ 1.5 × curl | %.2f × | %s |\n", lib, r, verdict(r <= 1.5)
    }
    for (k = 1; k <= 2; k++) {
        client = k == 1 ? https_lib : "benchhost file"
        if (k == 2 && client == https_lib)
            break
        if (!((https SUBSEP client) in n))
            continue
        r = m_wall[https, client] / m_wall[https, "curl"]
        printf "| %s over HTTPS: wall ≤ 0.9 × curl | %.2f × | %s |\n", client, r, verdict(r <= 0.9)
        r = m_cpu[https, client] / m_cpu[https, "curl"]
        printf "| %s over HTTPS: CPU ≤ 1.3 × curl | %.2f × | %s |\n", client, r, verdict(r <= 1.3)
    }
    if ("file RSS" in clients) {
        first = ""; top = 0; bottom = 1e9
        for (c = 1; c <= clients["file RSS"]; c++) {
            v = m_rss["file RSS", order["file RSS", c]]
            if (first == "") first = v
            if (v > top) top = v
            if (v < bottom) bottom = v
        }
        printf "| file download peak RSS ≤ 32 MiB | %.1f MiB at most | %s |\n", top,
            verdict(top <= 32)
        spread = top - first > first - bottom ? top - first : first - bottom
        printf "| ... flat within ±4 MiB of the smallest size's | %.1f–%.1f MiB (±%.1f) | %s |\n",
            bottom, top, spread, verdict(spread <= 4)
    }
    if ("hostile RSS" in clients) {
        for (c = 1; c <= clients["hostile RSS"]; c++) {
            client = order["hostile RSS", c]
            if (client !~ /^benchhost file/)
                continue
            v = m_rss["hostile RSS", client]
            printf "| %s: peak RSS ≤ 64 MiB | %.1f MiB | %s |\n", client, v, verdict(v <= 64)
        }
    }
    t = "text " text " MiB"
    if ((t SUBSEP "benchhost text") in n) {
        r = m_wall[t, "benchhost text"] / m_wall[t, "curl"]
        printf "| %d MiB text fetch: wall ≤ 3 × curl | %.2f × | %s |\n", text, r, verdict(r <= 3)
        v = m_rss[t, "benchhost text"]
        printf "| %d MiB text fetch: peak RSS ≤ 3 × body (%d MiB) | %.1f MiB (%.2f × body) | %s |\n",
            text, 3 * text, v, v / text, verdict(v <= 3 * text)
    }
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        if (group ~ / x [0-9]+ B$/ && ((group SUBSEP "benchhost many") in n)) {
            r = m_wall[group, "benchhost many"] / m_wall[group, "curl"]
            printf "| %s: wall ≤ 2.5 × curl | %.2f × | %s |\n", group, r, verdict(r <= 2.5)
        }
    }
    for (k = 1; k <= 2; k++) {
        group = (k == 1 ? "HTTP " : "HTTPS ") big " MiB"
        if (!((group SUBSEP "benchhost to") in n) || !((group SUBSEP "benchhost file") in n))
            continue
        r = m_wall[group, "benchhost to"] / m_wall[group, "benchhost file"]
        printf "| downloadTo, %s: wall ≤ 1.1 × downloadFile | %.2f × | %s |\n", group, r,
            verdict(r <= 1.1)
        v = m_rss[group, "benchhost to"]
        printf "| downloadTo, %s: peak RSS ≤ 32 MiB | %.1f MiB | %s |\n", group, v,
            verdict(v <= 32)
    }
    # The text limit is 128 MiB; this build's clients only, not a compared one's.
    for (c = 1; c <= clients["text limit"]; c++) {
        client = order["text limit", c]
        if (client !~ /^benchhost text/)
            continue
        v = m_rss["text limit", client]
        printf "| %s: peak RSS ≤ 3 × limit (384 MiB) | %.1f MiB | %s |\n", client, v,
            verdict(v <= 384)
    }
    for (c = 1; c <= clients["text error pages"]; c++) {
        client = order["text error pages", c]
        if (client !~ /^benchhost text/)
            continue
        v = m_rss["text error pages", client]
        if (client ~ / 401 /)
            printf "| %s: Qt holds the body whole (documented) | %.1f MiB | – |\n", client, v
        else
            printf "| %s: peak RSS ≤ 64 MiB | %.1f MiB | %s |\n", client, v, verdict(v <= 64)
    }
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        if (group !~ / in one slot$/)
            continue
        for (c = 1; c <= clients[group]; c++) {
            client = order[group, c]
            key = group SUBSEP client
            if (client !~ /^benchhost loop/ || !(key in m_threads))
                continue
            printf "| %s: at most 5 threads, 48 descriptors, 32 MiB | %d, %d, %.1f MiB | %s |\n",
                group, m_threads[key], m_fds[key], m_rss[key],
                verdict(m_threads[key] <= 5 && m_fds[key] <= 48 && m_rss[key] <= 32)
        }
    }
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        key = group SUBSEP "benchhost loop file, shared manager"
        if (group !~ / B files$/ || !(key in n))
            continue
        r = m_wall[key] / m_wall[group, "curl"]
        printf "| %s, shared manager: wall ≤ 1.5 × curl | %.2f × | %s |\n", group, r,
            verdict(r <= 1.5)
    }
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        key = group SUBSEP "netop-get -j " jobs " -i"
        if (group !~ / at once$/ || !(key in n))
            continue
        w = m_wall[key]
        best = 0
        for (c = 1; c <= clients[group]; c++) {
            client = order[group, c]
            if (client ~ /^netop-get/)
                continue
            v = m_wall[group, client]
            if (best == 0 || v < best) {
                best = v; fastest = client
            }
            if (group ~ / B, /)
                printf "| %s: netop-get faster than %s | %.3f s against %.3f s (%.2f ×) | %s |\n",
                    group, client, w, v, w / v, verdict(w < v)
        }
        if (group !~ / B, / && best > 0)
            printf "| %s: netop-get within 10 %% of the fastest (%s) | %.3f s against %.3f s (%.2f ×) | %s |\n",
                group, fastest, w, best, w / best, verdict(w <= 1.1 * best)
        printf "| %s: netop-get -j %d peak RSS ≤ 64 MiB | %.1f MiB | %s |\n", group, jobs,
            m_rss[key], verdict(m_rss[key] <= 64)
    }
}
