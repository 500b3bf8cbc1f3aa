#!/usr/bin/env bash
# Runs the inventory example against the test server, loading the backend by
# its bare file name and reading the password from a file as docs/guide.md shows,
# and checks what it reports and which statements it prepared.
set -euo pipefail
inventory=$1
env_file=$2
# The password in a file only this user can read, as docs/guide.md advises.
. "$(dirname "$0")/example-env.sh" "$env_file"
out=$(DORVAN_LOG_LEVEL=info "$inventory" DriverLibrary=libkelmor.so "Host=$DORVAN_TEST_HOST" \
  "Database=$DORVAN_TEST_DATABASE" "UserName=$DORVAN_TEST_USER" "PasswordFile=$password_file" \
  "ConnStr=PORT=$DORVAN_TEST_PORT" AutoCommit=on 2>&1)
echo "$out"
grep -qF -- "$DORVAN_TEST_PASSWORD" <<<"$out" && { echo "the output shows the password"; exit 1; }
# The inventory commits what it means to keep: its session ends with no changes it did not commit.
grep -qF '[ASSession]' <<<"$out" && { echo "the session ended with changes it did not commit"; exit 1; }
expected="Added 4 items.
bolt is in the inventory already.
Raised 1 price.
  nut: 1000 in stock, worth 100.00
  bolt: 150 in stock, worth 37.50
  gear: 3 in stock, worth 41.25
  washer: 0 in stock, worth 0.00
Deleted 1 item that never moved."
reported=$(grep -v ' RDBMS \[[0-9]*\] ' <<<"$out" || true)
[ "$reported" = "$expected" ] || { echo "expected:"; echo "$expected"; exit 1; }
# Each text runs from one prepared statement: the item INSERT five times (the
# duplicate among them) and the movement INSERT five times, each prepared once.
for sql in 'INSERT INTO inv_item (name, price) VALUES (?, ?)' \
  'INSERT INTO inv_movement SELECT id, ?, ? FROM inv_item WHERE name = ?'; do
  prepared=$(grep -F 'Prepare [' <<<"$out" | grep -cF "]: $sql" || true)
  [ "$prepared" = 1 ] || { echo "prepared $prepared times, not once: $sql"; exit 1; }
done
