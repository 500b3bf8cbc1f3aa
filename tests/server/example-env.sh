# Sourced by the scripts that run an example program against the test server:
# loads the server's settings from the file named by $1 and, as docs/guide.md
# advises, writes the password into a file only this user can read
# ($password_file), removed when the script ends.
set -a
. "$1"
set +a
password_file=$(mktemp)
trap 'rm -f "$password_file"' EXIT
printf '%s\n' "$DORVAN_TEST_PASSWORD" >"$password_file"
