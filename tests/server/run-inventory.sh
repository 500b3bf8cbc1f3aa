#!/usr/bin/env bash
# Runs the inventory example against the test server, loading the backend by
# its bare file name, and checks what it reports.
set -euo pipefail
inventory=$1
env_file=$2
set -a
. "$env_file"
set +a
out=$("$inventory" DriverLibrary=libkelmor.so "Host=$DORVAN_TEST_HOST" "Database=$DORVAN_TEST_DATABASE" \
  "UserName=$DORVAN_TEST_USER" "Password=$DORVAN_TEST_PASSWORD" "ConnStr=PORT=$DORVAN_TEST_PORT" AutoCommit=on 2>&1)
echo "$out"
expected="Added 4 items.
bolt is in the inventory already.
Raised 1 price.
  nut: 1000 in stock, worth 100.00
  bolt: 150 in stock, worth 37.50
  gear: 3 in stock, worth 41.25
  washer: 0 in stock, worth 0.00
Deleted 1 item that never moved."
[ "$out" = "$expected" ] || { echo "expected:"; echo "$expected"; exit 1; }
