// Thin RAII layer over SQLite: a FIFO pool of connections, a per-connection cache of prepared
// statements, typed binding and row reading, and transactions. Nothing here throws; every
// failure is a DbError value. Each part has its own header; this one brings them all.
#pragma once

#include "db/connection.h"
#include "db/lending.h"
#include "db/pool.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "db/write_watch.h"
