#!/usr/bin/env bash
# get_companies and get_foods through the dispatcher beside the same SELECT run by `sqlite3 -json`
# on a copy of the same database (10,000 rows each). Run from the repository root after a build.
set -euo pipefail
BUILD="${MIRELVA_BUILD_DIR:-build}"
DB="$(mktemp -d)/registries.db"
MIRELVA_BENCH_DB="$DB" "$BUILD/mirelva_bench" --benchmark_filter='BM_Get(Companies|Foods)_10k' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
source "$(dirname "${BASH_SOURCE[0]}")/shell_common.sh"  # shell_ms
echo "sqlite3 -json get_companies: $(shell_ms "SELECT id, company_type, legal_name, vat_number, tax_code, address, postal_code, city, province, country, phone, email, pec, notes, created_by, created_at, updated_at FROM companies ORDER BY legal_name")"
rm -rf "$(dirname "$DB")"
