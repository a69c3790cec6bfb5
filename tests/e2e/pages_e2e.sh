#!/usr/bin/env bash
# zv-pages reads every page game-sim serves, in a fresh account's state and in a busy one, with
# the scenes' own descriptions: every scene reads. The same pages with one marker changed each
# fail, and zv-pages names the marker.
source "$(dirname "$0")/lib.sh"
PAGES=$BUILD/bin/zv-pages
start_sim '[{"login":"tanker","password":"pw"}]'
jar=$T/jar
game() { curl -sS --cacert "$SIM_CA" -c "$jar" -b "$jar" "https://127.0.0.1:$SIM_PORT$1" "${@:2}"; }
game / -o /dev/null
game "/signin?0-1.IFormSubmitListener-loginForm" --data "id1_hf_0=&login=tanker&password=pw" -o /dev/null
mkdir -p "$T/p"
# save SUFFIX: every scene's page under its code, as the server names the pages it keeps.
save() {
  local x
  for x in angar:/angar convoy:/convoy pvp:/pvp missions:/missions/ pve:/pve buildings:/buildings \
           mine:/production/Mine armory:/production/Armory bank:/production/Bank polygon:/polygon \
           market:/market fuelstore:/fuelStore; do
    game "${x#*:}" -o "$T/p/${x%%:*}-$1.html"
  done
}
save new
# A busy account: every building built and working, a boost, the market's offer, the convoy in
# its fight step with both awards earned, every mission done.
sim /_sim/state -d '{"login":"tanker","silver":900000,
  "mine":{"level":4,"production":{"metal":"iron","amount":50,"left_s":600}},
  "arsenal":{"level":2,"production":{"shell":"he","amount":20,"left_s":600}},
  "bank":{"level":2,"production":{"mode":1,"amount":100,"left_s":600}},
  "polygon":{"level":2,"boost":{"param":"attack","size":20,"left_s":600}},
  "market":{"level":1,"step":0},"fuel_store":{"level":1},"laboratory":{"level":1},
  "convoy":{"phase":"masked","scoutings":1,"frags":6},
  "missions":{"defense":true,"offense":true,"war":true,"battles5":true,"wins6":true,"kills10":true,
              "skirmish":true,"resources10":true,"kills3":true,"division_fuel":true,"crew100":true}}' >/dev/null
save busy
# Built and idle: the start buttons on the buildings' pages.
sim /_sim/state -d '{"login":"tanker","mine":{"production":null},"arsenal":{"production":null},
  "bank":{"production":null},"polygon":{"boost":null}}' >/dev/null
save idle
# The battle page while a fight runs.
sim /_sim/battles -d '{"next_in_s":30}' >/dev/null
game "/pve?0-1.ILinkListener-currentOverview-apply" -o /dev/null
sim /_sim/advance -d '{"seconds":40}' >/dev/null
game /pve -o "$T/p/pve-fight.html"
grep -qF 'currentControl-attackRegularShellLink' "$T/p/pve-fight.html" || fail "no fight page: $(head -c 300 "$T/p/pve-fight.html")"

"$PAGES" "$T/p" > "$T/read.out" || fail "the served pages do not all read: $(grep -B30 'НЕ ЧИТАЕТСЯ' "$T/read.out" | head -60)"
n=$(grep -c '^  читается$' "$T/read.out")
[ "$n" = "$(ls "$T/p" | wc -l)" ] || fail "$n of $(ls "$T/p" | wc -l) pages read"
grep -qF 'игроки онлайн (число) = 812' "$T/read.out" || fail "the hangar's figures: $(head -30 "$T/read.out")"
grep -qF 'начать производство (ссылка) = Mine?' "$T/read.out" || fail "no start link read on the mine's page"
ok "zv-pages reads all $n pages game-sim serves"

# One marker changed at a time: each page of its scene fails, naming it.
"$PAGES" --list > "$T/markers.tsv"
/usr/bin/python3 - "$PAGES" "$T/p" "$T/markers.tsv" "$T/changed" <<'PY' || fail "a changed marker"
import os, subprocess, sys
pages, folder, markers, work = sys.argv[1:5]
os.makedirs(work, exist_ok=True)
runs = 0
for row in open(markers, encoding="utf-8"):
    code, scene, path, name, marker = row.rstrip("\n").split("\t")
    for f in sorted(os.listdir(folder)):
        if not f.startswith(code + "-"):
            continue
        body = open(os.path.join(folder, f), encoding="utf-8").read()
        assert marker in body, f"{f}: no {marker!r} to change"
        changed = os.path.join(work, f)
        open(changed, "w", encoding="utf-8").write(body.replace(marker, marker[0] + "~" + marker[1:]))
        r = subprocess.run([pages, changed], capture_output=True, text=True)
        named = (f"НЕТ «{name}»: {marker}" in r.stdout) if name != "контроль" else (f"НЕТ контроля: {marker}" in r.stdout)
        assert r.returncode == 1 and named, f"{f} without {name} ({marker!r}): exit {r.returncode}\n{r.stdout}"
        runs += 1
assert runs > 50, runs
print(f"ok - {runs} pages with one marker changed: each exits 1 and names its marker")
PY
# A page of no known scene and a scene given by hand.
cp "$T/p/angar-new.html" "$T/saved.html"
st=0; "$PAGES" "$T/saved.html" > /dev/null 2>&1 || st=$?
[ "$st" = 2 ] || fail "a page of no scene: exit $st"
"$PAGES" --scene Ангар "$T/saved.html" | grep -q '^  читается$' || fail "--scene Ангар"
st=0; "$PAGES" --scene Рынок "$T/saved.html" > /dev/null || st=$?
[ "$st" = 1 ] || fail "a hangar page read as the market's: exit $st"
ok "the scene comes from the file's name or --scene"
echo "pages: all passed"
