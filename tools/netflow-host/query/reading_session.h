// A query session for the readers of this program (report, serve, dump):
// the add-in's own facade, with the operations and results the product's
// interface gets from openQuerySession, built here from the add-in's
// libraries in its read-only mode. The module's export keeps the add-in's
// rules for the product (an unreadable file is discarded there); a reader
// never writes, and says why it cannot read a file instead.
//
// A reader never loads the add-in module beside it: two copies of the
// database engine in one process do not see each other's file locks (see
// query/dump_table.h).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "failure.h"

#include "ym/refptr.h"
#include "ymnetflowaction/appnetflowaction.h"

namespace netflowhost {

// A read-only facade over the database of `userId` at `file`, with one
// reference of ours. The file is opened at once; RunError naming `command`,
// the file and the reason (wrong key or seed, newer version, damaged, too
// large, ...) when it cannot be read as it is.
Ym::RefPtr<ymnetflowaction::AppNetflowAction> openReadingSession(const std::string& userId,
                                                                const std::filesystem::path& file,
                                                                const std::string& command);

// What `read` gives. A database failure on the way (a damaged page deeper in
// the file, a file gone since) becomes RunError naming `command`, the file
// and the engine's message.
template <class Read>
auto readOrFail(const std::string& command, const std::filesystem::path& file, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::system_error& e) {
    throw RunError(command + ": " + file.u8string() + ": it cannot be read: " + e.what());
  }
}

}  // namespace netflowhost
