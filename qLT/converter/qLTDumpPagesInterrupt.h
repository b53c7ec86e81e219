// qLTDumpPagesInterrupt.h: interrupts during a write, and the temporary file they remove.
//
//   installInterruptHandlers   SIGINT, SIGTERM and SIGHUP remove the temporary file, then end qvt
//   createTemporaryFile        a new file beside the one a write replaces, registered for removal
//   forgetTemporaryFile        the registered file was renamed into place or removed
//
// Method: one temporary file at a time is registered in a fixed buffer, and
// one atomic word holds the write's phase (idle, creating, armed, removing)
// and a signal that arrived while the file was being created. The handler
// does only what is safe in a signal handler: in the armed phase it takes the
// word to "removing", unlinks the registered path and ends the process by the
// signal's default action (so the status is the usual one for that signal);
// while the file is being created it leaves the signal pending in the word,
// and createTemporaryFile removes the file and ends the process itself. A
// signal outside a write ends qvt by the default action at once, as without a
// handler.
#pragma once

#include <string>

// Installs the handler for SIGINT, SIGTERM and SIGHUP. A signal that the
// process inherited as ignored (nohup) stays ignored.
void installInterruptHandlers();

// Creates and opens (read and write, mode 0600, close-on-exec) a new file
// from templ, whose last suffixLength bytes follow six 'X' that are replaced
// to make the name unique (as mkstemps does). On success returns the
// descriptor and templ holds the file's name; else -1 with errno set.
// Notes:
//  1. From here until forgetTemporaryFile, SIGINT, SIGTERM or SIGHUP remove
//     the file before they end qvt.
//  2. One temporary file at a time: while one is registered another call fails
//     with EBUSY. A template longer than PATH_MAX fails with ENAMETOOLONG.
int createTemporaryFile(std::string& templ, int suffixLength);

// Forgets the registered file, after it was renamed over the file it
// replaces or removed. An interrupt then ends qvt without removing anything.
void forgetTemporaryFile();
