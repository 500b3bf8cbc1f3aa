#!/usr/bin/env bash
# Checks that every #include of a project header follows the layers below, and
# names each one that does not. Usage: check-include-edges.sh [source root]
#
# The allowed include edges, from the lowest layer up: a file in the folder on
# the left may include headers of the folders on the right (its own folder is
# always allowed). A folder that is not listed is refused, so a new folder gets
# its line here first.
#
#   platform, core, buffers  the base every layer stands on
#   odbc                     the ODBC wire: handles, diagnostics, type mapping,
#                            parameter arrays, connection strings, server lists
#   db schema query sql      the model an application works with; they know
#   cache                    nothing of ODBC
#   odbc/backend             what an ODBC backend is built from
#   rdbms (rdbms.h)          the application's surface: no backend headers
#   backends/*               a backend: odbc/backend/Backend.h and the model
#   examples                 an application: rdbms.h only
#
# A detail/ folder belongs to its layer but is internal and never installed:
# only a source file (.cpp) or another detail/ header may include it.
read -r -d '' EDGES <<'EOF'
rdbms/platform      :
rdbms/core          : rdbms/platform
rdbms/buffers       : rdbms/platform rdbms/core
rdbms/odbc          : rdbms/platform rdbms/core rdbms/buffers rdbms/odbc/detail
rdbms/odbc/detail   : rdbms/platform rdbms/core rdbms/buffers rdbms/odbc
rdbms/db            : rdbms/platform rdbms/core rdbms/buffers rdbms/schema rdbms/query rdbms/cache
rdbms/schema        : rdbms/platform rdbms/core rdbms/buffers rdbms/db rdbms/query
rdbms/query         : rdbms/platform rdbms/core rdbms/buffers rdbms/schema rdbms/sql rdbms/query/detail
rdbms/query/detail  : rdbms/platform rdbms/core rdbms/buffers rdbms/query
rdbms/sql           : rdbms/platform rdbms/core rdbms/buffers rdbms/query rdbms/query/detail rdbms/sql/detail
rdbms/sql/detail    : rdbms/platform rdbms/core rdbms/buffers rdbms/query rdbms/sql
rdbms/cache         : rdbms/platform rdbms/core rdbms/buffers rdbms/db rdbms/schema rdbms/query
rdbms/odbc/backend  : rdbms/platform rdbms/core rdbms/buffers rdbms/odbc rdbms/odbc/detail rdbms/db rdbms/schema rdbms/query rdbms/sql
rdbms               : rdbms/platform rdbms/core rdbms/buffers rdbms/odbc rdbms/db rdbms/schema rdbms/query rdbms/sql rdbms/cache
backends/*          : rdbms/platform rdbms/core rdbms/buffers rdbms/odbc rdbms/odbc/backend rdbms/db rdbms/schema rdbms/query rdbms/sql
examples            : rdbms
EOF

set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

git_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -co --exclude-standard -- rdbms backends examples
  else
    find rdbms backends examples -type f
  fi
}

problems=$(git_files | grep -E '\.(h|hpp|cpp|cc)$' | sort | while read -r file; do
  [ -f "$file" ] || continue
  awk -v file="$file" -v edges="$EDGES" '
    BEGIN {
      n = split(edges, lines, "\n")
      for (i = 1; i <= n; i++) {
        split(lines[i], parts, ":")
        from = parts[1]; gsub(/ /, "", from)
        if (from == "") continue
        allowed[from] = " " parts[2] " "
      }
      dir = file; sub(/\/[^\/]*$/, "", dir)
      key = dir
      if (!(key in allowed) && dir ~ /^backends\/[^\/]+$/) key = "backends/*"
      if (!(key in allowed)) {
        printf "%s: its folder %s has no line in the table of include edges\n", file, dir
        exit
      }
      source = file ~ /\.(cpp|cc)$/ || dir ~ /\/detail$/
    }
    /^[ \t]*#[ \t]*include[ \t]*["<]rdbms\// {
      line = $0
      sub(/^[^"<]*["<]/, "", line)
      sub(/[">].*$/, "", line)
      target = line; sub(/\/[^\/]*$/, "", target)
      if (target == dir) next
      if (index(allowed[key], " " target " ") == 0)
        printf "%s:%d: includes %s: %s may not include %s\n", file, FNR, line, dir, target
      else if (target ~ /\/detail$/ && !source)
        printf "%s:%d: includes %s: a header outside detail/ may not include a detail/ header\n", file, FNR, line
    }
  ' "$file"
done)

if [ -n "$problems" ]; then
  echo "$problems"
  echo "Includes that break the layers (the allowed edges are at the top of $0)."
  exit 1
fi
echo "Every include follows the layers."
