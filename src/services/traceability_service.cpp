#include "services/traceability_service.h"

#include <unordered_map>

#include "repositories/traceability_repository.h"

namespace mirelva::services::traceability_service {
namespace {
namespace repo = repositories::traceability_repository;
}  // namespace

// One read transaction for the whole trace: the walk reads the links of each lot it reaches, and
// outside a transaction each of those reads would take and drop the file's read lock on its own;
// the walk, the details and the sale lines also come from the same state of the file.
Result<std::vector<models::TracedLot>> trace_backward(db::Pool& pool, int64_t lot_id) {
  auto tx = TRY_DB(pool.begin());
  return repo::get_traced_lots(tx.conn(), lot_id, repo::Direction::Backward);
}

Result<std::vector<models::TracedLot>> trace_forward(db::Pool& pool, int64_t lot_id) {
  auto tx = TRY_DB(pool.begin());
  auto& c = tx.conn();
  auto lots = TRY(repo::get_traced_lots(c, lot_id, repo::Direction::Forward));
  std::vector<int64_t> ids;
  ids.reserve(lots.size());
  std::unordered_map<int64_t, size_t> place;
  place.reserve(lots.size());
  for (size_t i = 0; i < lots.size(); ++i) {
    ids.push_back(lots[i].lot_id);
    place.emplace(lots[i].lot_id, i);
  }
  for (auto& [lot, sale] : TRY(repo::get_lots_sales(c, ids)))
    if (auto it = place.find(lot); it != place.end()) lots[it->second].sales.push_back(std::move(sale));
  return lots;
}

Result<std::vector<models::TraceableSupplier>> get_traceable_suppliers(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_traceable_suppliers(*c);
}

Result<std::vector<models::TraceableLot>> get_supplier_lots(db::Pool& pool, int64_t supplier_id) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_supplier_lots(*c, supplier_id);
}

Result<std::vector<models::TraceableLot>> get_internal_lots(db::Pool& pool) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_internal_lots(*c);
}

// Before the first row: no number sorts before "" and no id before the smallest.
Result<std::vector<models::TraceableLot>> get_supplier_lots_page(db::Pool& pool, int64_t supplier_id,
                                                                 const models::TraceableLot* after, int64_t limit) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_supplier_lots_after(*c, supplier_id, after ? after->lot_number : std::string(),
                                       after ? after->lot_id : INT64_MIN, limit);
}

Result<std::vector<models::TraceableLot>> get_internal_lots_page(db::Pool& pool, const models::TraceableLot* after,
                                                                 int64_t limit) {
  auto c = TRY_DB(pool.acquire());
  return repo::get_internal_lots_after(*c, after ? after->lot_number : std::string(),
                                       after ? after->lot_id : INT64_MIN, limit);
}

}  // namespace mirelva::services::traceability_service
