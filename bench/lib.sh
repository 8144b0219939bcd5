# shellcheck shell=bash
# Helpers shared by the bench/ scripts, sourced after scripts/lib.sh. Sourced, never run.

# Runs a hyperfine call ROUNDS times, PER-ROUND runs of each command a round, so that the commands take
# turns: one hyperfine call runs all of one command before the next, and a busy spell of a shared machine
# then weighs on one of them alone. Every round's runs are kept as JSON beside CSV, and all of them are
# pooled into CSV in hyperfine's own columns (command,mean,stddev,median,user,system,min,max; seconds).
# Usage: bench_hyperfine_rounds ROUNDS PER-ROUND CSV COMMAND...
#   COMMAND  a hyperfine call, perhaps behind a wrapper (env, xvfb-run); each round adds --runs and
#            --export-json to it
bench_hyperfine_rounds() {
    local rounds=$1 per_round=$2 csv=$3 round json files=()
    shift 3
    rm -f -- "${csv%.csv}"-round*.json "$csv"
    for ((round = 1; round <= rounds; round++)); do
        json=${csv%.csv}-round$round.json
        rovanta_say "round $round of $rounds: ${csv##*/}"
        "$@" --runs "$per_round" --export-json "$json"
        files+=("$json")
    done
    python3 - "$csv" "${files[@]}" <<'PY'
import csv, json, statistics, sys
times, user, system, order = {}, {}, {}, []
for name in sys.argv[2:]:
    for r in json.load(open(name))["results"]:
        c = r["command"]
        if c not in times:
            order.append(c)
            times[c], user[c], system[c] = [], 0.0, 0.0
        times[c] += r["times"]
        # hyperfine gives a round's CPU times as means only: weighted by the round's runs.
        user[c] += r["user"] * len(r["times"])
        system[c] += r["system"] * len(r["times"])
with open(sys.argv[1], "w", newline="") as f:
    w = csv.writer(f)
    w.writerow(["command", "mean", "stddev", "median", "user", "system", "min", "max"])
    for c in order:
        t, n = times[c], len(times[c])
        w.writerow([c, statistics.mean(t), statistics.stdev(t) if n > 1 else 0, statistics.median(t),
                    user[c] / n, system[c] / n, min(t), max(t)])
PY
}

# Gives DB a member SYID at authority LEVEL with a server account of their own, signing in with
# $ROVANTA_BENCH_PASSWORD: registered with the key the client works out (so the password never reaches the
# server), then given the level by an administrator, as the test fixtures make members. Needs
# bench_password_forms built. Usage: bench_add_member SOCKET DB SYID LEVEL
bench_add_member() {
    local socket=$1 db=$2 syid=$3 level=$4 key
    key=$("$ROVANTA_BUILD/bench/bench_password_forms" | awk '$1 == "KEY" { print $2 }')
    [ -n "$key" ] || rovanta_die "no account key for member $syid"
    rovanta_admin_sql "$socket" "$db" -e "CALL rovanta_register('Bench Member $syid', $syid, 'Egypt.Cairo', '$key',
        '0100000$syid', 'Clinical Pharmacy', 'member$syid@bench.example', 20260101);
        CALL rovanta_set_level($syid, $level)" >/dev/null
    # A benchmark's member asks far more than a centre lets one member ask: the bounds are lifted (their
    # check still runs, and is what the ask benchmark measures). A schema of an earlier version has none.
    if [ "$(rovanta_admin_sql "$socket" "$db" -N -e "SELECT COUNT(*) FROM information_schema.TABLES
            WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'centre_limits'")" = 1 ]; then
        rovanta_admin_sql "$socket" "$db" -e "UPDATE centre_limits SET value = 1000000000
            WHERE name IN ('asks_per_hour', 'asks_per_day')" >/dev/null
    fi
}

# Makes DB's team member SYID (level 5) afresh, with a server account of their own signing in with
# $ROVANTA_BENCH_PASSWORD (which must be set), and prints the account's name: the account the program's
# windows and searches use once a team member has signed in. A kept base's earlier run left the member:
# it is removed first. Usage: bench_team_account SOCKET DB SYID
bench_team_account() {
    local socket=$1 db=$2 syid=$3
    [ -n "${ROVANTA_BENCH_PASSWORD:-}" ] || rovanta_die "bench_team_account: ROVANTA_BENCH_PASSWORD is not set"
    rovanta_admin_sql "$socket" "$db" -e "CALL rovanta_delete_account($syid)" >/dev/null
    bench_add_member "$socket" "$db" "$syid" 5
    printf '%s%s\n' "$(rovanta_admin_sql "$socket" "$db" -N -e "SELECT rovanta_account_prefix()")" "$syid"
}

# Folds at once every question the triggers noted in DB: they only note a question written
# (DIC_search_pending) and the event rovanta_fold_pending folds the notes into DIC_search every second,
# so a table just loaded has next to none of its folded copy yet, and a whole base takes the event
# minutes. Calls the routine as the server's administrator until no note is left; a call that the event's
# own run held up for a minute ("another folder held on") is simply made again. Fails when the notes have
# not gone down for LIMIT seconds (default 600). Usage: bench_fold_pending SOCKET DB [LIMIT]
bench_fold_pending() {
    local socket=$1 db=$2 limit=${3:-600} left fewest='' since=$SECONDS error=''
    while :; do
        left=$(rovanta_admin_sql "$socket" "$db" -N -e "SELECT COUNT(*) FROM DIC_search_pending")
        [ "$left" = 0 ] && return 0
        if [ -z "$fewest" ] || ((left < fewest)); then
            fewest=$left since=$SECONDS
        elif ((SECONDS - since >= limit)); then
            rovanta_die "$db: $left questions still not folded into DIC_search after $limit s without progress${error:+ (the last call: $error)}"
        fi
        error=$(rovanta_admin_sql "$socket" "$db" -e "CALL rovanta_fold_pending()" 2>&1 >/dev/null) || sleep 1
    done
}

# A question base just loaded into DB, made whole: its folded copy made (bench_fold_pending), both tables'
# statistics brought up to date, and the copy checked to hold the ROWS questions.
# Usage: bench_fold_loaded SOCKET DB ROWS
bench_fold_loaded() {
    local socket=$1 db=$2 rows=$3 started=$SECONDS folded
    bench_fold_pending "$socket" "$db"
    rovanta_say "folded into DIC_search in $((SECONDS - started)) s"
    rovanta_admin_sql "$socket" "$db" -e "ANALYZE TABLE DIC, DIC_search" >/dev/null
    folded=$(rovanta_admin_sql "$socket" "$db" -N -e "SELECT COUNT(*) FROM DIC_search")
    [ "$folded" = "$rows" ] || rovanta_die "the folded copy holds $folded rows instead of $rows"
}

# The checksum of GENERATOR (bench/gen_questions.py, or the one ROVANTA_GEN_DIC names), which a kept
# question base is stamped with. Usage: bench_generator_stamp GENERATOR
bench_generator_stamp() { sha256sum <"$1" | cut -d' ' -f1; }

# True when the question base kept in KEPT was made whole (its ready file) by GENERATOR as it is now:
# another generator, or a changed one, makes other rows, and a base kept from it would be measured (and
# bench/run-export's check made) against rows it does not hold. Without the generator at hand, a base
# made whole stands. Usage: bench_base_ready KEPT GENERATOR
bench_base_ready() {
    local kept=$1 generator=$2
    [ -f "$kept/ready" ] || return 1
    [ -f "$generator" ] || return 0
    [ "$(cat "$kept/generator" 2>/dev/null)" = "$(bench_generator_stamp "$generator")" ]
}
