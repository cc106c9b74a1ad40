#!/usr/bin/perl
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Doxygen's input filter for the guides in docs/: the links between them, as
# a repository browser follows them (library.md#limits, #limits), become
# references to the pages and sections of the API reference. Each heading
# gets a label of its page and its GitHub-style anchor (library-limits), and
# each page one of its own name (library). A link to a file outside the
# guides becomes its text, since the reference holds no such page. A URL is
# kept from becoming a link (the guides' URLs are examples), and a pipe in a
# table cell's code from ending the cell. Code blocks pass unchanged.
use strict;
use warnings;

my $file = shift @ARGV or die "usage: NetworkOperationDocsFilter.pl FILE.md\n";
my ($page) = $file =~ m{([^/]+)\.md$} or die "not a Markdown file: $file\n";
open(my $in, '<:encoding(UTF-8)', $file) or die "$file: $!\n";
binmode(STDOUT, ':encoding(UTF-8)');

sub slug {
    my $text = lc shift;
    $text =~ s/[^\w\- ]//g;
    $text =~ s/ /-/g;
    return $text;
}

sub escape {
    my $text = shift;
    $text =~ s/&/&amp;/g;
    $text =~ s/</&lt;/g;
    $text =~ s/>/&gt;/g;
    return $text;
}

my $fenced = 0;
my $titled = 0;
while (my $line = <$in>) {
    if ($line =~ /^\s*```/) {
        $fenced = !$fenced;
        print $line;
        next;
    }
    if (!$fenced) {
        if ($line =~ /^(#+)\s+(.*?)\s*$/) {
            my ($level, $title) = ($1, $2);
            # The front page has Doxygen's own label.
            my $title_line = length($level) == 1 && !$titled++;
            if (!$title_line || $page ne 'mainpage') {
                my $label = $title_line ? $page : "$page-" . slug($title);
                $line = "$level $title {#$label}\n";
            }
        }
        $line =~ s{\]\(#([\w\-]+)\)}{](\@ref $page-$1)}g;
        $line =~ s{\]\(([\w\-]+)\.md#([\w\-]+)\)}{](\@ref $1-$2)}g;
        $line =~ s{\]\(([\w\-]+)\.md\)}{](\@ref $1)}g;
        $line =~ s{\[([^\]]*)\]\([^)\@#]*\.md\)}{$1}g;
        $line =~ s{(?<![%\w])((?:https?|ftp|file)://)}{%$1}g;
        if ($line =~ /^\|/) {
            $line =~ s{`([^`]*\\\|[^`]*)`}{'<tt>' . escape($1) . '</tt>'}ge;
        }
    }
    print $line;
}
