// A connection lent by its holder to the units of work it runs, as savepoints of its transaction.
#pragma once

namespace mirelva::db {

class Pool;
class Connection;

// While it lives, the calling thread's acquire() on `pool` gives `conn` itself, which the caller
// holds in a transaction of its own; the transactions begun on it meanwhile (begin(),
// begin_immediate()) are savepoints inside that transaction, so that several units of work share
// one commit while each may still be undone alone. Scopes do not nest. Meanwhile no commit is
// made on `conn`: a stray COMMIT, or a write run outside any transaction once an error has ended
// the lender's, is rolled back instead, so the lender never finds part of its work stored.
class LentConnection {
 public:
  LentConnection(const Pool& pool, Connection& conn);
  ~LentConnection();
  LentConnection(const LentConnection&) = delete;
  LentConnection& operator=(const LentConnection&) = delete;

 private:
  Connection& conn_;
};

}  // namespace mirelva::db
