// How a facade uses its user's database.
#pragma once

namespace ymnetflowaction {

// As the add-in's own (it clears an oversized store, and its first open
// discards an unreadable file, stamps and synchronises: the open sequence of
// sqlite/sqlite3_open.h), or as a reader, which writes nothing anywhere,
// ever: no folder is made, nothing is cleared or discarded, and a file it
// cannot read as it is stays as it was, with the reason at hand
// (NetworkActionDB::whyUnreadable).
enum class DatabaseAccess { AddIn, ReadOnly };

}  // namespace ymnetflowaction
