# SPDX-FileCopyrightText: 2027 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# The report of bench/targets.sh: reads its samples (row, group, client, wall
# s, CPU s, peak RSS KiB), and the files named by -v counts= (row, group,
# client, files, system calls, file-system calls, context switches,
# migrations) and -v notes= (row, text). One table per group, medians with
# min–max, ratios to the best peer (curl, wget2, aria2c) of the group.

function median(list, n,    v, i, j, t) {
    split(list, v, " ")
    for (i = 2; i <= n; i++)
        for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    lo = v[1]; hi = v[n]
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
}
function peer(client) { return client ~ /^(curl|wget|wget2|aria2c)( |$)/ }
function ratio(a, b) { return b > 0 ? sprintf("%.2f×", a / b) : "–" }
{
    key = $2 SUBSEP $3
    if (!($2 in groupSeen)) { groupSeen[$2] = 1; groups[++groupCount] = $2; groupRow[$2] = $1 }
    if (!(key in n)) { clients[$2, ++clientCount[$2]] = $3 }
    n[key]++
    wall[key] = wall[key] " " $4
    if ($5 != "") cpu[key] = cpu[key] " " $5
    if ($6 != "") rss[key] = rss[key] " " $6
}
END {
    while ((getline line < counts) > 0) {
        split(line, f, "\t")
        countKey = f[2] SUBSEP f[3]
        if (!(f[2] in counted)) { counted[f[2]] = 0 }
        countLine[f[2], ++counted[f[2]]] = f[3] SUBSEP f[4] SUBSEP f[5] SUBSEP f[6] SUBSEP f[7] SUBSEP f[8]
    }
    while ((getline line < notes) > 0) {
        split(line, f, "\t")
        noteText[f[1]] = noteText[f[1]] "- " f[2] "\n"
    }
    lastRow = ""
    for (g = 1; g <= groupCount; g++) {
        group = groups[g]
        if (groupRow[group] != lastRow && lastRow != "" && noteText[lastRow] != "")
            printf "\n%s", noteText[lastRow]
        lastRow = groupRow[group]
        rowSeen[lastRow] = 1
        bestWall = 0; bestCpu = 0; bestRss = 0; bestName = ""
        for (c = 1; c <= clientCount[group]; c++) {
            name = clients[group, c]; key = group SUBSEP name
            mw[key] = median(wall[key], n[key])
            mc[key] = cpu[key] == "" ? -1 : median(cpu[key], split(cpu[key], tmp, " "))
            mr[key] = rss[key] == "" ? -1 : median(rss[key], split(rss[key], tmp, " "))
            if (peer(name) && (bestName == "" || mw[key] < bestWall)) {
                bestWall = mw[key]; bestCpu = mc[key]; bestRss = mr[key]; bestName = name
            }
        }
        printf "\n#### %s\n\n", group
        if (bestName != "")
            printf "Best peer: %s.\n\n", bestName
        printf "| client | wall s | ratio | per file ms | CPU s | CPU ratio | peak RSS MiB | RSS ratio |\n"
        printf "|---|---|---|---|---|---|---|---|\n"
        files = 0
        if (match(group, /^[0-9,]+/)) { files = substr(group, 1, RLENGTH); gsub(/,/, "", files) }
        for (c = 1; c <= clientCount[group]; c++) {
            name = clients[group, c]; key = group SUBSEP name
            m = median(wall[key], n[key])
            wallCell = sprintf("%.3f (%.3f–%.3f)", m, lo, hi)
            cpuCell = "–"; rssCell = "–"
            if (mc[key] >= 0) { mc[key] = median(cpu[key], split(cpu[key], tmp, " ")); cpuCell = sprintf("%.2f (%.2f–%.2f)", mc[key], lo, hi) }
            if (mr[key] >= 0) { mr[key] = median(rss[key], split(rss[key], tmp, " ")); rssCell = sprintf("%.0f (%.0f–%.0f)", mr[key] / 1024, lo / 1024, hi / 1024) }
            wallRatio = (bestName == "") ? "–" : ratio(mw[key], bestWall)
            perFile = (files + 0 > 0) ? sprintf("%.3f", 1000 * mw[key] / files) : "–"
            cpuRatio = (bestName == "" || mc[key] < 0) ? "–" : ratio(mc[key], bestCpu)
            rssRatio = (bestName == "" || mr[key] < 0) ? "–" : ratio(mr[key], bestRss)
            printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", name, wallCell, wallRatio,
                perFile, cpuCell, cpuRatio, rssCell, rssRatio
        }
        if (counted[group] > 0) {
            printf "\nPer file, one run each (strace -c -f; perf stat):\n\n"
            printf "| client | system calls | of them on files | context switches | CPU migrations |\n"
            printf "|---|---|---|---|---|\n"
            for (c = 1; c <= counted[group]; c++) {
                split(countLine[group, c], f, SUBSEP)
                switchCell = (f[5] == "") ? "–" : sprintf("%.2f", f[5] / f[2])
                migrationCell = (f[6] == "") ? "–" : sprintf("%.2f", f[6] / f[2])
                printf "| %s | %.1f | %.1f | %s | %s |\n", f[1], f[3] / f[2], f[4] / f[2],
                    switchCell, migrationCell
            }
        }
    }
    if (lastRow != "" && noteText[lastRow] != "")
        printf "\n%s", noteText[lastRow]
    # Rows that are notes alone.
    for (row in noteText)
        if (!(row in rowSeen))
            printf "\n#### %s\n\n%s", row, noteText[row]
}
