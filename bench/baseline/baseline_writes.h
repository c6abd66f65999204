// The add-in's batch writes done by hand: the same rows into the same
// tables, one prepared statement per kind, one transaction per call.
#pragma once

#include <string>
#include <vector>

#include "baseline/keyed_connection.h"
#include "storage/models.h"

namespace ymbench::baseline {

void insertNetflows(KeyedConnection& db, const std::vector<ymnetflowaction::NetflowActionModel>& rows);
// A row with the same key columns gets the new timestamp; otherwise the row
// is inserted.
void upsertAppPorts(KeyedConnection& db, const std::vector<ymnetflowaction::AppPortModel>& rows);
void upsertDomainZones(KeyedConnection& db, const std::vector<ymnetflowaction::DomainZoneModel>& rows);

// One plain keyed open of an existing database and its first read; closes
// again. Returns the rows of the table read (to keep the read honest).
int64_t openAndFirstRead(const std::string& path, const std::string& key);

// One plain keyed open of an existing database, then the detail rows of one
// application in [start, end) read whole, as getNetflows reads them; closes
// again.
std::vector<ymnetflowaction::NetflowActionModel> openAndReadNetflows(const std::string& path, const std::string& key,
                                                                     const std::string& appId, uint64_t start,
                                                                     uint64_t end);

}  // namespace ymbench::baseline
