#!/usr/bin/env bash
# The systemd unit in deploy/ passes systemd-analyze verify (with its binary path pointed at
# this build, as an installation would have it).
source "$(dirname "$0")/lib.sh"
command -v systemd-analyze >/dev/null || fail "systemd-analyze is not installed"
mkdir -p "$T/unit"
sed -e "s|^ExecStart=/opt/zelvark/bin/zelvark-server$|ExecStart=$SERVER|" "$ROOT/deploy/zelvark.service" > "$T/unit/zelvark.service"
grep -q "^ExecStart=$SERVER$" "$T/unit/zelvark.service" || fail "the unit's ExecStart line changed"
out=$(systemd-analyze verify "$T/unit/zelvark.service" 2>&1) || fail "verify: $out"
[ -z "$out" ] || fail "verify warned: $out"
for k in Restart=always EnvironmentFile= WorkingDirectory= User=zelvark NoNewPrivileges=yes ProtectSystem=strict ReadWritePaths=/var/lib/zelvark PrivateTmp=yes; do
  grep -q "^$k" "$T/unit/zelvark.service" || fail "the unit has no $k"
done
ok "deploy/zelvark.service passes systemd-analyze verify"
# The template, one instance a server of a farm on PostgreSQL, as instance "a".
sed -e "s|^ExecStart=/opt/zelvark/bin/zelvark-server$|ExecStart=$SERVER|" "$ROOT/deploy/zelvark@.service" > "$T/unit/zelvark@.service"
out=$(systemd-analyze verify "$T/unit/zelvark@a.service" 2>&1) || fail "verify zelvark@a: $out"
[ -z "$out" ] || fail "verify of zelvark@a warned: $out"
for k in Restart=always 'EnvironmentFile=/etc/zelvark/zelvark.env' 'EnvironmentFile=-/etc/zelvark/%i.env' \
  'WorkingDirectory=/var/lib/zelvark/%i' 'ReadWritePaths=/var/lib/zelvark/%i' 'Environment=ZELVARK_INSTANCE=%H-%i' \
  User=zelvark NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes; do
  grep -qF -- "$k" "$T/unit/zelvark@.service" || fail "the template has no $k"
done
ok "deploy/zelvark@.service passes systemd-analyze verify as zelvark@a"
echo "systemd: all passed"
