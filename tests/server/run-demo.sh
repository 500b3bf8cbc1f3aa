#!/usr/bin/env bash
# Runs the demo program against a test server, loading the backend by its
# bare file name, and checks what it reports.
#   run-demo.sh DEMO ENV_FILE [LIBRARY SERVER_NAME]   (default: libkelmor.so MySQL)
set -euo pipefail
demo=$1
env_file=$2
library=${3:-libkelmor.so}
server_name=${4:-MySQL}
# As the demo script does: the password in a file only this user can read.
. "$(dirname "$0")/example-env.sh" "$env_file"
out=$(DORVAN_LOG_LEVEL=info "$demo" "DriverLibrary=$library" "Host=$DORVAN_TEST_HOST" "Database=$DORVAN_TEST_DATABASE" \
  "UserName=$DORVAN_TEST_USER" "PasswordFile=$password_file" "ConnStr=PORT=$DORVAN_TEST_PORT" 2>&1)
echo "$out"
grep -qF -- "$DORVAN_TEST_PASSWORD" <<<"$out" && { echo "the output shows the password"; exit 1; }
# The demo commits what it means to keep: no session of it ends with changes it did not commit.
grep -qF '[ASSession]' <<<"$out" && { echo "a session ended with changes it did not commit"; exit 1; }
for expected in "Loaded the backend for $server_name from $library." "Inserted 4 rows with one prepared statement." \
  "Discovered demo_person: 3 columns, key id." "Rows with id >= 2:" "  2  Grace  born 1938-04-24 22:13" \
  "  3  Zoë  born 1970-01-01 23:59" "  4  Anonymous  born unknown" "Note 1 for person 1: wrote the first program" \
  "Note 3 for person 2: wrote a compiler" "Updated 2 notes of person 2." "Deleted 2 notes with id < 3." \
  "  note 3  WROTE A COMPILER" "Inside a transaction, after DELETE: 0 rows." "After ROLLBACK: 4 rows." \
  "Read person 2 through the cache: Grace" "Cached rows: 1; person 2 is now Grace Hopper (committed Grace Hopper)."; do
  grep -qxF -- "$expected" <<<"$out" || { echo "missing line: $expected"; exit 1; }
done
# The cache's lookup is a locking read, announced at level 30.
grep -q 'RDBMS \[30\] Exclusively locking a row (id=2) in table demo_person$' <<<"$out" ||
  { echo "missing: the cache's locking line"; exit 1; }
grep -q 'Prepare \[.*\]: SELECT .* FOR UPDATE' <<<"$out" || { echo "missing: the cache's SELECT ... FOR UPDATE"; exit 1; }
