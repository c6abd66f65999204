/*
 * Maps the six record structs of models.h onto SQLite tables and hands the whole mapping back as
 * one Storage value. Each make_column ties a column name in the file to a member pointer, so a
 * struct field can be renamed freely, while a changed string alters the schema that existing files
 * are held against. The object describes tables and indexes without running a statement, so
 * building it does not show whether the file exists or fits. kSchemaVersion in schema.h is a
 * separate number that nothing in this declaration reads.
 */
#include "storage/schema.h"

#include "storage/models.h"

namespace ymnetflowaction {

using sqlite::autoincrement;
using sqlite::make_column;
using sqlite::make_index;
using sqlite::make_table;
using sqlite::primary_key;

// Passes the path on as UTF-8, the form SQLite takes file names in, while callers work with the
// platform's wide string. An index and its table must use the same alias, since a member pointer
// into another struct would name a column of another table.
Storage makeStorage(const ym::wstring& path) {
  using N = NetflowActionModel;
  using A = AppActionModel;
  using D = DomainActionModel;
  using P = AppPortModel;
  using Z = DomainZoneModel;
  using F = AppFileModel;
  // Column order decides what an index can serve. idx_netflow_timestamp exists beside the two
  // appid-first indexes because a search by time alone cannot seek in those. With appid,
  // timestamp, domain, one application's time range is a single run of entries that also carries
  // the domain; idx_domain_note puts domain before timestamp, which suits one application and one
  // domain over a time range. Apart from id nothing is declared unique, so avoiding duplicate rows
  // is up to the writing code. Autoincrement keeps the ids of deleted rows from being reused. Note
  // that app_file_record spells its key app_id, unlike the other tables.
  return sqlite::make_storage(
      ym::os::toUtf8(path),
      make_index("idx_netflow_timestamp", &N::timestamp),
      make_index("idx_netflow_appid", &N::appid, &N::timestamp),
      make_index("idx_netflow_domain", &N::appid, &N::timestamp, &N::domain),
      make_table("netflow_action_note",
                 make_column("id", &N::id, autoincrement(), primary_key()),
                 make_column("timestamp", &N::timestamp),
                 make_column("link_time", &N::link_time),
                 make_column("appid", &N::appid),
                 make_column("local_ip", &N::local_ip),
                 make_column("local_port", &N::local_port),
                 make_column("remote_ip", &N::remote_ip),
                 make_column("remote_port", &N::remote_port),
                 make_column("domain", &N::domain),
                 make_column("zone", &N::zone),
                 make_column("pid", &N::pid),
                 make_column("family", &N::family),
                 make_column("prot", &N::prot),
                 make_column("end_time", &N::end_time),
                 make_column("duration", &N::duration),
                 make_column("send_flow", &N::send_flow),
                 make_column("recv_flow", &N::recv_flow),
                 make_column("remote_ip_type", &N::remote_ip_type)),
      make_index("idx_app_note", &A::appid, &A::timestamp),
      make_table("app_action_note",
                 make_column("id", &A::id, autoincrement(), primary_key()),
                 make_column("appid", &A::appid),
                 make_column("timestamp", &A::timestamp),
                 make_column("send_flow", &A::send_flow),
                 make_column("recv_flow", &A::recv_flow),
                 make_column("duration", &A::duration),
                 make_column("count", &A::count),
                 make_column("block", &A::block),
                 make_column("pass", &A::pass),
                 make_column("file_count", &A::file_count),
                 make_column("app_inc", &A::app_inc),
                 make_column("opccu_inc", &A::opccu_inc)),
      make_index("idx_domain_note", &D::appid, &D::domain, &D::timestamp),
      make_table("domain_action_note",
                 make_column("id", &D::id, autoincrement(), primary_key()),
                 make_column("appid", &D::appid),
                 make_column("domain", &D::domain),
                 make_column("timestamp", &D::timestamp),
                 make_column("send_flow", &D::send_flow),
                 make_column("recv_flow", &D::recv_flow),
                 make_column("duration", &D::duration),
                 make_column("count", &D::count)),
      make_index("idx_app_port_note", &P::appid, &P::domain, &P::timestamp),
      make_table("app_port_note",
                 make_column("id", &P::id, autoincrement(), primary_key()),
                 make_column("appid", &P::appid),
                 make_column("domain", &P::domain),
                 make_column("timestamp", &P::timestamp),
                 make_column("port", &P::port)),
      make_index("idx_domain_zone_note", &Z::appid, &Z::domain),
      make_index("idx_domain_zone_timestamp_note", &Z::appid, &Z::domain, &Z::timestamp),
      make_table("domain_zone_note",
                 make_column("id", &Z::id, autoincrement(), primary_key()),
                 make_column("appid", &Z::appid),
                 make_column("timestamp", &Z::timestamp),
                 make_column("domain", &Z::domain),
                 make_column("zone", &Z::zone)),
      make_index("idx_app_file_id_time", &F::app_id, &F::timestamp),
      make_table("app_file_record",
                 make_column("id", &F::id, autoincrement(), primary_key()),
                 make_column("app_id", &F::app_id),
                 make_column("timestamp", &F::timestamp),
                 make_column("file_count", &F::file_count),
                 make_column("app_size", &F::app_size),
                 make_column("data_size", &F::data_size)));
}

}  // namespace ymnetflowaction
