// The user's database: six tables and nine indexes over the record types of
// models.h, declared in the order the schema is kept in step with (each
// table after its own indexes; synchronisation makes the table first).
#pragma once

#include "sqlite/storage.h"
#include "ym/platform/text.h"

namespace ymnetflowaction {

// The schema version stamped in (and expected from) user_version.
inline constexpr int kSchemaVersion = 2;

using Storage = sqlite::storage;

// Declares the schema for the file at `path`; opens nothing.
Storage makeStorage(const ym::wstring& path);

}  // namespace ymnetflowaction
