# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Turns bench/run.sh's samples (group, client, wall s, CPU s, peak RSS KiB, and
# for the calls in one slot peak threads, peak descriptors and the calls' ms;
# one line per run, tab-separated) into Markdown: medians with min-max, ratios
# to the best peer of the same group (curl, wget, wget2 or aria2c, the fastest
# by median wall), and the targets. Written for mawk (no asort).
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
function is_peer(client) { return client ~ /^(curl|wget|wget2|aria2c)( |,|$)/ }
# The medians of a client, or 0 when the group has no such client.
function wall_of(group, client) { return (group SUBSEP client) in m_wall ? m_wall[group, client] : 0 }
function cpu_of(group, client) { return (group SUBSEP client) in m_cpu ? m_cpu[group, client] : 0 }
# One target line: a client's median against a bound times another's.
function against(group, client, other, bound, what,    a, b) {
    a = what == "CPU" ? cpu_of(group, client) : wall_of(group, client)
    b = what == "CPU" ? cpu_of(group, other) : wall_of(group, other)
    if (a == 0 || b == 0)
        return
    printf "| %s, %s: %s ≤ %.2f × %s | %.3f against %.3f s (%.2f ×) | %s |\n", group, client,
        tolower(what), bound, other, a, b, a / b, verdict(a <= bound * b)
}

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
    print "| group | client | wall s | CPU s | peak RSS MiB | wall / best peer | CPU / best peer |"
    print "|---|---|---|---|---|---|---|"
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        best_wall = best_cpu = 0
        for (c = 1; c <= clients[group]; c++) {
            key = group SUBSEP order[group, c]
            w = median(wall[key], n[key]); p = median(cpu[key], n[key])
            m_wall[key] = w; m_cpu[key] = p; m_rss[key] = median(rss[key], n[key]) / 1024
            if (is_peer(order[group, c]) && (best_wall == 0 || w < best_wall)) {
                best_wall = w; best_cpu = p; best[group] = order[group, c]
            }
        }
        for (c = 1; c <= clients[group]; c++) {
            client = order[group, c]
            key = group SUBSEP client
            printf "| %s | %s%s | %s | %s | %s | %s | %s |\n", group, client,
                client == best[group] ? " (best peer)" : "",
                cell(wall[key], n[key], 1, "%.3f"), cell(cpu[key], n[key], 1, "%.2f"),
                cell(rss[key], n[key], 1024, "%.1f"), ratio(m_wall[key], best_wall),
                ratio(m_cpu[key], best_cpu)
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
    # Many files at once, HTTP/2, the far server, start-up, a thousand tasks.
    curl_par = "curl --parallel --parallel-max " jobs
    wget2_par = "wget2 --max-threads=" jobs
    netop_par = "netop-get -j " jobs
    lib_par = "library: " jobs " tasks, one manager"
    for (g = 1; g <= group_count; g++) {
        group = groups[g]
        if (group ~ /^[0-9]+ x 1024 B, HTTPS?, /) {
            against(group, netop_par, curl_par, 1.5, "wall")
            against(group, netop_par ", no sync", curl_par, 1.0, "wall")
            against(group, netop_par ", no sync", wget2_par, 1.0, "wall")
        }
        if (group ~ /^[0-9]+ x 4 MiB, HTTPS, /)
            against(group, netop_par, curl_par, 0.8, "wall")
        if (group ~ /x 1024 B, HTTP\/2 over TLS$/)
            against(group, lib_par, curl_par, 1.0, "wall")
        if (group ~ / ms per request$/) {
            against(group, netop_par, wget2_par, 1.0, "wall")
            against(group, lib_par, wget2_par, 1.0, "wall")
            against(group, "library: all at once, HTTP/2", wget2_par, 1.0, "wall")
        }
        if (group ~ /^HTTPS [0-9]+ MiB$/) {
            for (k = 1; k <= 2; k++) {
                client = k == 1 ? "benchhost file" : "netop-get, no sync"
                against(group, client, "wget2", 0.95, "wall")
                against(group, client, "wget2", 1.3, "CPU")
            }
        }
        if (group ~ /^HTTP [0-9]+ MiB$/ && best[group] != "") {
            against(group, "benchhost file", best[group], 0.75, "wall")
            against(group, "netop-get", best[group], 0.75, "wall")
        }
        if (group ~ /^start-up, .* over HTTP$/)
            against(group, "netop-get", "curl", 2, "wall")
        if (group ~ /^start-up, .* over HTTPS$/ && wall_of(group, "netop-get") > 0) {
            w = wall_of(group, "netop-get"); v = wall_of(group, "curl")
            printf "| %s: netop-get ≤ curl + 20 ms | %.3f against %.3f s (+%.0f ms) | %s |\n",
                group, w, v, 1000 * (w - v), verdict(w <= v + 0.020)
        }
        if (group ~ / at once$/ || group ~ /, HTTPS?, / || group ~ /HTTP\/2/) {
            key = group SUBSEP netop_par
            if (key in m_rss)
                printf "| %s, %s: peak RSS ≤ 64 MiB | %.1f MiB | %s |\n", group, netop_par,
                    m_rss[key], verdict(m_rss[key] <= 64)
        }
        if (group ~ / tasks at once$/) {
            for (c = 1; c <= clients[group]; c++) {
                key = group SUBSEP order[group, c]
                ok = (key in peaks) ? peaks[key] : 0
                t = (key in m_threads) ? m_fds[key] : -1
                printf "| %s, %s: all succeed, peak RSS ≤ 64 MiB, descriptors ≤ 64 | %d of %d runs succeeded; %.1f MiB; %s descriptors | %s |\n",
                    group, order[group, c], ok, n[key], m_rss[key], t < 0 ? "–" : t,
                    verdict(ok == n[key] && m_rss[key] <= 64 && t >= 0 && t <= 64)
            }
        }
    }
}
