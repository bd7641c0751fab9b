#!/bin/sh
# On demand: loads the SQL dump of a filled database file into a throwaway PostgreSQL cluster
# and into the sqlite3 shell, and compares the rows the two hold. Needs the PostgreSQL server
# (initdb, pg_ctl) and psql; run as root, the cluster runs as the postgres user.
#   tests/tools/velmora/postgres_load.sh build/tools/velmora/velmora
set -eu
velmora=$(realpath "$1")
bin=${PGBIN:-$(ls -d /usr/lib/postgresql/*/bin | tail -1)}
work=$(mktemp -d)
chmod 777 "$work"
as_server() { if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }
stop() {
  as_server "$bin/pg_ctl" -D "$work/cluster" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap stop EXIT

db="$work/staff.xml"
"$velmora" create "$db" dept title:String
"$velmora" create "$db" employee name:String age:Int dept:Relation:dept boss:Relation:employee
"$velmora" create "$db" node id:Int
printf 'title\nsales\n"R&D, <lab>"\n' | "$velmora" import "$db" dept - >/dev/null
printf 'name,age,dept,boss\nann,41,1,0\n"o'"'"'neil ""q""",-2147483648,0,0\n"two\nlines",7,1,1\n' |
  "$velmora" import "$db" employee - >/dev/null
printf 'id\n5\n' | "$velmora" import "$db" node - >/dev/null
"$velmora" dump "$db" >"$work/dump.sql"

as_server "$bin/initdb" -D "$work/cluster" -A trust -U velmora -E UTF8 --locale=C.UTF-8 >/dev/null
as_server "$bin/pg_ctl" -D "$work/cluster" -w -o "-k $work -c listen_addresses=''" start >/dev/null
psql -h "$work" -U velmora -d postgres -v ON_ERROR_STOP=1 -q -f "$work/dump.sql"

query='SELECT * FROM dept ORDER BY id; SELECT * FROM employee ORDER BY id; SELECT * FROM node ORDER BY id_;'
echo "$query" | psql -h "$work" -U velmora -d postgres -At -F '|' -f - >"$work/postgres.txt"
(cat "$work/dump.sql"; echo "$query") | sqlite3 :memory: >"$work/sqlite.txt"
if cmp -s "$work/postgres.txt" "$work/sqlite.txt"; then
  echo "postgres and sqlite3 hold the same $(wc -l <"$work/sqlite.txt") rows"
else
  diff "$work/postgres.txt" "$work/sqlite.txt"
  exit 1
fi
