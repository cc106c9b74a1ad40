// SPDX-FileCopyrightText: 2026 The NetworkOperation developers
// SPDX-License-Identifier: MIT

#ifndef NETOPGET_OPTIONTABLE_H
#define NETOPGET_OPTIONTABLE_H

#include <QString>

#include <cstddef>

struct Options;

// Every option of the tool, once: what it means, the parser, --help, the
// blanking of secrets in the process's arguments and the bash completion are
// all made from it, so that none of them can know an option the others do
// not, and adding an option is adding its row.
namespace OptionTable {

// What of an option's value no other user may see in ps.
enum class Secret {
    None,
    AfterColon, // everything after the first colon: USER:PASSWORD, 'Name: value'
    Whole, // all of it: a passphrase
};

// What the completion offers for an option's value.
enum class Completion {
    Nothing, // a free value
    File,
    Directory,
    Words, // one of words; a word that ends in '=' is completed without a space
};

// Reads one occurrence of an option into its field of options: value is
// what the command line gave it (empty for an option that takes none).
// Returns why the value is refused, without the tool's name, or an empty text.
using Apply = QString (*)(Options &options, const QString &value);

struct Option
{
    char shortName; // '\0' for none
    const char *longName;
    const char *valueName; // nullptr for an option that takes no value
    Secret secret;
    Completion completion;
    const char *words; // for Completion::Words, separated by blanks
    const char *help; // UTF-8, one paragraph
    Apply apply;
};

const Option *begin();
const Option *end();

// The option of that long name (without "--"), or null.
const Option *findLong(const char *name, std::size_t length);
// The option of that short name, or null.
const Option *findShort(char name);

// The options part of --help: one entry per option, the names in a column,
// the help wrapped to 80 columns.
QString optionsHelp();

// The bash completion of the tool called command, as installed for it.
QString bashCompletion(const QString &command);

} // namespace OptionTable

// Overwrites with blanks, in the process's own argument strings, what the
// table marks as secret in the value of an option (in every form the parser
// reads: -uVALUE, -u VALUE, a cluster such as -qu VALUE, --user=VALUE,
// --user VALUE), and the password of every argument that is a URL with
// user:password@, so that ps and /proc/PID/cmdline no longer show them.
// Nothing after "--" is an option. Uses no Qt, so that it can run first thing
// in main().
void blankSecrets(int argc, char **argv);

#endif // NETOPGET_OPTIONTABLE_H
