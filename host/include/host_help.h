// The help-file browser: an interactive walk through a hierarchical help text.
//
// Help file: the first line is never a topic; a line that begins with a
// decimal number starts a topic of that level (1 for the top) followed by its
// name; lines beginning with '!' or '#' are comments; a line beginning with a
// form feed is a page break; every other line is text of the topic above it.
#ifndef TW_HOST_HELP_H
#define TW_HOST_HELP_H

// Shows prompt and fills buffer (size bytes, terminated) with the user's
// line.  Answers buffer, or null at the end of input (taken as an empty line).
typedef char *(*HostHelpPromptFn)(const char *prompt, char *buffer, int size);
// Receives each piece of output as plain text.
typedef void (*HostHelpPrintFn)(const char *text);

// Runs the dialogue over dirOrPath (or dirOrPath followed directly by
// fileName when fileName is given), starting as if the user had typed
// topicWords.  Answers 1 after the dialogue, or 0 when the file cannot be
// opened (reported through print; errno is the open's).
int HostHelp(const char *dirOrPath, const char *topicWords, HostHelpPromptFn prompt,
             HostHelpPrintFn print, const char *fileName);

#endif
